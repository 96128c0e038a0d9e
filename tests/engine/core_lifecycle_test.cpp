#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core_journal.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace orvane {
namespace {

using testing::Journal;
using testing::Recorder;
using Lines = std::vector<std::string>;

// Runs a callback from its frame tick.
class Hook : public Cloneable<Hook> {
 public:
  std::function<void()> onUpdate;
  std::function<void()> onLateUpdate;
  std::function<void()> onFixedUpdate;
  void Update() override {
    if (onUpdate) onUpdate();
  }
  void LateUpdate() override {
    if (onLateUpdate) onLateUpdate();
  }
  void FixedUpdate() override {
    if (onFixedUpdate) onFixedUpdate();
  }
};

TEST(CoreLifecycle, CallbacksRunInPhaseOrderAndCreationOrder) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* a = engine.CreateObject("A");
  a->AddComponent<Recorder>(&j, "A");
  engine.CreateObject("B")->AddComponent<Recorder>(&j, "B");
  EXPECT_EQ(j.lines, (Lines{"A.Awake", "B.Awake"}));

  j.Clear();
  engine.Step(0.02);
  EXPECT_EQ(j.lines, (Lines{"A.Start", "B.Start", "A.FixedUpdate", "B.FixedUpdate", "A.Update", "B.Update",
                            "A.LateUpdate", "B.LateUpdate", "A.OnOverlay", "B.OnOverlay"}));

  j.Clear();
  engine.Destroy(a);
  engine.Step(0.0);  // no fixed step fits into a zero frame
  EXPECT_EQ(j.lines, (Lines{"B.Update", "B.LateUpdate", "B.OnOverlay", "A.OnDestroy", "A.freed"}));
}

TEST(CoreLifecycle, FixedStepsPerFrame) {
  struct Case {
    double frame;
    double step;
    std::vector<int> counts;
  };
  const Case cases[] = {
      {0.05, 0.02, {2, 3, 2, 3, 2, 3}},
      {0.01, 0.02, {0, 1, 0, 1}},
      {0.02, 0.02, {1, 1, 1}},
      {0.03, 0.02, {1, 2, 1, 2}},
      {0.1, 0.02, {5, 5}},
      {1.0 / 60.0, 0.02, {0, 1, 1, 1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    Engine engine;
    engine.SetFixedStep(c.step);
    int steps = 0;
    engine.CreateObject("o")->AddComponent<Hook>()->onFixedUpdate = [&] { ++steps; };
    std::vector<int> counts;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      steps = 0;
      engine.Step(c.frame);
      counts.push_back(steps);
    }
    EXPECT_EQ(counts, c.counts) << "frame " << c.frame << " step " << c.step;
  }
}

TEST(CoreLifecycle, LongFramesAndFixedStepCatchUpAreBounded) {
  ScopedLogCapture log;
  Engine engine;
  engine.SetFixedStep(0.001);
  int steps = 0;
  engine.CreateObject("o")->AddComponent<Hook>()->onFixedUpdate = [&] { ++steps; };

  // 10 s of 1 ms steps: the newest steps run, the older ones are dropped with a warning.
  engine.Step(10.0);
  EXPECT_EQ(steps, Engine::kMaxFixedStepsPerFrame);
  EXPECT_DOUBLE_EQ(engine.Time(), 10.0);
  EXPECT_TRUE(log.Contains("9000 fixed steps dropped", LogLevel::Warning));
  steps = 0;
  engine.Step(0.01);  // caught up: the next frame runs its own steps only
  EXPECT_EQ(steps, 10);

  // Frames of any length end; beyond the bound the frame is shortened (the conversion to
  // nanoseconds would overflow).
  log.Clear();
  for (double frame : {1e10, 1e300}) {
    const double before = engine.Time();
    engine.Step(frame);
    EXPECT_DOUBLE_EQ(engine.Time() - before, Engine::kMaxFrameSeconds) << frame;
    EXPECT_DOUBLE_EQ(engine.FrameDuration(), Engine::kMaxFrameSeconds) << frame;
  }
  EXPECT_EQ(log.Count("is shortened to 3600 s", LogLevel::Warning), 2u);
  EXPECT_TRUE(log.Contains("a frame of 1e+300 s"));
}

TEST(CoreLifecycle, TimeInsideFixedStepsIsTheStepTime) {
  Engine engine;
  std::vector<double> fixedTimes;
  std::vector<double> fixedDurations;
  double updateTime = -1.0;
  Hook* hook = engine.CreateObject("o")->AddComponent<Hook>();
  hook->onFixedUpdate = [&] {
    fixedTimes.push_back(Time::EngineTime());
    fixedDurations.push_back(Time::FrameDuration());
  };
  hook->onUpdate = [&] { updateTime = Time::EngineTime(); };
  engine.Step(0.05);
  ASSERT_EQ(fixedTimes.size(), 2u);
  EXPECT_DOUBLE_EQ(fixedTimes[0], 0.02);
  EXPECT_DOUBLE_EQ(fixedTimes[1], 0.04);
  EXPECT_DOUBLE_EQ(fixedDurations[0], 0.02);
  EXPECT_DOUBLE_EQ(updateTime, 0.05);
  EXPECT_DOUBLE_EQ(Time::FrameDuration(), 0.05);
  EXPECT_EQ(Time::FrameCount(), 1);
  engine.Step(-1.0);  // a negative duration does not turn the clock back
  EXPECT_DOUBLE_EQ(engine.Time(), 0.05);
}

TEST(CoreLifecycle, InactiveAndDisabledComponentsAreNotCalled) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* parent = engine.CreateObject("parent");
  parent->SetActive(false);
  SceneObject* child = engine.CreateObject("child", parent);
  child->AddComponent<Recorder>(&j, "C");
  Recorder* d = engine.CreateObject("d")->AddComponent<Recorder>(&j, "D");
  d->SetEnabled(false);
  engine.Step(0.01);
  EXPECT_EQ(j.lines, (Lines{"D.Awake"}));  // awake on add even when disabled, no Start while disabled

  j.Clear();
  parent->SetActive(true);  // first activation awakes what lies below
  d->SetEnabled(true);
  EXPECT_EQ(j.lines, (Lines{"C.Awake"}));
  engine.Step(0.005);
  EXPECT_EQ(j.lines, (Lines{"C.Awake", "C.Start", "D.Start", "C.Update", "D.Update", "C.LateUpdate", "D.LateUpdate",
                            "C.OnOverlay", "D.OnOverlay"}));
}

