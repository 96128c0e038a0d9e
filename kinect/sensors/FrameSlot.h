#pragma once
// One frame handed between a producer thread and the frame tick: the value and its time under
// one lock. The producer stores, the consumer takes the frame only when it is newer than the
// one it took last.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvane {

template <class V>
class FrameSlot {
 public:
  // Runs fn(value, time) under the lock; fn may change both.
  template <class F>
  decltype(auto) With(F&& fn) {
    std::lock_guard guard(lock_);
    return fn(value_, time_);
  }
  template <class F>
  decltype(auto) With(F&& fn) const {
    std::lock_guard guard(lock_);
    return fn(value_, time_);
  }

  // Runs use(value, time) under the lock when the slot's time differs from `takenTime`, which
  // then becomes that time. False when there was nothing newer.
  template <class F>
  bool TakeIfNewer(uint64_t& takenTime, F&& use) const {
    std::lock_guard guard(lock_);
    if (takenTime == time_) return false;
    use(value_, time_);
    takenTime = time_;
    return true;
  }

  uint64_t Time() const {
    std::lock_guard guard(lock_);
    return time_;
  }

  // The value without the lock: only for the one thread that writes it.
  const V& ProducerView() const { return value_; }

 private:
  mutable std::mutex lock_;
  V value_{};
  uint64_t time_ = 0;
};

// A slot of pixel values. A slot without storage drops every frame: storage is made by whoever
// wants the frame and freed when no one does.
template <class T>
class PixelSlot : public FrameSlot<std::vector<T>> {
 public:
  // Gives the slot `count` values of `fill` when it has none.
  void Allocate(std::size_t count, T fill = T{}) {
    this->With([&](std::vector<T>& frame, uint64_t&) {
      if (frame.empty()) frame.assign(count, fill);
    });
  }
  // Replaces the storage with `count` values of `fill`.
  void Assign(std::size_t count, T fill = T{}) {
    this->With([&](std::vector<T>& frame, uint64_t&) { frame.assign(count, fill); });
  }
  void Release() {
    this->With([](std::vector<T>& frame, uint64_t&) {
      frame.clear();
      frame.shrink_to_fit();
    });
  }
  bool HasStorage() const {
    return this->With([](const std::vector<T>& frame, uint64_t) { return !frame.empty(); });
  }

  // Copies at most the slot's size and sets the time; false without storage or data.
  bool Store(const T* data, std::size_t count, uint64_t time) {
    return this->With([&](std::vector<T>& frame, uint64_t& slotTime) {
      if (frame.empty() || !data) return false;
      std::copy_n(data, std::min(count, frame.size()), frame.begin());
      slotTime = time;
      return true;
    });
  }

  // The same, but only once the consumer took the previous frame (`takenTime`, read under the
  // lock, equals the slot's time); a newer frame is dropped until then.
  bool StoreIfTaken(const T* data, std::size_t count, uint64_t time, const uint64_t& takenTime) {
    return this->With([&](std::vector<T>& frame, uint64_t& slotTime) {
      if (frame.empty() || !data || slotTime != takenTime) return false;
      std::copy_n(data, std::min(count, frame.size()), frame.begin());
      slotTime = time;
      return true;
    });
  }
};

// Copies the overlap of `from` into `to`.
template <class T>
void CopyOverlap(const std::vector<T>& from, std::vector<T>& to) {
  std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}

}  // namespace orvane
