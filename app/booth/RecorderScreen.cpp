/*
 * Runs the recorder screen around the movie recorder. The manager starts the garment load, and
 * only its completion callback counts the users and subscribes to their events, so the handlers
 * start from a count that includes those already present. That count switches the panels and ends
 * a recording when it falls to zero. The gesture listener turns one player's swipes into steps
 * through the garment list, and the two sliders write the static VideoRecordingSettings.
 */
#include "app/booth/RecorderScreen.h"

#include "app/booth/BoothText.h"
#include "app/garments/ClothManager.h"
#include "app/movies/MovieRecorder.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"
#include "kinect/KinectManager.h"
#include "kinect/gestures/KinectGestureManager.h"

namespace orvane {

// ---- PCMovieRecorderManager ----

void PCMovieRecorderManager::Start() {
  if (loadingObj) loadingObj->SetActive(true);
  if (clothManager) {
    clothManager->Init([this] { OnDressesLoaded(); });
  } else {
    // With no garments to wait for, the user count, panels and subscriptions are set up at once.
    OnDressesLoaded();
  }
}

void PCMovieRecorderManager::ShowUserPanels(bool userPresent) {
  if (tposePanel) tposePanel->SetActive(!userPresent);
  if (userPanel) userPanel->SetActive(userPresent);
}

void PCMovieRecorderManager::OnDressesLoaded() {
  KinectManager* manager = KinectManager::Instance();
  // The users already in front of the sensor count: a visitor present when the screen starts
  // must stop a recording when they leave.
  currentUserCount = manager ? manager->GetUsersCount() : 0;
  if (loadingObj) loadingObj->SetActive(false);
  if (currentUserCount == 0) {
    OnNoUsers();
  } else {
    ShowUserPanels(true);
    // A first garment is put on only if none is worn; with an empty list SelectNext changes
    // nothing.
    if (clothManager && !clothManager->GetSelectedModel()) clothManager->SelectNext();
  }
  if (manager && manager->userManager) {
    subscribed_ = manager->userManager;
    added_ = subscribed_->OnUserAdded.AddListener([this](uint64_t id, int slot) { OnUserAdded(id, slot); });
    removed_ = subscribed_->OnUserRemoved.AddListener([this](uint64_t id, int slot) { OnUserRemoved(id, slot); });
  }
}

void PCMovieRecorderManager::OnDestroy() {
  // The user manager outlives the screen: its events must not call into a destroyed screen.
  if (KinectManager* manager = KinectManager::Instance(); manager && manager->userManager == subscribed_ && subscribed_) {
    // Reached only while the current user manager is the one subscribed to. Otherwise the stored
    // pointer is dropped without being dereferenced.
    subscribed_->OnUserAdded.RemoveListener(added_);
    subscribed_->OnUserRemoved.RemoveListener(removed_);
  }
  subscribed_ = nullptr;
}

void PCMovieRecorderManager::OnUserAdded(uint64_t, int) {
  ++currentUserCount;
  ShowUserPanels(true);
  // While the load runs the list is incomplete, so nothing is chosen from it; OnDressesLoaded
  // makes that first choice for a user who is already there.
  if (clothManager && clothManager->IsLoaded() && !clothManager->GetSelectedModel()) clothManager->SelectNext();
}

void PCMovieRecorderManager::OnUserRemoved(uint64_t, int) {
  const int before = currentUserCount;
  // The count never goes below zero, and only the step from 1 to 0 calls OnNoUsers: going from 2
  // to 1 keeps the panels and the recording, and a surplus removal at 0 does nothing.
  if (currentUserCount > 0) --currentUserCount;
  if (before == 1) OnNoUsers();
}

void PCMovieRecorderManager::OnNoUsers() {
  ShowUserPanels(false);
  if (movieRecorder && movieRecorder->RecorderState == MovieRecorderState::Recording) movieRecorder->StopRecording();
}

// ---- GarmentGestureListener ----

void GarmentGestureListener::Start() {
  GestureListenerComponent::Start();
  const KinectManager* manager = KinectManager::Instance();
  if (!manager || !manager->IsInitialized()) return;
  // The id 0 means that no user holds this index yet; such a user is handled by UserDetected
  // later.
  if (const uint64_t user = manager->GetUserIdByIndex(playerIndex); user != 0) UserDetected(user, playerIndex);
}

void GarmentGestureListener::UserDetected(uint64_t userId, int userIndex) {
  if (userIndex != playerIndex) return;
  if (KinectGestureManager* detector = GestureDetector()) {
    detector->DetectGesture(userId, GestureType::SwipeLeft);
    detector->DetectGesture(userId, GestureType::SwipeRight);
  }
}

bool GarmentGestureListener::GestureCompleted(uint64_t, int userIndex, GestureType gesture, int, const Vector3&) {
  if (userIndex != playerIndex) return false;
  if (!clothManager) return true;
  if (gesture == GestureType::SwipeLeft) clothManager->SelectNext();
  if (gesture == GestureType::SwipeRight) clothManager->SelectPrevious();
  return true;
}

// ---- Video length and quality ----

void VideoLengthUI::Start() {
  if (lengthSlider) {
    lengthSlider->onValueChanged.AddListener([this](float v) { OnValueChanged(v); });
    // Applies the slider's initial position, so the label and the duration agree before anyone
    // moves it.
    OnValueChanged(lengthSlider->Value());
  }
}

void VideoLengthUI::OnValueChanged(float v) {
  value = v;
  if (lengthValTex) lengthValTex->SetText(DefaultNumberText(value));
  // The cast drops the fraction: 12.9 on the slider records 12 seconds, while the label is given
  // 12.9.
  VideoRecordingSettings::duration = static_cast<int32_t>(value);
}

void VideoQualityUI::Start() {
  if (qualityBar) {
    qualityBar->onValueChanged.AddListener([this](float v) { OnValueChanged(v); });
    OnValueChanged(qualityBar->Value());
  }
}

void VideoQualityUI::OnValueChanged(float v) {
  value = v;
  if (qualityValTex) qualityValTex->SetText(DefaultNumberText(value));
  // The slider works in percent and the setting in fractions, so 75 is stored as 0.75.
  VideoRecordingSettings::quality = value / 100.0f;
}

}  // namespace orvane
