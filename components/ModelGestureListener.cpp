#include "components/ModelGestureListener.h"

#include "components/GestureListenerSupport.h"
#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"

namespace orvane {

using namespace gesturelisteners;

namespace {

constexpr const char* kInstruction = "Zoom-in or wheel to rotate the model.\nRaise hand to reset it.";

}  // namespace

ModelGestureListener* ModelGestureListener::instance = nullptr;

ModelGestureListener::ModelGestureListener(const ModelGestureListener& other)
    : Cloneable<ModelGestureListener>(other), playerIndex(other.playerIndex), gestureInfo(other.gestureInfo) {}

ModelGestureListener::~ModelGestureListener() {
  if (instance == this) instance = nullptr;
}

void ModelGestureListener::Awake() { instance = this; }

void ModelGestureListener::Start() { JoinDetector(); }

void ModelGestureListener::OnDestroy() {
  LeaveDetector(this);
  if (instance == this) instance = nullptr;
}

void ModelGestureListener::Update() {
  const float now = static_cast<float>(Time::RealTimeSinceStartup());
  if (progressDisplayed && now - progressGestureTime > kProgressTextSeconds) {
    progressDisplayed = false;
    ShowText("");
    Log::Info(kForcedEndMessage);
  }
}

bool ModelGestureListener::IsRaiseHand() {
  if (!raiseHand) return false;
  raiseHand = false;
  return true;
}

void ModelGestureListener::ShowText(const std::string& text) {
  if (gestureInfo) gestureInfo->SetText(text);
}

void ModelGestureListener::ShowProgress(const std::string& text) {
  ShowText(text);
  progressDisplayed = true;
  progressGestureTime = static_cast<float>(Time::RealTimeSinceStartup());
}

void ModelGestureListener::UserDetected(uint64_t userId, int userIndex) {
  if (userIndex != playerIndex) return;
  if (KinectGestureManager* detector = Detector()) {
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
    if (progress > 0.5f) {
      flag = true;
      zoomFactor = screenPos.z;
      ShowProgress(ToString(gesture) + " factor: " + Whole(zoomFactor * 100.0f) + "%");
    } else {
      flag = false;
    }
  } else if (gesture == GestureType::Wheel) {
    if (progress > 0.5f) {
      wheel = true;
      wheelAngle = screenPos.z;
      ShowProgress("Wheel angle: " + Whole(wheelAngle) + " deg.");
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
  if (zoomOrWheel && progressDisplayed) {
    progressDisplayed = false;
    ShowText(kInstruction);
  }
  return true;
}

}  // namespace orvane
