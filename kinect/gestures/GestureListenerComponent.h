#pragma once
// Base of the listener components. The tracking manager and its gesture detector outlive screen
// switches, so a listener asks the detector to collect the listeners again when it starts (a
// listener of a later screen is heard) and leaves the detector's list when it is destroyed.
#include "engine/Component.h"
#include "kinect/gestures/GestureListenerInterface.h"

namespace orvane {

class KinectGestureManager;

class GestureListenerComponent : public Component, public GestureListenerInterface {
 public:
  void Start() override;
  void OnDestroy() override;

 protected:
  // The tracking manager's gesture detector; null when there is none.
  static KinectGestureManager* GestureDetector();
};

}  // namespace orvane
