#pragma once
// Event<Args...>: listeners called in the order they were added. Listeners may add or
// remove listeners (themselves included) while the event is being invoked: a removed
// listener is not called again, an added one is first called by the next Invoke.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvane {

using ListenerId = std::uint64_t;

template <typename... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  Event() = default;
  // Copies take the live listeners (as when a scene object is instantiated from a template).
  Event(const Event& other) : lastId_(other.lastId_) { CopyLive(other); }
  Event& operator=(const Event& other) {
    if (this != &other) {
      entries_.clear();
      lastId_ = other.lastId_;
      CopyLive(other);
    }
    return *this;
  }

  // Returns an id for RemoveListener; 0 for an empty listener, which is not added.
  ListenerId AddListener(Listener listener) {
    if (!listener) return 0;
    const ListenerId id = ++lastId_;
    entries_.push_back({id, std::move(listener)});
    return id;
  }

  // False when no listener has that id.
  bool RemoveListener(ListenerId id) {
    for (auto& e : entries_) {
      if (e.id == id && e.listener) {
        if (invoking_ > 0) {
          e.removed = true;  // the vector is compacted after the outermost Invoke
        } else {
          entries_.erase(entries_.begin() + (&e - entries_.data()));
        }
        return true;
      }
    }
    return false;
  }

  void RemoveAllListeners() {
    if (invoking_ > 0) {
      for (auto& e : entries_) e.removed = true;
    } else {
      entries_.clear();
    }
  }

  std::size_t ListenerCount() const {
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.removed ? 0 : 1;
    return n;
  }

  void Invoke(Args... args) {
    const std::size_t count = entries_.size();  // listeners added meanwhile wait for the next call
    ++invoking_;
    struct Guard {
      Event* self;
      ~Guard() {
        if (--self->invoking_ == 0) std::erase_if(self->entries_, [](const Entry& e) { return e.removed; });
      }
    } guard{this};
    for (std::size_t i = 0; i < count; ++i) {
      if (entries_[i].removed) continue;
      Listener call = entries_[i].listener;  // a copy: the listener may remove itself while running
      call(args...);
    }
  }

 private:
  void CopyLive(const Event& other) {
    for (const auto& e : other.entries_) {
      if (!e.removed) entries_.push_back({e.id, e.listener});
    }
  }

  struct Entry {
    ListenerId id = 0;
    Listener listener;
    bool removed = false;
  };
  std::vector<Entry> entries_;
  ListenerId lastId_ = 0;
  int invoking_ = 0;
};

}  // namespace orvane
