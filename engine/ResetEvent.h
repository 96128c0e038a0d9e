#pragma once
// Signalling events for threads. A manual-reset event stays set until Reset; an
// auto-reset event releases one waiter and clears itself.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until set; true when set, false after the timeout (0: check without waiting).
  bool WaitOne(std::chrono::milliseconds timeout);
  void WaitOne();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits until set and clears the signal; false after the timeout (0: check without waiting).
  bool WaitOne(std::chrono::milliseconds timeout);
  void WaitOne();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace orvane
