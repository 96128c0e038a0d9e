#include "engine/graphics/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace orvane {
namespace {

struct Loop {
  int end = 0;
  int chunk = 1;
  const std::function<void(int)>* body = nullptr;
  std::atomic<long long> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int> unfinished{0};  // chunks not yet finished
  std::mutex mutex;
  std::condition_variable done;
  std::exception_ptr error;

  void Run() {
    for (;;) {
      const long long b = next.fetch_add(chunk);
      if (b >= end) return;
      const int e = static_cast<int>(std::min<long long>(end, b + chunk));
      if (!failed.load()) {  // after a failure the remaining chunks are only counted off
        try {
          for (int i = static_cast<int>(b); i < e; ++i) (*body)(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
          failed.store(true);
        }
      }
      if (unfinished.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(mutex);
        done.notify_all();
      }
    }
  }
};

}  // namespace

ThreadPool::ThreadPool(int workers) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping with nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void ThreadPool::ParallelFor(int begin, int end, const std::function<void(int)>& body, int grain) {
  if (end <= begin) return;
  const long long count = static_cast<long long>(end) - begin;
  const int threads = WorkerCount() + 1;
  // About four chunks per thread balances uneven work without much overhead.
  const long long target = std::max<long long>(1, (count + threads * 4 - 1) / (threads * 4));
  const int chunk = static_cast<int>(std::min<long long>(std::max<long long>(target, grain), count));
  const int chunks = static_cast<int>((count + chunk - 1) / chunk);

  if (chunks == 1 || threads == 1) {
    for (int i = begin; i < end; ++i) body(i);
    return;
  }

  auto loop = std::make_shared<Loop>();
  loop->end = end;
  loop->chunk = chunk;
  loop->body = &body;
  loop->next.store(begin);
  loop->unfinished.store(chunks);
  // Helpers that start after every chunk is taken return at once; `body` is only touched by
  // chunks, all of which finish before this call returns.
  const int helpers = std::min(WorkerCount(), chunks - 1);
  for (int i = 0; i < helpers; ++i) Post([loop] { loop->Run(); });
  loop->Run();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(loop->mutex);
    loop->done.wait(lock, [&] { return loop->unfinished.load() == 0; });
    error = std::exchange(loop->error, nullptr);  // only this thread touches the exception from here
  }
  if (error) std::rethrow_exception(error);
}

int ThreadPool::UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

ThreadPool& ThreadPool::Shared() {
  // On one usable core the caller runs every loop alone.
  static ThreadPool pool(UsableCores() - 1);
  return pool;
}

void ParallelFor(int begin, int end, const std::function<void(int)>& body, int grain) {
  ThreadPool::Shared().ParallelFor(begin, end, body, grain);
}

}  // namespace orvane
