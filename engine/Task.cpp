/*
 * Turns each co_await in a task into a condition that can be polled. The await_transform overloads
 * store it in state->ready and return an awaiter that tells whether the coroutine runs on at once
 * or suspends. Sub-tasks go through the TaskHandle overload, so both kinds of child wait end on
 * the same status check.
 */
#include "engine/Task.h"

#include <cmath>

#include "engine/Engine.h"

namespace orvane {

void TaskHandle::Cancel() {
  if (state_ && state_->engine) state_->engine->CancelTask(state_);
}

void TaskHandle::OnCompleted(std::function<void()> callback) {
  if (!state_ || !callback) return;
  if (state_->status == TaskStatus::Completed) {
    callback();
  } else if (state_->status == TaskStatus::Running) {
    state_->onCompleted.push_back(std::move(callback));
  }
}

detail::NoWait Task::promise_type::await_transform(WaitFrames w) {
  if (w.frames <= 0) return {true};
  Engine* e = state->engine;
  const std::int64_t target = e->FrameCount() + w.frames;
  state->ready = [e, target] { return e->FrameCount() >= target; };
  return {false};
}

detail::NoWait Task::promise_type::await_transform(WaitSeconds w) {
  Engine* e = state->engine;
  // Negative, NaN and infinite durations become 0, and the frame test below still holds the task
  // until a later frame. WaitSeconds(0.5) begun in frame 10 needs frame 11 or later and
  // 500,000,000 ns elapsed.
  const double s = std::isfinite(w.seconds) && w.seconds > 0.0 ? w.seconds : 0.0;
  const std::int64_t deadline = e->NowNs() + std::llround(s * 1e9);
  const std::int64_t frame = e->FrameCount();
  state->ready = [e, deadline, frame] { return e->FrameCount() > frame && e->NowNs() >= deadline; };
  return {false};
}

detail::NoWait Task::promise_type::await_transform(WaitUntil w) {
  if (!w.condition || w.condition()) return {true};
  state->ready = std::move(w.condition);
  return {false};
}

detail::ChildWait Task::promise_type::await_transform(Task&& child) {
  TaskHandle h = state->engine->StartTask(std::move(child), state->owner);
  detail::ChildWait wait = await_transform(h);
  if (!wait.await_ready()) state->awaitedChild = wait.child;  // cancelled along with this task
  return wait;
}

detail::ChildWait Task::promise_type::await_transform(const TaskHandle& handle) {
  detail::ChildWait wait{StateOf(handle)};
  if (!wait.await_ready()) {
    // The condition shares ownership of the child's state, so the status stays readable after the
    // handle passed in is gone.
    auto c = wait.child;
    state->ready = [c] { return c->status != TaskStatus::Running; };
  }
  return wait;
}

}  // namespace orvane
