#pragma once
// The local clock of the network streams: 100 ns ticks of a monotonic clock.
#include <chrono>
#include <cstdint>

namespace orvane::net {

inline constexpr uint64_t kTicksPerSecond = 10'000'000;

inline uint64_t NowTicks() {
  const auto d = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100);
}

}  // namespace orvane::net
