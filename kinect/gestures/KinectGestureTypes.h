#pragma once
// Gesture types and the per-user gesture record of the gesture detector.
#include <cstdint>
#include <string>
#include <vector>

#include "math/Vector3.h"

namespace orvane {

enum class GestureType : int32_t {
  None = 0,
  RaiseRightHand = 1,
  RaiseLeftHand = 2,
  Psi = 3,
  Tpose = 4,
  Stop = 5,
  Wave = 6,
  SwipeLeft = 7,
  SwipeRight = 8,
  SwipeUp = 9,
  SwipeDown = 10,
  ZoomIn = 11,
  ZoomOut = 12,
  Wheel = 13,
  Jump = 14,
  Squat = 15,
  Push = 16,
  Pull = 17,
  ShoulderLeftFront = 18,
  ShoulderRightFront = 19,
  LeanLeft = 20,
  LeanRight = 21,
  LeanForward = 22,
  LeanBack = 23,
  KickLeft = 24,
  KickRight = 25,
  Run = 26,
  RaisedRightHorizontalLeftHand = 27,
  RaisedLeftHorizontalRightHand = 28,
  TouchRightElbow = 29,
  TouchLeftElbow = 30,
  UserGesture1 = 101,
  UserGesture2 = 102,
  UserGesture3 = 103,
  UserGesture4 = 104,
  UserGesture5 = 105,
  UserGesture6 = 106,
  UserGesture7 = 107,
  UserGesture8 = 108,
  UserGesture9 = 109,
  UserGesture10 = 110
};

// Member name ("SwipeLeft"); a value without a member gives its decimal number.
std::string ToString(GestureType gesture);
// Member name to gesture; false when the name is unknown.
bool TryParseGestureType(const std::string& name, GestureType& gesture);

// Progress of one requested gesture of one user.
struct GestureData {
  uint64_t userId = 0;
  GestureType gesture = GestureType::None;
  int state = 0;          // 0: waiting for the start condition; 1, 2: later steps
  float timestamp = 0.0f;  // real time of the last step, seconds
  int joint = 0;          // JointType value of the joint the gesture follows
  Vector3 jointPos;       // that joint's position at the last step
  Vector3 screenPos;      // z: zoom factor, wheel angle or lean angle of continuous gestures
  float tagFloat = 0.0f;  // zoom and wheel reference hand distance
  Vector3 tagVector;      // zoom and wheel reference direction
  Vector3 tagVector2;
  float progress = 0.0f;  // 0..1
  bool complete = false;
  bool cancelled = false;
  std::vector<GestureType> checkForGestures;  // gestures that block this one while in progress
  float startTrackingAtTime = 0.0f;           // real time before which the gesture is not evaluated
};

}  // namespace orvane
