// One tracking-manager frame tick with 6 tracked users from one sensor: the hand-off of a new
// body frame, its copy into the manager, distance filtering and the user bookkeeping.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"

namespace orvane {
namespace {

using namespace KinectInterop;

// Publishes the same six bodies with a new frame time and steps the engine once per iteration, so
// a scripted sensor feeds the tracking manager through the normal engine tick. Log output is
// discarded by this sink during the run, and the earlier sink is put back afterwards.
class NullSink : public LogSink {
 public:
  void Write(LogLevel, std::string_view) override {}
};

std::vector<BodyData> SixBodies() {
  std::vector<BodyData> bodies;
  for (int i = 0; i < 6; ++i) {
    BodyData body(kJointCount);
    body.liTrackingID = 100 + i;
    body.bIsTracked = true;
    const Vector3 pos(-1.5f + 0.6f * i, 0.0f, 2.5f);
    body.position = body.kinectPos = pos;
    for (auto& j : body.joint) {
      j.trackingState = TrackingState::Tracked;
      j.kinectPos = j.position = pos + Vector3(0.0f, 0.03f * static_cast<float>(j.jointType), 0.0f);
    }
    bodies.push_back(body);
  }
  return bodies;
}

void BM_FrameTickSixUsers(benchmark::State& state) {
  NullSink sink;
  LogSink* previous = Log::SetSink(&sink);
  {
    // The inner scope destroys the engine before the sink is restored, so messages logged during
    // teardown are discarded too.
    Engine engine;
    engine.MakeCurrent();
    SceneObject* root = engine.CreateObject("KinectController");
    // Kept inactive until both components are added and the manager's settings are made.
    root->SetActive(false);
    auto* sensor = root->AddComponent<ScriptedBodyInterface>();
    auto* manager = root->AddComponent<KinectManager>();
    manager->pollFramesInThread = false;
    manager->userDetectionOrder = static_cast<UserDetectionOrder>(state.range(0));
    root->SetActive(true);

    const std::vector<BodyData> bodies = SixBodies();
    uint64_t frameTime = 0;
    for (auto _ : state) {
      // The frame time rises on every tick, marking the unchanged bodies as a new frame.
      sensor->PublishBodyFrame(bodies, ++frameTime);
      engine.Step(1.0 / 30.0);
    }
    if (manager->GetUsersCount() != 6) state.SkipWithError("expected 6 users");
    manager->StopDepthSensors();
  }
  Log::SetSink(previous);
}
// Each argument is cast to a user detection order, giving one run per value.
BENCHMARK(BM_FrameTickSixUsers)->Arg(0)->Arg(1)->Arg(2)->ArgName("order");

}  // namespace
}  // namespace orvane
