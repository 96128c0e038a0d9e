#pragma once
// Sweeps the file folder (FileStore::Sweep) at start and then every `interval` on a thread of its
// own, so that side files of a server that was killed go while other servers keep running.
#include "backend/FileStore.h"
#include "backend/Store.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane::backend {

// One sweep, with a log line for what it did.
void SweepFileFolder(Store& store, const FileStore& files);

class FolderSweeper {
 public:
  FolderSweeper(Store& store, const FileStore& files, std::chrono::milliseconds interval);
  ~FolderSweeper();  // stops and joins the thread
  FolderSweeper(const FolderSweeper&) = delete;
  FolderSweeper& operator=(const FolderSweeper&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane::backend
