#pragma once
// The local clock of the network streams: the engine's monotonic ticks of 100 ns.
#include <cstdint>

#include "engine/Time.h"

namespace orvane::net {

inline constexpr uint64_t kTicksPerSecond = Time::kTicksPerSecond;

inline uint64_t NowTicks() { return Time::MonotonicTicks(); }

}  // namespace orvane::net
