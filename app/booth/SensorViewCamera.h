#pragma once
// Keeps its object's camera where the sensor is, with the colour camera's vertical field of
// view, so a garment fitted over the user in the colour image is drawn where the user is. The
// camera clears only depth: the colour image lies behind it on a canvas.
#include "engine/Component.h"

namespace orvane {

class Camera;

class SensorViewCamera : public Cloneable<SensorViewCamera> {
 public:
  int sensorIndex = 0;

  void Awake() override { Follow(); }
  void Update() override { Follow(); }

 private:
  void Follow();
};

}  // namespace orvane
