/*
 * Checks when coroutine tasks resume, complete, fail and are cancelled. A task runs inside
 * StartTask up to its first unmet wait, and engine steps carry it on from there. Trace notes the
 * frame count at the points a task reaches, so an entry such as after3@3 fixes the exact frame.
 * Guard objects inside a coroutine show when its frame is destroyed, while the handle reports the
 * status and runs callbacks on completion.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_journal.h"
#include "engine/Log.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

// Writes the frame count at each point a task reaches.
struct Trace {
  std::vector<std::string> lines;
  void At(const std::string& what, const Engine& e) { lines.push_back(what + "@" + std::to_string(e.FrameCount())); }
};

// Leaves a note when the coroutine frame holding it is destroyed.
struct Guard {
  // The destructor writes through this pointer, so the flag must outlive the coroutine frame that
  // holds the guard.
  bool* destroyed;
  ~Guard() { *destroyed = true; }
};

// The coroutine frame keeps references to the engine and the trace, not copies, so both must live
// until the task has ended.
Task Frames(Engine& e, Trace& t, int n) {
  t.At("begin", e);
  co_await WaitFrames(n);
  t.At("after" + std::to_string(n), e);
}

TEST(CoreTask, WaitFramesResumesOnTheRightFrame) {
  const struct {
    int frames;
    Lines expected;
  } cases[] = {
      {0, {"begin@0", "after0@0"}},  // no wait at all
      {1, {"begin@0", "after1@1"}},
      {3, {"begin@0", "after3@3"}},
  };
  for (const auto& c : cases) {
    Engine e;
    Trace t;
    TaskHandle h = e.StartTask(Frames(e, t, c.frames));
    // Four steps are one more than the longest wait, so a task that resumes a frame late still
    // leaves its line, with the wrong number.
    for (int i = 0; i < 4; ++i) e.Step(0.02);
    EXPECT_EQ(t.lines, c.expected) << c.frames;
    EXPECT_EQ(h.Status(), TaskStatus::Completed);
  }
}

Task Seconds(Engine& e, Trace& t, double s) {
  co_await WaitSeconds(s);
  t.At("waited", e);
}

TEST(CoreTask, WaitSecondsUsesEngineTime) {
  const struct {
    double seconds;
    Lines expected;
  } cases[] = {
      {0.0, {"waited@1"}},   // always at least one frame
      {0.09, {"waited@3"}},  // 0.03 s frames: 0.09 is reached exactly in frame 3
      {0.1, {"waited@4"}},
  };
  for (const auto& c : cases) {
    Engine e;
    Trace t;
    e.StartTask(Seconds(e, t, c.seconds));
    // The steps bring the waited time to 0.03, 0.06, 0.09 and 0.12 s, so a wait of 0.1 s ends only
    // in the fourth.
    for (int i = 0; i < 5; ++i) e.Step(0.03);
    EXPECT_EQ(t.lines, c.expected) << c.seconds;
  }
}

// Sets a flag in its frame tick and records what it sees in its after-tick callback.
class FlagSetter : public Cloneable<FlagSetter> {
 public:
  bool* flag = nullptr;
  std::int64_t atFrame = 0;
  Trace* trace = nullptr;
  void Update() override {
    if (GetEngine()->FrameCount() == atFrame) *flag = true;
  }
  void LateUpdate() override { trace->At("late", *GetEngine()); }
};

Task Condition(Engine& e, Trace& t, const bool& flag) {
  // The flag is captured by reference, so a check sees what the component has written since the
  // previous one.
  co_await WaitUntil([&] { return flag; });
  t.At("condition", e);
}

TEST(CoreTask, WaitUntilResumesAfterTheFrameTicksOfTheFrameItHolds) {
  Engine e;
  Trace t;
  bool flag = false;
  FlagSetter* setter = e.CreateObject("o")->AddComponent<FlagSetter>();
  setter->flag = &flag;
  setter->atFrame = 2;
  setter->trace = &t;
  e.StartTask(Condition(e, t, flag));
  for (int i = 0; i < 3; ++i) e.Step(0.02);
  // Frame 2 shows the order within a step: Update sets the flag, the waiting task resumes, and
  // LateUpdate follows.
  EXPECT_EQ(t.lines, (Lines{"late@1", "condition@2", "late@2", "late@3"}));

  // A condition that already holds does not wait.
  t.lines.clear();
  e.StartTask(Condition(e, t, flag));
  EXPECT_EQ(t.lines, (Lines{"condition@3"}));
}

struct Request {
  bool done = false;
  // Having this method is what lets a task await the object directly; the wait ends in a step that
  // finds it true.
  bool IsDone() const { return done; }
};

Task Child(Engine& e, Trace& t, Request& r) {
  t.At("child", e);
  co_await r;
  t.At("child done", e);
}

Task Parent(Engine& e, Trace& t, Request& r) {
  // Awaiting a task starts it at once, which is why child@0 appears before the first step, and
  // yields its final status.
  TaskStatus s = co_await Child(e, t, r);
  t.At(s == TaskStatus::Completed ? "parent sees completed" : "parent sees other", e);
}

TEST(CoreTask, AwaitingASubTaskAndCallbackOrder) {
  Engine e;
  Trace t;
  Request r;
  TaskHandle h = e.StartTask(Parent(e, t, r));
  std::vector<int> order;
  h.OnCompleted([&] { order.push_back(1); });
  h.OnCompleted([&] { order.push_back(2); });
  h.OnCompleted([&] { order.push_back(3); });
  e.Step(0.02);
  EXPECT_EQ(t.lines, (Lines{"child@0"}));
  r.done = true;
  e.Step(0.02);  // the child resumes; the parent, started first, was already checked in this pass
  e.Step(0.02);
  EXPECT_EQ(t.lines, (Lines{"child@0", "child done@2", "parent sees completed@3"}));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // A callback added after completion runs at once.
  bool late = false;
  h.OnCompleted([&] { late = true; });
  EXPECT_TRUE(late);
  EXPECT_EQ(e.RunningTaskCount(), 0u);
}

Task Forever(bool* destroyed) {
  // The loop below never ends, so this guard can only be destroyed together with the coroutine
  // frame, from outside.
  Guard g{destroyed};
  for (;;) co_await WaitFrames(1);
}

// Starts a never-ending task of its own in Start.
class Owner : public Cloneable<Owner> {
 public:
  bool* destroyed = nullptr;
  TaskHandle handle;
  bool completed = false;
  void Start() override {
    // Started through the component and not through the engine, the task belongs to this component
    // and is cancelled when it is destroyed.
    handle = StartTask(Forever(destroyed));
    handle.OnCompleted([this] { completed = true; });
  }
};

TEST(CoreTask, OwnedTasksEndWithTheirOwner) {
  Engine e;
  bool destroyed = false;
  SceneObject* o = e.CreateObject("o");
  Owner* owner = o->AddComponent<Owner>();
  owner->destroyed = &destroyed;
  e.Step(0.02);
  e.Step(0.02);
  // The handle is copied out because the component and its own handle are freed with the object,
  // while the status is still read afterwards.
  TaskHandle h = owner->handle;
  EXPECT_EQ(h.Status(), TaskStatus::Running);
  EXPECT_FALSE(destroyed);
  Destroy(o);
  e.Step(0.02);
  EXPECT_TRUE(destroyed);  // the coroutine frame is gone with its locals
  EXPECT_EQ(h.Status(), TaskStatus::Cancelled);
  EXPECT_EQ(e.RunningTaskCount(), 0u);
}

Task Throws(Engine& e, bool* after) {
  co_await WaitFrames(1);
  // After one awaited frame the count is 1, so the exception is thrown and the write below is not
  // reached.
  if (e.FrameCount() > 0) throw std::runtime_error("bad json");
  *after = true;
}

TEST(CoreTask, FailingTaskIsLoggedWithoutCallback) {
  Engine e;
  ScopedLogCapture log;
  bool after = false, called = false;
  TaskHandle h = e.StartTask(Throws(e, &after));
  h.OnCompleted([&] { called = true; });
  // The exception does not escape from Step. It ends the task as failed and goes to the log, and
  // the completion callback stays silent.
  e.Step(0.02);
  EXPECT_EQ(h.Status(), TaskStatus::Failed);
  EXPECT_FALSE(after);
  EXPECT_FALSE(called);
  EXPECT_TRUE(log.Contains("Task failed: bad json", LogLevel::Error));
}

Task WaitsOnChild(bool* parentGone, bool* childGone) {
  Guard g{parentGone};
  co_await Forever(childGone);
}

Task CancelsItself(TaskHandle* self, bool* gone, int* steps) {
  Guard g{gone};
  for (;;) {
    ++*steps;
    // The first round runs inside StartTask, before the handle has been assigned to self, so the
    // task cancels itself only in the second. A running coroutine cannot be destroyed under its
    // own feet, so it goes on to its next wait.
    if (*steps == 2) self->Cancel();
    co_await WaitFrames(1);
  }
}

TEST(CoreTask, Cancelling) {
  Engine e;
  bool parentGone = false, childGone = false;
  TaskHandle parent = e.StartTask(WaitsOnChild(&parentGone, &childGone));
  bool called = false;
  parent.OnCompleted([&] { called = true; });
  e.Step(0.02);
  parent.Cancel();
  // Cancelling a suspended task from outside destroys its frame within the call, without another
  // step.
  EXPECT_TRUE(parentGone);
  EXPECT_TRUE(childGone);  // the awaited sub-task goes with it
  EXPECT_FALSE(called);
  EXPECT_EQ(parent.Status(), TaskStatus::Cancelled);

  TaskHandle self;
  bool gone = false;
  int steps = 0;
  self = e.StartTask(CancelsItself(&self, &gone, &steps));
  e.Step(0.02);  // second step cancels and stops at its wait
  // Had the task survived, this step would run the loop a third time and raise the count to 3.
  e.Step(0.02);
  EXPECT_TRUE(gone);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(self.Status(), TaskStatus::Cancelled);
}

}  // namespace
}  // namespace orvane
