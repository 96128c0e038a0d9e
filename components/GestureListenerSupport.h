#pragma once
// Helpers shared by the gesture listener components.
#include <algorithm>
#include <string>

#include "kinect/KinectGestureManager.h"
#include "kinect/KinectManager.h"
#include "math/Format.h"

namespace orvane::gesturelisteners {

// The tracking manager's gesture detector; null when there is none.
inline KinectGestureManager* Detector() {
  KinectManager* manager = KinectManager::Instance();
  return manager ? manager->gestureManager : nullptr;
}

// Asks the detector to collect the listener components again, so that a listener made after the
// detector started (a later screen) is heard.
inline void JoinDetector() {
  if (KinectGestureManager* detector = Detector()) detector->RefreshGestureListeners();
}

// Takes the listener out of the detector's list before it is freed.
inline void LeaveDetector(GestureListenerInterface* listener) {
  KinectGestureManager* detector = Detector();
  if (!detector) return;
  auto& list = detector->gestureListeners;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

// The value with no decimals ("150").
inline std::string Whole(float v) { return FormatFixed(v, 0); }

}  // namespace orvane::gesturelisteners
