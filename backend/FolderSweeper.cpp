/*
 * Sweeps once on the constructing thread, where a failure reaches the caller, then repeatedly on a
 * background thread that logs failures and carries on. The store and file folder are held by
 * reference, so both must outlive the sweeper.
 */
#include "backend/FolderSweeper.h"

#include "backend/ServerLog.h"

namespace orvane::backend {

void SweepFileFolder(Store& store, const FileStore& files) {
  const auto swept = files.Sweep([&](const std::string& key) { return store.FindFile(key).has_value(); });
  if (swept.removed > 0) LogLine("removed " + std::to_string(swept.removed) + " unfinished files");
  if (swept.recovered > 0) LogLine("moved " + std::to_string(swept.recovered) + " committed files into place");
  if (swept.unknown > 0) LogLine("kept " + std::to_string(swept.unknown) + " stored files that no row names");
}

FolderSweeper::FolderSweeper(Store& store, const FileStore& files, std::chrono::milliseconds interval) {
  SweepFileFolder(store, files);
  thread_ = std::thread([this, &store, &files, interval] {
    std::unique_lock lock(mutex_);
    // wait_for returns false when the interval ends with stopping_ unset; a stop cuts the wait
    // short.
    while (!stop_.wait_for(lock, interval, [this] { return stopping_; })) {
      // Unlocked so the destructor can set stopping_ mid-sweep; its join still waits for that
      // sweep.
      lock.unlock();
      try {
        SweepFileFolder(store, files);
      } catch (const std::exception& e) {
        LogLine(std::string("sweeping the file folder failed: ") + Printable(e.what(), 400));
      }
      lock.lock();
    }
  });
}

FolderSweeper::~FolderSweeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

}  // namespace orvane::backend
