/*
 * Keeps a failure count and the time of the last admitted attempt per account, under one mutex.
 * Admit counts an attempt before its outcome is known; Succeeded or Forgive corrects that
 * afterwards. Prune takes no lock itself and relies on Admit holding it.
 */
#include "backend/LoginThrottle.h"

#include <algorithm>
#include <vector>

namespace orvane::backend {

int64_t LoginThrottle::DelayMs(int failures) const {
  const int over = failures - settings_.freeFailures;
  if (over <= 0) return 0;
  int64_t delay = settings_.firstDelayMs;
  // With the default settings 8 failures are 3 over, so 1000 doubles twice to 4000 ms. Stopping at
  // the longest delay also keeps a large count from overflowing.
  for (int i = 1; i < over && delay < settings_.longestDelayMs; ++i) delay *= 2;
  return std::min(delay, settings_.longestDelayMs);
}

int64_t LoginThrottle::Admit(const std::string& account, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(account);
  if (it != entries_.end()) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.last).count();
    if (since >= settings_.forgetAfterMs) {
      it->second.failures = 0;
    } else if (const int64_t wait = DelayMs(it->second.failures) - since; wait > 0) {
      // A refusal leaves the entry untouched, so retrying early does not extend the wait: 400 ms
      // into a 1000 ms delay returns 600.
      return wait;
    }
  } else {
    if (entries_.size() >= settings_.maxAccounts) Prune(now);
    it = entries_.emplace(account, Entry{}).first;
  }
  ++it->second.failures;
  it->second.last = now;
  return 0;
}

void LoginThrottle::Succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  entries_.erase(account);
}

void LoginThrottle::Forgive(const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(account); it != entries_.end() && it->second.failures > 0) --it->second.failures;
}

void LoginThrottle::Prune(Clock::time_point now) {
  const auto forget = std::chrono::milliseconds(settings_.forgetAfterMs);
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.last >= forget; });
  if (entries_.size() < settings_.maxAccounts) return;
  // Still full: forget the stalest half.
  std::vector<Clock::time_point> times;
  times.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) times.push_back(entry.last);
  // nth_element finds the median time without sorting everything.
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  const auto cut = *middle;
  std::erase_if(entries_, [&](const auto& item) { return item.second.last < cut; });
}

}  // namespace orvane::backend
