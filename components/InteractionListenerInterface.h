#pragma once
// Receives the hand cursor's grips, releases and clicks (InteractionManager).
#include <cstdint>

#include "math/Vector3.h"

namespace orvane {

class InteractionListenerInterface {
 public:
  virtual ~InteractionListenerInterface() = default;

  // handScreenPos: x, y in 0..1 of the screen (from the bottom-left), z the push depth 0..1.
  virtual void HandGripDetected(uint64_t userId, int userIndex, bool isRightHand, bool isHandInteracting,
                                const Vector3& handScreenPos) = 0;
  virtual void HandReleaseDetected(uint64_t userId, int userIndex, bool isRightHand, bool isHandInteracting,
                                   const Vector3& handScreenPos) = 0;
  // True consumes the click: the hand's click state is reset.
  virtual bool HandClickDetected(uint64_t userId, int userIndex, bool isRightHand, const Vector3& handScreenPos) = 0;
};

}  // namespace orvane
