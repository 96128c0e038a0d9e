#pragma once
// Receives the gesture detector's user and gesture notifications.
#include <cstdint>

#include "kinect/gestures/KinectGestureTypes.h"
#include "math/Vector3.h"

namespace orvane {

class GestureListenerInterface {
 public:
  virtual ~GestureListenerInterface() = default;

  virtual void UserDetected(uint64_t userId, int userIndex) = 0;
  virtual void UserLost(uint64_t userId, int userIndex) = 0;
  virtual void GestureInProgress(uint64_t userId, int userIndex, GestureType gesture, float progress, int joint,
                                 const Vector3& screenPos) = 0;
  // True asks the detector to reset all of the user's gestures.
  virtual bool GestureCompleted(uint64_t userId, int userIndex, GestureType gesture, int joint,
                                const Vector3& screenPos) = 0;
  // True asks the detector to reset this gesture.
  virtual bool GestureCancelled(uint64_t userId, int userIndex, GestureType gesture, int joint) = 0;
};

}  // namespace orvane
