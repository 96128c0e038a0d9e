#pragma once
// Helpers of the stream tests: waiting for a condition, raw loopback peers.
#include <chrono>
#include <functional>
#include <thread>

namespace orvane::testing {

// Polls `done` every 5 ms until it holds or `timeout` passed.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace orvane::testing
