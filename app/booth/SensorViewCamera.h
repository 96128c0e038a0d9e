#pragma once
// The camera the worn garment is seen through: at the sensor's pose with the colour camera's
// vertical field of view, on the whole screen, so a garment fitted over the user in the colour
// image is drawn where the user is.
#include "engine/Camera.h"
#include "engine/Component.h"

namespace orvane {

class SensorViewCamera : public Cloneable<SensorViewCamera> {
 public:
  int sensorIndex = 0;
  Camera camera;

  void Awake() override { Follow(); }
  void Update() override { Follow(); }

 private:
  void Follow();
};

}  // namespace orvane
