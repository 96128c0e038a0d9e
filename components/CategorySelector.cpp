/*
 * Keeps a filtered list of the model selectors on this scene object and at most one current entry,
 * which gestures move through with wrap-around. Start fills the list and activates its first
 * entry, then Update watches the user at playerIndex, changes the help text when that user changes
 * and has the selectors destroy their selected models when the user leaves. Gestures are requested
 * when a user is detected, and their completion steps the category or the model. Selectors can be
 * destroyed at any time, so stepping and Update first purge the list, which the dereferences after
 * that rely on.
 */
#include "components/CategorySelector.h"

#include <string>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "kinect/gestures/KinectGestureManager.h"
#include "kinect/KinectManager.h"

namespace orvane {
namespace {

const char* const kCalibrationText = "Please stand in T-pose for calibration.";

}  // namespace

void CategorySelector::Show(const char* text) {
  if (infoText) infoText->SetText(text);
}

void CategorySelector::Start() {
  GestureListenerComponent::Start();
  // Unisex and a negative age switch both filters off, so only playerIndex narrows this first
  // list.
  RefreshModelSelectorsList(UserGender::Unisex, -1.0f, true);
  KinectManager* manager = KinectManager::Instance();
  if (manager && manager->IsInitialized()) {
    if (manager->playerCalibrationPose == GestureType::Tpose) Show(kCalibrationText);
  } else {
    Log::Error("KinectManager is missing or not initialized");
    Show(kCalibrationText);
  }
}

std::vector<ModelSelector*> CategorySelector::ModelSelectors() const {
  std::vector<ModelSelector*> out;
  for (const auto& s : allModelSelectors) {
    if (ModelSelector* p = s.Get()) out.push_back(p);
  }
  return out;
}

// Erasing shifts the entries, so the index is searched again from the current selector: with A, B,
// C listed and C current, losing A turns index 2 into 1. If the current one itself is gone the
// index becomes -1, from which next goes to the first entry and previous to the last.
void CategorySelector::DropDestroyedSelectors() {
  ModelSelector* current = modelSelector.Get();
  std::erase_if(allModelSelectors, [](const auto& s) { return !s.Get(); });
  iCurSelector = -1;
  for (std::size_t i = 0; current && i < allModelSelectors.size(); ++i) {
    if (allModelSelectors[i].Get() == current) iCurSelector = static_cast<int>(i);
  }
  if (!current) modelSelector.Reset();
}

void CategorySelector::RefreshModelSelectorsList(UserGender gender, float age, bool selectFirst) {
  // Must come before the list is rebuilt: the current selector may fail the new filter and would
  // then stay active with nothing pointing to it.
  if (modelSelector) modelSelector->SetActiveSelector(false);
  allModelSelectors.clear();
  // The old index may point past the new list.
  iCurSelector = -1;
  modelSelector.Reset();
  for (ModelSelector* s : GetSceneObject()->GetComponents<ModelSelector>()) {
    // Unisex on either side matches. Age limits are inclusive, so a selector for 10 to 12 accepts
    // 12.0 but not 12.5.
    const bool genderFits = gender == UserGender::Unisex || s->modelGender == UserGender::Unisex || s->modelGender == gender;
    const bool ageFits = age < 0.0f || (s->minimumAge <= age && age <= s->maximumAge);
    if (!genderFits || !ageFits || s->playerIndex != playerIndex) continue;
    s->SetActiveSelector(false);
    allModelSelectors.push_back(s);
  }
  if (selectFirst && !allModelSelectors.empty()) Activate(0);
}

// The index must lie within the list; callers check for an empty list and deactivate the previous
// selector first.
void CategorySelector::Activate(int index) {
  iCurSelector = index;
  modelSelector = allModelSelectors[static_cast<std::size_t>(index)];
  modelSelector->SetActiveSelector(true);  // listed selectors live: dropped before any activation
  Log::Info("Category: " + modelSelector->modelCategory);
}

void CategorySelector::ActivateNextModelSelector() {
  DropDestroyedSelectors();
  const int count = static_cast<int>(allModelSelectors.size());
  if (count == 0) return;
  if (modelSelector) modelSelector->SetActiveSelector(false);
  // Wraps at the end: with three selectors, 1 goes to 2 and 2 goes to 0.
  Activate(iCurSelector < 0 || iCurSelector + 1 >= count ? 0 : iCurSelector + 1);
}

void CategorySelector::ActivatePrevModelSelector() {
  DropDestroyedSelectors();
  const int count = static_cast<int>(allModelSelectors.size());
  if (count == 0) return;
  if (modelSelector) modelSelector->SetActiveSelector(false);
  // Wraps at the start: with three selectors, 0 goes to 2. An index of -1 also gives the last one.
  Activate(iCurSelector <= 0 || iCurSelector > count ? count - 1 : iCurSelector - 1);
}

void CategorySelector::Update() {
  KinectManager* manager = KinectManager::Instance();
  if (!manager || !manager->IsInitialized()) return;
  DropDestroyedSelectors();
  const uint64_t userId = manager->GetUserIdByIndex(playerIndex);
  // Runs once per new user, since lastUserId is then set; a direct swap from one user to another
  // also counts as new.
  if (userId != 0 && userId != lastUserId) {
    std::string text = swipeToChangeModel && modelSelector ? "Swipe left or right to change clothing." : "";
    if (raiseHandToChangeCategory && allModelSelectors.size() > 1) text += " Raise hand to change category.";
    if (infoText) infoText->SetText(text);
    lastUserId = userId;
  } else if (userId == 0 && lastUserId != 0) {
    lastUserId = 0;
    // Dereferenced without a check because the purge above ran in this same call.
    for (const auto& s : allModelSelectors) s->DestroySelectedModel();
    if (manager->playerCalibrationPose == GestureType::Tpose) Show(kCalibrationText);
  }
}

void CategorySelector::UserDetected(uint64_t userId, int userIndex) {
  if (userIndex != playerIndex) return;
  KinectGestureManager* detector = GestureDetector();
  if (!detector) return;
  if (raiseHandToChangeCategory) {
    detector->DetectGesture(userId, GestureType::RaiseRightHand);
    detector->DetectGesture(userId, GestureType::RaiseLeftHand);
  }
  if (swipeToChangeModel) {
    detector->DetectGesture(userId, GestureType::SwipeLeft);
    detector->DetectGesture(userId, GestureType::SwipeRight);
  }
}

void CategorySelector::UserLost(uint64_t, int) {}

void CategorySelector::GestureInProgress(uint64_t, int, GestureType, float, int, const Vector3&) {}

// True is returned for this player's gestures even when the switch ignores them; false means the
// gesture belongs to another player.
bool CategorySelector::GestureCompleted(uint64_t, int userIndex, GestureType gesture, int, const Vector3&) {
  if (userIndex != playerIndex) return false;
  switch (gesture) {
    case GestureType::RaiseRightHand: ActivateNextModelSelector(); break;
    case GestureType::RaiseLeftHand: ActivatePrevModelSelector(); break;
    case GestureType::SwipeLeft: if (modelSelector) modelSelector->SelectNextModel(); break;
    case GestureType::SwipeRight: if (modelSelector) modelSelector->SelectPrevModel(); break;
    default: break;
  }
  return true;
}

bool CategorySelector::GestureCancelled(uint64_t, int userIndex, GestureType, int) { return userIndex == playerIndex; }

}  // namespace orvane
