/*
 * Both events keep a flag under a mutex and let waiters sleep on a condition variable. Each wait
 * tests the flag itself, so a Set that came before the wait still counts and a spurious wake-up
 * does not. They differ in who clears the flag: Reset alone, or also the waiter that got through.
 */
#include "engine/ResetEvent.h"

namespace orvane {

void ManualResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ManualResetEvent::WaitOne(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return set_; });
}

void ManualResetEvent::WaitOne() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
}

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool AutoResetEvent::WaitOne(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return set_; })) return false;
  // Cleared under the same lock that saw the flag set, so no second waiter can take this signal.
  set_ = false;
  return true;
}

void AutoResetEvent::WaitOne() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
  set_ = false;
}

}  // namespace orvane
