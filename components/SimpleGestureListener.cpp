/*
 * Requests the configured gestures when a user appears in its slot and writes their progress or
 * completion to a label. Progress text takes precedence over completion messages, and the info
 * helper tracks whether it is showing.
 */
#include "components/SimpleGestureListener.h"

#include "kinect/gestures/KinectGestureManager.h"
#include "math/Format.h"

namespace orvane {

void SimpleGestureListener::Update() { info.Tick(gestureInfo); }

void SimpleGestureListener::UserDetected(uint64_t userId, int userIndex) {
  if (userIndex != playerIndex) return;
  KinectGestureManager* detector = GestureDetector();
  if (!detector) return;
  for (GestureType g : detectGestures) detector->DetectGesture(userId, g);
}

void SimpleGestureListener::UserLost(uint64_t, int) {}

void SimpleGestureListener::GestureInProgress(uint64_t, int userIndex, GestureType gesture, float progress, int,
                                              const Vector3& screenPos) {
  // Progress of 0.5 or less shows nothing. The number shown depends on the gesture: a zoom z of
  // 1.2 gives 120%, while Run uses progress itself, so 0.75 gives 75%.
  if (userIndex != playerIndex || progress <= 0.5f) return;
  std::string text;
  switch (gesture) {
    case GestureType::Wheel:
    case GestureType::LeanLeft:
    case GestureType::LeanRight:
    case GestureType::LeanForward:
    case GestureType::LeanBack:
      text = ToString(gesture) + " - " + FormatFixed(screenPos.z, 0) + " degrees";
      break;
    case GestureType::ZoomIn:
    case GestureType::ZoomOut:
      text = ToString(gesture) + " - " + FormatFixed(screenPos.z * 100.0f, 0) + "%";
      break;
    case GestureType::Run:
      text = ToString(gesture) + " - progress: " + FormatFixed(progress * 100.0f, 0) + "%";
      break;
    default:
      return;
  }
  info.ShowProgress(gestureInfo, text);
}

bool SimpleGestureListener::GestureCompleted(uint64_t, int userIndex, GestureType gesture, int, const Vector3&) {
  if (userIndex != playerIndex) return false;
  // While progress is showing, a completion leaves the label alone.
  if (!info.ProgressShown()) ShowText(ToString(gesture) + " detected");
  return true;
}

bool SimpleGestureListener::GestureCancelled(uint64_t, int userIndex, GestureType, int) {
  if (userIndex != playerIndex) return false;
  // The label is cleared only if EndProgress returns true; otherwise an earlier completion message
  // stays.
  if (info.EndProgress()) ShowText("");
  return true;
}

}  // namespace orvane
