#pragma once
// Resumable tasks: C++20 coroutines run by the engine on the frame thread.
//
//   Task Download(Item* item) {
//     co_await WaitFrames(1);                       // resume in the next frame
//     co_await WaitSeconds(0.5);                    // 0.5 s of engine time later
//     co_await WaitUntil([&] { return ready; });    // once the condition holds
//     co_await request;                             // anything with bool IsDone() const
//     TaskStatus s = co_await LoadThumb(item);      // a sub-task, started at once
//   }
//   engine.StartTask(Download(item)).OnCompleted([] { ... });
//
// A started task runs at once up to its first wait; waiting tasks are resumed once per
// frame, after the frame ticks and before the after-tick callbacks. A task that throws
// ends as Failed (the error is logged); completion callbacks run only for tasks that
// reach their end, in the order they were added.
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane {

class Engine;
class Component;
class Task;

enum class TaskStatus { Running = 0, Completed = 1, Failed = 2, Cancelled = 3 };

// Resume in the frame `frames` frames after the current one (0: do not wait).
struct WaitFrames {
  int frames = 1;
};

// Resume once engine time has advanced by `seconds`, in a later frame.
struct WaitSeconds {
  double seconds = 0.0;
};

// Resume at the first task pass at which the condition holds (checked at once first).
struct WaitUntil {
  std::function<bool()> condition;
};

template <typename T>
concept Completable = requires(const T& t) {
  { t.IsDone() } -> std::convertible_to<bool>;
};

namespace detail {

struct TaskState {
  std::coroutine_handle<> handle;
  Engine* engine = nullptr;
  Component* owner = nullptr;
  TaskStatus status = TaskStatus::Running;
  bool resuming = false;
  bool cancelRequested = false;
  std::function<bool()> ready;  // empty: resume at the next task pass
  std::shared_ptr<TaskState> awaitedChild;
  std::vector<std::function<void()>> onCompleted;
};

struct NoWait {
  bool ready;
  bool await_ready() const noexcept { return ready; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  void await_resume() const noexcept {}
};

struct ChildWait {
  std::shared_ptr<TaskState> child;
  bool await_ready() const noexcept { return !child || child->status != TaskStatus::Running; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  TaskStatus await_resume() const noexcept { return child ? child->status : TaskStatus::Cancelled; }
};

}  // namespace detail

// Shared view of a started task.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  bool IsValid() const { return state_ != nullptr; }
  // An empty handle reads as Cancelled.
  TaskStatus Status() const { return state_ ? state_->status : TaskStatus::Cancelled; }
  bool IsDone() const { return Status() != TaskStatus::Running; }
  // Stops the task: its frame is destroyed and no callback runs. A task that is running
  // (it cancels itself) stops at its next wait.
  void Cancel();
  // Runs the callback when the task completes; at once when it has already completed,
  // never when it failed or was cancelled.
  void OnCompleted(std::function<void()> callback);

 private:
  friend class Task;
  std::shared_ptr<detail::TaskState> state_;
};

class [[nodiscard]] Task {
 public:
  struct promise_type {
    detail::TaskState* state = nullptr;
    std::exception_ptr error;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    detail::NoWait await_transform(WaitFrames w);
    detail::NoWait await_transform(WaitSeconds w);
    detail::NoWait await_transform(WaitUntil w);
    detail::ChildWait await_transform(Task&& child);
    detail::ChildWait await_transform(const TaskHandle& handle);
    template <Completable T>
      requires(!std::same_as<std::remove_cv_t<T>, TaskHandle>)
    detail::NoWait await_transform(T& awaited) {
      const T* p = &awaited;
      return await_transform(WaitUntil{[p] { return static_cast<bool>(p->IsDone()); }});
    }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();  // never started
  }

 private:
  friend class Engine;
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  static const std::shared_ptr<detail::TaskState>& StateOf(const TaskHandle& h) { return h.state_; }
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace orvane
