// One frame of avatar controller + avatar scaler for 6 garments (the three built-in garments,
// imported twice each), each following its own tracked user: the bone rotations, the root move and the continuous rescaling
// (the manager's own frame tick is not timed). Argument: 0 the components' defaults, 1 with
// finger orientations, muscle limits, grounding and arm and leg scaling on.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "components/AvatarFitting.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/rig/StandardSkeleton.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "platform/model/ModelImporter.h"

namespace orvane {
namespace {

using namespace KinectInterop;

// Drops all log lines, so that writing them does not become part of the measured time.
class NullSink : public LogSink {
 public:
  void Write(LogLevel, std::string_view) override {}
};

constexpr int kGarments = 6;

// Builds one body per garment, 0.6 m apart from x = -1.5 to 1.5, with ids 100 to 105. The ids must
// not be 0, which the benchmark below takes to mean that no user is bound.
std::vector<BodyData> SixBodies() {
  std::vector<BodyData> bodies;
  for (int i = 0; i < kGarments; ++i) {
    BodyData body(kJointCount);
    body.liTrackingID = 100 + i;
    body.bIsTracked = true;
    const Vector3 pos(-1.5f + 0.6f * i, 1.0f, 2.5f);
    body.position = body.kinectPos = pos;
    for (auto& j : body.joint) {
      // Offsets and angles grow with the joint number, so that joints do not share one pose: joint
      // 10 lies at (-0.1, -0.2, 0.1) from the body and is turned by (30, 50, 70) degrees. The
      // mirrored rotation negates the y and z angles.
      const float k = static_cast<float>(j.jointType);
      j.trackingState = TrackingState::Tracked;
      j.kinectPos = j.position = pos + Vector3(0.02f * k - 0.3f, 0.03f * k - 0.5f, 0.01f * k);
      j.normalRotation = Quaternion::Euler(3.0f * k, 5.0f * k, 7.0f * k);
      j.mirroredRotation = Quaternion::Euler(3.0f * k, -5.0f * k, -7.0f * k);
    }
    bodies.push_back(body);
  }
  return bodies;
}

void BM_ControllerAndScalerSixGarments(benchmark::State& state) {
  NullSink sink;
  // The inner block ends before the old sink is put back, so the engine is torn down while
  // messages are still dropped, and the log never points at a sink that is gone.
  LogSink* previous = Log::SetSink(&sink);
  {
    Engine engine;
    engine.MakeCurrent();
    SceneObject* root = engine.CreateObject("KinectController");
    // Kept inactive until pollFramesInThread is set, so that the manager is not activated with
    // frame polling on a thread of its own.
    root->SetActive(false);
    auto* sensor = root->AddComponent<ScriptedBodyInterface>();
    auto* manager = root->AddComponent<KinectManager>();
    manager->pollFramesInThread = false;
    root->SetActive(true);

    const bool all = state.range(0) != 0;
    std::vector<AvatarFitting> garments;
    for (int i = 0; i < kGarments; ++i) {
      AvatarControllerSettings c;
      AvatarScalerSettings s;
      // Controller and scaler get the same index, so both parts of a garment follow the same user.
      c.playerIndex = s.playerIndex = i;
      c.mirroredMovement = s.mirroredAvatar = true;
      if (all) {
        c.fingerOrientations = c.applyMuscleLimits = c.groundedFeet = true;
        s.armScaleFactor = s.legScaleFactor = 1.0f;
      }
      // Cycles through the three models: garments 0 and 3 both load Clothing/0000/model.
      const std::string name = "Clothing/000" + std::to_string(i % 3) + "/model";
      const auto bytes = Resources::LoadBytes(name);
      std::string error;
      SceneObject* model = bytes ? ImportModel(engine, *bytes, ".fbx", {}, nullptr, error) : nullptr;
      if (!model) {
        state.SkipWithError(("cannot import " + name + ": " + error).c_str());
        break;
      }
      model->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));
      garments.push_back(FitAvatar(*model, StandardRigDefinition(), c, s));
      if (!garments.back().rig->IsHuman()) state.SkipWithError("garment without a humanoid rig");
    }
    // The frame has to be published before the step, which is what binds the users that the next
    // check counts.
    sensor->PublishBodyFrame(SixBodies(), 1);
    engine.Step(1.0 / 30.0);  // users bound, models measured and scaled once
    if (manager->GetUsersCount() != kGarments) state.SkipWithError("expected 6 users");

    for (auto _ : state) {
      if (garments.size() != kGarments) break;
      for (const AvatarFitting& g : garments) {
        g.controller->Update();
        g.scaler->Update();
      }
    }
    // Checked after the loop to keep it out of the timing; a garment without a user voids the
    // result.
    for (const AvatarFitting& g : garments) {
      if (g.controller->GetPlayerId() == 0 || g.scaler->GetCurrentUserId() == 0) state.SkipWithError("unbound garment");
    }
    // One item is one garment in one frame, so the reported rate is six times the frame rate.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGarments);
    manager->StopDepthSensors();
  }
  Log::SetSink(previous);
}
BENCHMARK(BM_ControllerAndScalerSixGarments)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane
