#pragma once
// Group commit: writers that arrive while a transaction is being written wait, and the next one
// writes all of theirs in a single transaction (one sync to disk for the whole group). The first
// waiter becomes the writer; every caller gets its own result or exception.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane::backend {

template <class Item, class Result>
class CommitQueue {
 public:
  struct Entry {
    const Item* item;
    std::optional<Result> result;
    std::exception_ptr error;  // this entry's failure (the others may still succeed)
  };
  // Writes a group: sets each entry's result or error; an exception fails every entry.
  using WriteGroup = std::function<void(std::vector<Entry*>& group)>;

  explicit CommitQueue(WriteGroup write) : write_(std::move(write)) {}

  Result Submit(const Item& item) {
    Entry entry{&item, std::nullopt, nullptr};
    std::unique_lock lock(mutex_);
    // The entry joins the group being collected; it is done once that group is written.
    const uint64_t mine = collecting_;
    waiting_.push_back(&entry);
    while (written_ <= mine) {
      if (writing_) {
        changed_.wait(lock);
        continue;
      }
      // Nobody writes, so the collecting group (ours) is taken now.
      writing_ = true;
      std::vector<Entry*> group;
      group.swap(waiting_);
      ++collecting_;
      lock.unlock();
      try {
        write_(group);
      } catch (...) {
        // The transaction failed as a whole: no entry's result stands.
        for (Entry* e : group) {
          e->result.reset();
          if (!e->error) e->error = std::current_exception();
        }
      }
      lock.lock();
      writing_ = false;
      ++written_;
      changed_.notify_all();
    }
    lock.unlock();
    if (entry.error) std::rethrow_exception(entry.error);
    return std::move(*entry.result);
  }

 private:
  WriteGroup write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry*> waiting_;
  bool writing_ = false;
  uint64_t collecting_ = 0;  // the number of the group that new entries join
  uint64_t written_ = 0;     // groups below this number are written
};

}  // namespace orvane::backend
