/*
 * Counts failed logins per account in one mutex-guarded map and derives the wait from that count
 * and the time of the last failure. A caller asks WaitMs before checking a password, then reports
 * the outcome through Failed or Succeeded. Failed calls Prune when a new account meets a full map.
 */
#include "backend/LoginThrottle.h"

#include <algorithm>
#include <vector>

namespace orvane::backend {

// With the default settings five failures give 0, the sixth 1000 ms, the seventh 2000 ms, and the
// sixteenth reaches the cap: 1024000 is cut to 900000. Doubling stops at the cap, so a large count
// can't overflow the delay.
int64_t LoginThrottle::DelayMs(int failures) const {
  const int over = failures - settings_.freeFailures;
  if (over <= 0) return 0;
  int64_t delay = settings_.firstDelayMs;
  for (int i = 1; i < over && delay < settings_.longestDelayMs; ++i) delay *= 2;
  return std::min(delay, settings_.longestDelayMs);
}

int64_t LoginThrottle::WaitMs(const std::string& account, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(account);
  if (it == entries_.end()) return 0;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.last).count();
  if (since >= settings_.forgetAfterMs) {
    entries_.erase(it);
    return 0;
  }
  return std::max<int64_t>(0, DelayMs(it->second.failures) - since);
}

void LoginThrottle::Failed(const std::string& account, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= settings_.maxAccounts && !entries_.contains(account)) Prune(now);
  Entry& entry = entries_[account];
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.last).count();
  if (entry.failures > 0 && since >= settings_.forgetAfterMs) entry.failures = 0;
  ++entry.failures;
  entry.last = now;
}

void LoginThrottle::Succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  entries_.erase(account);
}

void LoginThrottle::Prune(Clock::time_point now) {
  const auto forget = std::chrono::milliseconds(settings_.forgetAfterMs);
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.last >= forget; });
  if (entries_.size() < settings_.maxAccounts) return;
  // Still full: forget the stalest half.
  std::vector<Clock::time_point> times;
  times.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) times.push_back(entry.last);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  // The median time is the cut: entries strictly older go, those equal to it stay.
  const auto cut = *middle;
  std::erase_if(entries_, [&](const auto& item) { return item.second.last < cut; });
}

}  // namespace orvane::backend
