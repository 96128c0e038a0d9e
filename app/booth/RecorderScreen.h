#pragma once
// The recorder screen's components beside the movie recorder: the manager that loads the
// garments and follows the users (a recording stops when the last one leaves), the swipe
// gestures that change the garment, and the video length and quality sliders.
#include <cstdint>

#include "engine/Component.h"
#include "engine/Event.h"
#include "kinect/gestures/GestureListenerComponent.h"

namespace orvane {

class AppEvents;
class ClothManager;
class KinectUserManager;
class OrvaneMovieRecorder;
class SceneObject;
class Slider;
class TextLabel;

class PCMovieRecorderManager : public Cloneable<PCMovieRecorderManager> {
 public:
  OrvaneMovieRecorder* movieRecorder = nullptr;
  ClothManager* clothManager = nullptr;
  SceneObject* userPanel = nullptr;
  SceneObject* tposePanel = nullptr;
  SceneObject* loadingObj = nullptr;
  int currentUserCount = 0;

  void Start() override;
  void OnDestroy() override;

  void OnDressesLoaded();
  void OnUserAdded(uint64_t userId, int userIndex);
  void OnUserRemoved(uint64_t userId, int userIndex);
  void OnNoUsers();

 private:
  void ShowUserPanels(bool userPresent);
  KinectUserManager* subscribed_ = nullptr;
  ListenerId added_ = 0, removed_ = 0;
};

// Swipe left: the next garment; swipe right: the previous one (for the user in playerIndex).
class GarmentGestureListener : public Cloneable<GarmentGestureListener, GestureListenerComponent> {
 public:
  int playerIndex = 0;
  ClothManager* clothManager = nullptr;

  // Also asks for the gestures of a user who was detected before this screen.
  void Start() override;
  void UserDetected(uint64_t userId, int userIndex) override;
  void UserLost(uint64_t, int) override {}
  void GestureInProgress(uint64_t, int, GestureType, float, int, const Vector3&) override {}
  bool GestureCompleted(uint64_t userId, int userIndex, GestureType gesture, int joint,
                        const Vector3& screenPos) override;
  bool GestureCancelled(uint64_t, int userIndex, GestureType, int) override { return userIndex == playerIndex; }
};

// Sets VideoRecordingSettings::duration from a slider (whole seconds).
class VideoLengthUI : public Cloneable<VideoLengthUI> {
 public:
  TextLabel* lengthValTex = nullptr;
  Slider* lengthSlider = nullptr;
  float value = 0.0f;

  void Start() override;
  void OnValueChanged(float v);
  int Value() const { return static_cast<int>(value); }
};

// Sets VideoRecordingSettings::quality from a slider in percent.
class VideoQualityUI : public Cloneable<VideoQualityUI> {
 public:
  TextLabel* qualityValTex = nullptr;
  Slider* qualityBar = nullptr;
  float value = 100.0f;

  void Start() override;
  void OnValueChanged(float v);
  float Value() const { return value / 100.0f; }
};

}  // namespace orvane
