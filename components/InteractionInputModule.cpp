/*
 * Turns hand events into pointer presses and releases in two stages. The listener callbacks only
 * set pending flags, and LateUpdate carries them out in the order move, press, release, so a press
 * lands where the cursor is now. The manager is looked up anew each time, and its hand settings
 * must equal this module's exactly for it to be found.
 */
#include "components/InteractionInputModule.h"

#include "components/InteractionManager.h"
#include "engine/Engine.h"
#include "engine/Overlay.h"
#include "engine/Time.h"
#include "engine/ui/UiInput.h"

namespace orvane {

void InteractionInputModule::Awake() {
  pressPending_ = releasePending_ = held_ = false;
  releaseAt_ = -1.0;
  lastPointer_ = Vector2(-1.0f, -1.0f);
}

bool InteractionInputModule::Mine(InteractionManager* manager, uint64_t userId, bool isRightHand) const {
  if (!manager || userId == 0) return false;
  // With no user at the manager, any nonzero id passes. InteractionManager sends the releases for
  // a lost user with that user's last id.
  if (manager->GetUserID() != 0 && manager->GetUserID() != userId) return false;
  return isRightHand ? rightHandInteraction : leftHandInteraction;
}

void InteractionInputModule::HandGripDetected(uint64_t userId, int, bool isRightHand, bool isHandInteracting,
                                              const Vector3&) {
  if (!isHandInteracting) return;
  if (!Mine(InteractionManager::GetInstance(playerIndex, leftHandInteraction, rightHandInteraction), userId,
            isRightHand))
    return;
  pressPending_ = true;
  // A new grip overrides a release that has not been carried out yet.
  releasePending_ = false;
}

void InteractionInputModule::HandReleaseDetected(uint64_t userId, int, bool isRightHand, bool isHandInteracting,
                                                 const Vector3&) {
  if (!isHandInteracting) return;
  if (!Mine(InteractionManager::GetInstance(playerIndex, leftHandInteraction, rightHandInteraction), userId,
            isRightHand))
    return;
  // A release with nothing held or pending is dropped. If grip and release arrive before one
  // LateUpdate, both are carried out there, down then up.
  if (held_ || pressPending_) releasePending_ = true;
}

bool InteractionInputModule::HandClickDetected(uint64_t userId, int, bool isRightHand, const Vector3&) {
  if (!Mine(InteractionManager::GetInstance(playerIndex, leftHandInteraction, rightHandInteraction), userId,
            isRightHand))
    return false;
  pressPending_ = true;
  releasePending_ = false;
  releaseAt_ = Time::RealTimeSinceStartup() + kClickReleaseSeconds;
  return true;  // consumed: a hand kept still clicks again after another 2 s
}

void InteractionInputModule::LateUpdate() {
  InteractionManager* manager = InteractionManager::GetInstance(playerIndex, leftHandInteraction, rightHandInteraction);
  Engine* engine = GetEngine();
  if (!engine) return;
  UiInput& input = engine->Input();
  if (!manager) {
    // Without a manager there is no cursor, so a held pointer is let go where it last was;
    // otherwise it would stay pressed.
    if (held_) input.PointerUp(input.PointerPosition());
    held_ = pressPending_ = releasePending_ = false;
    releaseAt_ = -1.0;
    return;
  }
  const Vector3 cursor = manager->GetCursorPosition();
  // The cursor is a fraction of the screen: 0.5 on a screen 1920 wide gives 960.
  const Vector2 pointer(cursor.x * static_cast<float>(Screen::Width()), cursor.y * static_cast<float>(Screen::Height()));
  const bool interacting = manager->IsLeftHandPrimary() || manager->IsRightHandPrimary();
  if (interacting && (processCursorMovement || held_ || pressPending_) && !(pointer == lastPointer_)) {
    input.PointerMove(pointer);  // with the pointer held this drags
    lastPointer_ = pointer;
  }
  if (pressPending_) {
    // Closes the earlier press first, so that each PointerDown is matched by a PointerUp.
    if (held_) input.PointerUp(pointer);
    input.PointerDown(pointer);
    held_ = true;
    pressPending_ = false;
  }
  // A click has no release event of its own, so the time set in HandClickDetected ends it.
  const bool clickDue = releaseAt_ >= 0.0 && Time::RealTimeSinceStartup() >= releaseAt_;
  if (held_ && (releasePending_ || clickDue)) {
    input.PointerUp(pointer);
    held_ = false;
    releasePending_ = false;
    releaseAt_ = -1.0;
  }
}

}  // namespace orvane
