#pragma once
// The bodies a capture really shows, as the simulated device knows them: the tracker's records
// (id, skeleton in its conventions) and the body-index map of the rendering. Attached to the
// simulated device's captures; the simulated tracker reports them.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/k4a/K4AImage.h"
#include "platform/k4abt/K4ABTTypes.h"

namespace orvane::k4abt {

struct TrueBody {
  uint32_t id = 0;
  Skeleton skeleton;
};

struct TrueBodies final : k4a::CaptureAttachment {
  std::vector<TrueBody> bodies;                // in body-index order
  std::shared_ptr<k4a::Image> bodyIndexMap;    // CUSTOM8 of depth size, 255 = no body
  // What the colour camera shows: CUSTOM8 of colour size, 255 where a visitor is, 0 for the room
  // (null without colour). Not recorded.
  std::shared_ptr<k4a::Image> colorSilhouette;
};

}  // namespace orvane::k4abt