TEST(CoreLifecycle, ComponentAddedDuringFrameStartsNextFrame) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* o = engine.CreateObject("o");
  Hook* hook = o->AddComponent<Hook>();
  hook->onUpdate = [&] {
    o->AddComponent<Recorder>(&j, "N");
    hook->onUpdate = nullptr;
  };
  engine.Step(0.01);
  EXPECT_EQ(j.lines, (Lines{"N.Awake"}));
  j.Clear();
  engine.Step(0.01);
  EXPECT_EQ(j.lines, (Lines{"N.Start", "N.FixedUpdate", "N.Update", "N.LateUpdate", "N.OnOverlay"}));
}

TEST(CoreLifecycle, DestroyIsDeferredToTheEndOfTheFrame) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* victim = engine.CreateObject("victim");
  victim->AddComponent<Recorder>(&j, "V");
  engine.CreateObject("kid", victim)->AddComponent<Recorder>(&j, "K");
  SceneObject* killer = engine.CreateObject("killer");
  Hook* hook = killer->AddComponent<Hook>();
  bool stillAliveInLateUpdate = false;
  hook->onUpdate = [&] { Destroy(victim); };
  j.Clear();
  hook->onLateUpdate = [&] {
    // Gone for lookups and callbacks, but not freed yet.
    stillAliveInLateUpdate = !j.Has("V.freed") && victim->Name() == "victim" && victim->IsDestroyed() &&
                             engine.Find("victim") == nullptr && engine.FindObjectOfType<Recorder>() == nullptr;
  };
  engine.Step(0.0);
  EXPECT_TRUE(stillAliveInLateUpdate);
  // The victim came before the killer, so it ran its Update; its LateUpdate did not run.
  EXPECT_EQ(j.lines, (Lines{"V.Start", "K.Start", "V.Update", "K.Update", "V.OnDestroy", "K.OnDestroy", "V.freed",
                            "K.freed"}));
  EXPECT_EQ(engine.Roots().size(), 1u);
}

TEST(CoreLifecycle, DestroyingAComponentKeepsItsObject) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* o = engine.CreateObject("o");
  Recorder* r = o->AddComponent<Recorder>(&j, "R");
  Destroy(r);
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
  engine.Step(0.0);
  EXPECT_EQ(j.lines, (Lines{"R.Awake", "R.OnDestroy", "R.freed"}));
  EXPECT_EQ(o->ComponentCount(), 0);
  EXPECT_EQ(engine.Find("o"), o);
}

TEST(CoreLifecycle, FailingCallbackIsLoggedAndOthersStillRun) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  ScopedLogCapture log;
  engine.CreateObject("bad")->AddComponent<Hook>()->onUpdate = [] { throw std::runtime_error("boom"); };
  engine.CreateObject("good")->AddComponent<Recorder>(&j, "G");
  engine.Step(0.0);
  EXPECT_TRUE(j.Has("G.Update"));
  EXPECT_TRUE(log.Contains("Update of bad failed: boom", LogLevel::Error));
}

TEST(CoreLifecycle, EngineEndDestroysEverything) {
  Journal j;
  {
    Engine engine;
    engine.CreateObject("a")->AddComponent<Recorder>(&j, "A");
    EXPECT_EQ(Engine::Current(), &engine);
  }
  EXPECT_EQ(j.lines, (Lines{"A.Awake", "A.OnDestroy", "A.freed"}));
  EXPECT_EQ(Engine::Current(), nullptr);
}

}  // namespace
}  // namespace orvane
