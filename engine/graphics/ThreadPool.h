#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// A fixed set of worker threads for data-parallel loops. The calling thread takes part in its
// own loops, so a loop started from inside another loop's body still finishes even when every
// worker is busy.
class ThreadPool {
 public:
  // `workers` threads beside the caller; 0 runs every loop on the caller alone.
  explicit ThreadPool(int workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int WorkerCount() const { return static_cast<int>(threads_.size()); }

  // Calls body(i) for every i in [begin, end), split into chunks of at least `grain` indices run
  // on the workers and the caller; returns when all calls have returned. The first exception a
  // call throws stops the chunks not yet started and is rethrown here.
  void ParallelFor(int begin, int end, const std::function<void(int)>& body, int grain = 1);

  // The process-wide pool: one worker less than the cores the process may run on.
  static ThreadPool& Shared();
  // Cores the process may run on (its CPU affinity), at least one.
  static int UsableCores();

 private:
  void Post(std::function<void()> task);
  void WorkerLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// ParallelFor on the shared pool.
void ParallelFor(int begin, int end, const std::function<void(int)>& body, int grain = 1);

}  // namespace orvane
