#pragma once
// Lets one user turn and zoom a model by gestures: ZoomIn and ZoomOut give a zoom factor, Wheel
// an angle, a raised hand asks for a reset. Shows what it sees in an optional text label.
#include <cstdint>
#include <string>

#include "components/GestureInfoText.h"
#include "engine/Component.h"
#include "kinect/gestures/GestureListenerComponent.h"

namespace orvane {

class TextLabel;

class ModelGestureListener : public Cloneable<ModelGestureListener, GestureListenerComponent> {
 public:
  // Settings.
  int playerIndex = 0;  // the user slot it reacts to
  TextLabel* gestureInfo = nullptr;

  ModelGestureListener() = default;
  ModelGestureListener(const ModelGestureListener& other);
  ~ModelGestureListener() override;

  static ModelGestureListener* Instance() { return instance; }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  bool IsZoomingOut() const { return zoomOut; }
  bool IsZoomingIn() const { return zoomIn; }
  float GetZoomFactor() const { return zoomFactor; }
  bool IsTurningWheel() const { return wheel; }
  float GetWheelAngle() const { return wheelAngle; }
  // True once after a completed RaiseRightHand or RaiseLeftHand.
  bool IsRaiseHand();

  void UserDetected(uint64_t userId, int userIndex) override;
  void UserLost(uint64_t userId, int userIndex) override;
  void GestureInProgress(uint64_t userId, int userIndex, GestureType gesture, float progress, int joint,
                         const Vector3& screenPos) override;
  bool GestureCompleted(uint64_t userId, int userIndex, GestureType gesture, int joint,
                        const Vector3& screenPos) override;
  bool GestureCancelled(uint64_t userId, int userIndex, GestureType gesture, int joint) override;

 private:
  void ShowText(const std::string& text) { GestureInfoText::Show(gestureInfo, text); }

  static ModelGestureListener* instance;

  bool zoomOut = false;
  bool zoomIn = false;
  float zoomFactor = 1.0f;
  bool wheel = false;
  float wheelAngle = 0.0f;
  bool raiseHand = false;
  GestureInfoText info;
};

}  // namespace orvane
