#pragma once
// Bounds the password checks running at once: each takes a core and about 19 MiB for some tens of
// milliseconds, so logins of unknown accounts must not run hundreds side by side. A check waits for
// a free slot; when too many wait already it is turned away.
#include <condition_variable>
#include <mutex>
#include <optional>

namespace orvane::backend {

class PasswordCheckLimit {
 public:
  PasswordCheckLimit(int concurrent, int waiting) : concurrent_(concurrent < 1 ? 1 : concurrent), waiting_(waiting) {}

  class Permit {
   public:
    explicit Permit(PasswordCheckLimit& limit) : limit_(&limit) {}
    Permit(Permit&& other) noexcept : limit_(other.limit_) { other.limit_ = nullptr; }
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (limit_) limit_->Leave();
    }

   private:
    PasswordCheckLimit* limit_;
  };

  // A slot, after waiting for one; none when `waiting` checks wait already.
  std::optional<Permit> Enter() {
    std::unique_lock lock(mutex_);
    if (running_ >= concurrent_) {
      if (queued_ >= waiting_) return std::nullopt;
      ++queued_;
      freed_.wait(lock, [&] { return running_ < concurrent_; });
      --queued_;
    }
    ++running_;
    return std::optional<Permit>(std::in_place, *this);
  }

 private:
  void Leave() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    freed_.notify_one();
  }

  const int concurrent_;
  const int waiting_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  int queued_ = 0;
};

}  // namespace orvane::backend
