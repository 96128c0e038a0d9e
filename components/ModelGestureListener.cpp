/*
 * Turns the gesture callbacks of one user slot into state that other code polls: zoom and wheel
 * flags with their latest values, and a raised-hand request. UserDetected asks the detector for
 * the gestures, GestureInProgress sets the flags and values, and GestureCancelled clears the flags
 * again. Callbacks for other slots change nothing.
 */
#include "components/ModelGestureListener.h"

#include "kinect/gestures/KinectGestureManager.h"
#include "math/Format.h"

namespace orvane {

namespace {

constexpr const char* kInstruction = "Zoom-in or wheel to rotate the model.\nRaise hand to reset it.";

}  // namespace

ModelGestureListener* ModelGestureListener::instance = nullptr;

// Only the settings are copied. The flags, values and pending request start at their defaults, and
// the copy does not become the instance until its own Awake.
ModelGestureListener::ModelGestureListener(const ModelGestureListener& other)
    : Cloneable<ModelGestureListener, GestureListenerComponent>(other),
      playerIndex(other.playerIndex), gestureInfo(other.gestureInfo) {}

ModelGestureListener::~ModelGestureListener() {
  // The comparison protects a later listener: if A awakes, then B, destroying A leaves B
  // registered.
  if (instance == this) instance = nullptr;
}

void ModelGestureListener::Awake() { instance = this; }

void ModelGestureListener::OnDestroy() {
  GestureListenerComponent::OnDestroy();
  if (instance == this) instance = nullptr;
}

void ModelGestureListener::Update() { info.Tick(gestureInfo); }

// Reading consumes the request, so of two callers only the first gets true. Several raises before
// a read count as one.
bool ModelGestureListener::IsRaiseHand() {
  if (!raiseHand) return false;
  raiseHand = false;
  return true;
}

void ModelGestureListener::UserDetected(uint64_t userId, int userIndex) {
  if (userIndex != playerIndex) return;
  // Gestures are requested by user id, so a new user in the slot needs its own requests. The
  // instruction appears even without a detector.
  if (KinectGestureManager* detector = GestureDetector()) {
    for (GestureType g : {GestureType::ZoomOut, GestureType::ZoomIn, GestureType::Wheel, GestureType::RaiseLeftHand,
                          GestureType::RaiseRightHand}) {
      detector->DetectGesture(userId, g);
    }
  }
  ShowText(kInstruction);
}

void ModelGestureListener::UserLost(uint64_t, int userIndex) {
  if (userIndex != playerIndex) return;
  ShowText("");
}

void ModelGestureListener::GestureInProgress(uint64_t, int userIndex, GestureType gesture, float progress, int,
                                             const Vector3& screenPos) {
  if (userIndex != playerIndex) return;
  if (gesture == GestureType::ZoomOut || gesture == GestureType::ZoomIn) {
    bool& flag = gesture == GestureType::ZoomOut ? zoomOut : zoomIn;
    // At exactly 0.5 the flag drops, but zoomFactor keeps its last value. A z of 1.25 is stored as
    // it is and shown as 125%.
    if (progress > 0.5f) {
      flag = true;
      zoomFactor = screenPos.z;
      info.ShowProgress(gestureInfo, ToString(gesture) + " factor: " + FormatFixed(zoomFactor * 100.0f, 0) + "%");
    } else {
      flag = false;
    }
  } else if (gesture == GestureType::Wheel) {
    if (progress > 0.5f) {
      wheel = true;
      wheelAngle = screenPos.z;
      info.ShowProgress(gestureInfo, "Wheel angle: " + FormatFixed(wheelAngle, 0) + " deg.");
    } else {
      wheel = false;
    }
  }
}

bool ModelGestureListener::GestureCompleted(uint64_t, int userIndex, GestureType gesture, int, const Vector3&) {
  if (userIndex != playerIndex) return false;
  if (gesture == GestureType::RaiseRightHand || gesture == GestureType::RaiseLeftHand) raiseHand = true;
  return true;
}

bool ModelGestureListener::GestureCancelled(uint64_t, int userIndex, GestureType gesture, int) {
  if (userIndex != playerIndex) return false;
  bool zoomOrWheel = true;
  switch (gesture) {
    case GestureType::ZoomIn:
      zoomIn = false;
      break;
    case GestureType::ZoomOut:
      zoomOut = false;
      break;
    case GestureType::Wheel:
      wheel = false;
      break;
    default:
      zoomOrWheel = false;
  }
  // A cancelled hand raise stops at the first operand, so EndProgress is not called and the label
  // stays as it is.
  if (zoomOrWheel && info.EndProgress()) ShowText(kInstruction);
  return true;
}

}  // namespace orvane
