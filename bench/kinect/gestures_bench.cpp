// Per-frame cost of the gesture detector and the bone constraints for a full booth.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "engine/TextLabel.h"
#include "kinect/BodyData.h"
#include "kinect/BoneOrientationConstraints.h"
#include "kinect/gestures/KinectGestureManager.h"

using namespace orvane;
using namespace orvane::KinectInterop;

namespace {

// Drives the gesture detector and the bone constraints with synthetic users. The gesture run
// registers its gestures once, then updates the users one by one from computed joint positions,
// with a listener counting the callbacks. The user source and the manager each hold a frame
// number, and the loop advances both together so that motion and detector time stay in step. The
// constraint run needs no clock and works on copies of fixed bodies.
constexpr int kUsers = 6;

// Six users whose hands and knees move a little every frame.
class MovingUsers : public KinectGestureManager::BodySource {
 public:
  int frame = 0;
  bool IsJointTracked(uint64_t, KinectInterop::JointIndex) const override { return true; }
  Vector3 GetJointPosition(uint64_t userId, KinectInterop::JointIndex jointIndex) const override {
    const int joint = jointIndex.value;
    const float t = static_cast<float>(frame) / 30.0f;
    // Joints fall into seven columns 0.1 m apart and users stand 0.8 m apart: joint 10 of user 2
    // has 10 % 7 = 3, so x is 0 + 1.6 before the sway is added.
    const float x = (static_cast<float>(joint % 7) - 3.0f) * 0.1f + static_cast<float>(userId) * 0.8f;
    const float y = 0.1f + static_cast<float>(joint) * 0.05f + 0.2f * std::sin(t * 3.0f + static_cast<float>(joint));
    return {x + 0.1f * std::cos(t * 2.0f), y, 2.0f + 0.1f * std::sin(t)};
  }
  // Ids start at 1 and indices at 0, so user 6 has index 5.
  int GetUserIndexById(uint64_t userId) const override { return static_cast<int>(userId) - 1; }
  uint64_t GetPrimaryUserID() const override { return 1; }
};

// A detector on a frame clock of 30 frames per second. Without it the pause after a completion
// would last 0.7 s of the benchmark's own run time and most frames would evaluate nothing.
class FrameClockedGestureManager : public KinectGestureManager {
 public:
  int frame = 0;

 protected:
  float RealTimeNow() const override { return static_cast<float>(frame) / 30.0f; }
};

// Counts progress, completion and cancellation callbacks; users detected or lost are left out. The
// comma expressions raise the count and then return true.
class CountingListener : public GestureListenerInterface {
 public:
  int calls = 0;
  void UserDetected(uint64_t, int) override {}
  void UserLost(uint64_t, int) override {}
  void GestureInProgress(uint64_t, int, GestureType, float, int, const Vector3&) override { ++calls; }
  bool GestureCompleted(uint64_t, int, GestureType, int, const Vector3&) override { return ++calls, true; }
  bool GestureCancelled(uint64_t, int, GestureType, int) override { return ++calls, true; }
};

// Argument 1: a label shows the primary user's status report, made every frame; 0: nobody shows
// it, so its text is never made.
void BM_GestureUpdate6Users30Gestures(benchmark::State& state) {
  FrameClockedGestureManager manager;
  TextLabel label;
  if (state.range(0)) manager.gestureDebugText = &label;
  manager.minTimeBetweenGestures = 0.0f;  // every gesture of every user is evaluated every frame
  CountingListener listener;
  manager.gestureListeners.push_back(&listener);
  MovingUsers users;
  for (uint64_t id = 1; id <= kUsers; ++id) {
    for (int g = 1; g <= 30; ++g) manager.DetectGesture(id, static_cast<GestureType>(g));
  }
  for (auto _ : state) {
    for (uint64_t id = 1; id <= kUsers; ++id) manager.UpdateUserGestures(id, users);
    ++users.frame;
    ++manager.frame;
  }
  benchmark::DoNotOptimize(listener.calls);
  state.counters["listener_calls_per_frame"] =
      benchmark::Counter(static_cast<double>(listener.calls), benchmark::Counter::kAvgIterations);
  state.SetLabel(state.range(0) ? "per frame, status report shown" : "per frame, status report not shown");
}
BENCHMARK(BM_GestureUpdate6Users30Gestures)->ArgName("shown")->Arg(0)->Arg(1);

void BM_Constrain6Bodies(benchmark::State& state) {
  BoneOrientationConstraints constraints;
  constraints.AddDefaultConstraints();
  std::array<BodyData, kUsers> source;
  for (int b = 0; b < kUsers; ++b) {
    source[b].bIsTracked = true;
    for (int j = 0; j < kJointCount; ++j) {
      JointData& joint = source[b].joint[j];
      joint.trackingState = TrackingState::Tracked;
      // The angles differ by joint and, through b, by body: joint 3 of body 2 gets 32, 75 and 149
      // degrees.
      joint.normalRotation = Quaternion::Euler(10.0f * j + b, 25.0f * j, 170.0f - 7.0f * j);
    }
  }
  std::array<BodyData, kUsers> bodies = source;
  for (auto _ : state) {
    for (int b = 0; b < kUsers; ++b) {
      // Restores the original rotations first; without this, later iterations would constrain
      // bodies that had already been constrained.
      source[b].CopyTo(bodies[b]);
      constraints.Constrain(bodies[b]);
    }
    benchmark::DoNotOptimize(bodies[0].joint[1].normalRotation);
  }
  state.SetLabel("per frame, including a body copy each");
}
BENCHMARK(BM_Constrain6Bodies);

}  // namespace
