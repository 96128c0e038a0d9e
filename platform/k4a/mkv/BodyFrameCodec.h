#pragma once
// Block payload of the body track: the true bodies of one depth frame (ids, skeletons) and
// their body-index map, run-length coded. Playback hands them along with the capture of the
// same moment as the attachment the simulated tracker reads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4a::mkv {

inline constexpr size_t kMaxRecordedBodies = 64;
inline constexpr int kMaxBodyIndexMapSide = 4096;

// False when there are too many bodies or the map is not CUSTOM8 of a bounded size.
bool EncodeBodyFrame(const k4abt::TrueBodies& bodies, std::vector<uint8_t>& out);
// Null with `error` when the payload is malformed. The map (if any) carries `deviceTimestampUsec`.
std::shared_ptr<k4abt::TrueBodies> DecodeBodyFrame(const uint8_t* data, size_t size, uint64_t deviceTimestampUsec,
                                                   std::string& error);

}  // namespace orvane::k4a::mkv
