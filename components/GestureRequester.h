#pragma once
// The part gesture listeners share: the named gestures are requested for every user the
// tracking manager detects. A listener derives from it beside its component base.
#include <cstdint>
#include <vector>

#include "kinect/gestures/GestureListenerInterface.h"
#include "kinect/gestures/KinectGestureManager.h"
#include "kinect/KinectManager.h"

namespace orvane {

class GestureRequester : public GestureListenerInterface {
 public:
  std::vector<GestureType> detectGestures;

  void UserDetected(uint64_t userId, int) override {
    KinectManager* manager = KinectManager::Instance();
    if (!manager || !manager->gestureManager) return;
    for (GestureType g : detectGestures) manager->gestureManager->DetectGesture(userId, g);
  }
  void UserLost(uint64_t, int) override {}
};

}  // namespace orvane
