#pragma once
// Slows down guessing: after a few failed logins of one account each further attempt has to wait
// for a delay that doubles with every failure. Accounts are keyed by the user id as typed, so
// unknown ids are throttled the same way. An attempt is counted as failed when it is admitted, in
// the same step as the check, so concurrent attempts cannot slip past the count; a success then
// forgets the account. Thread-safe; kept in memory only.
#include "backend/Settings.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvane::backend {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginThrottle(LoginThrottleSettings settings) : settings_(settings) {}

  // 0 when this account may try now, the attempt then counted as a failure; otherwise the
  // milliseconds it still has to wait (nothing is counted).
  int64_t Admit(const std::string& account, Clock::time_point now = Clock::now());
  void Succeeded(const std::string& account);
  // Takes back the failure counted by Admit for an attempt that was never checked.
  void Forgive(const std::string& account);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
  };
  int64_t DelayMs(int failures) const;
  void Prune(Clock::time_point now);

  const LoginThrottleSettings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace orvane::backend
