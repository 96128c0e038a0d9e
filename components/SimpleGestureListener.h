#pragma once
// Requests a list of gestures for one user and shows their progress and completions in an
// optional text label.
#include <cstdint>
#include <string>
#include <vector>

#include "components/GestureInfoText.h"
#include "engine/Component.h"
#include "kinect/gestures/GestureListenerComponent.h"

namespace orvane {

class TextLabel;

class SimpleGestureListener : public Cloneable<SimpleGestureListener, GestureListenerComponent> {
 public:
  // Settings.
  int playerIndex = 0;  // the user slot it reacts to
  std::vector<GestureType> detectGestures;
  TextLabel* gestureInfo = nullptr;

  void Update() override;

  void UserDetected(uint64_t userId, int userIndex) override;
  void UserLost(uint64_t userId, int userIndex) override;
  void GestureInProgress(uint64_t userId, int userIndex, GestureType gesture, float progress, int joint,
                         const Vector3& screenPos) override;
  bool GestureCompleted(uint64_t userId, int userIndex, GestureType gesture, int joint,
                        const Vector3& screenPos) override;
  bool GestureCancelled(uint64_t userId, int userIndex, GestureType gesture, int joint) override;

 private:
  void ShowText(const std::string& text) { GestureInfoText::Show(gestureInfo, text); }

  GestureInfoText info;
};

}  // namespace orvane
