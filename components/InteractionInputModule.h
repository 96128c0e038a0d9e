#pragma once
// Feeds the hand cursor of an InteractionManager into the engine's one pointer
// (Engine::Input()), as a mouse: the pointer follows the cursor, a grip presses, a release
// releases, a click presses and releases 0.2 s later. The manager updates in Update, this in
// LateUpdate, so a frame's cursor reaches the widgets in the same frame.
#include <cstdint>

#include "components/InteractionListenerInterface.h"
#include "engine/Component.h"
#include "math/Vector2.h"

namespace orvane {

class InteractionManager;

class InteractionInputModule : public Cloneable<InteractionInputModule>, public InteractionListenerInterface {
 public:
  static constexpr double kClickReleaseSeconds = 0.2;

  // Settings: the manager it follows (GetInstance with these).
  int playerIndex = 0;
  bool leftHandInteraction = true;
  bool rightHandInteraction = true;
  bool processCursorMovement = true;  // the pointer follows the cursor; else it moves only to press

  void Awake() override;
  void LateUpdate() override;

  void HandGripDetected(uint64_t userId, int userIndex, bool isRightHand, bool isHandInteracting,
                        const Vector3& handScreenPos) override;
  void HandReleaseDetected(uint64_t userId, int userIndex, bool isRightHand, bool isHandInteracting,
                           const Vector3& handScreenPos) override;
  // Consumes the clicks of its user: the manager starts the hand's still time again.
  bool HandClickDetected(uint64_t userId, int userIndex, bool isRightHand, const Vector3& handScreenPos) override;

 private:
  // The event is for this module's user and an enabled hand.
  bool Mine(InteractionManager* manager, uint64_t userId, bool isRightHand) const;

  bool pressPending_ = false;
  bool releasePending_ = false;
  bool held_ = false;
  double releaseAt_ = -1.0;  // a click's release, real time; < 0 none
  Vector2 lastPointer_{-1.0f, -1.0f};
};

}  // namespace orvane
