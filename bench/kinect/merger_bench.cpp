// Merging the bodies of two sensors that both see the same 6 people, per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kinect/KinectUserBodyMerger.h"

namespace orvane {
namespace {

using namespace KinectInterop;

// Two sensor records holding the same six people are built once, and one merger is then run over
// them repeatedly. Tracking ids are 10 to 15 for the first sensor and 20 to 25 for the second, so
// people can't be matched by id.
void BM_MergeTwoSensorsSixPeople(benchmark::State& state) {
  std::vector<std::unique_ptr<SensorData>> records;
  for (int s = 0; s < 2; ++s) {
    auto record = std::make_unique<SensorData>();
    for (int i = 0; i < 6; ++i) {
      BodyData body(kJointCount);
      body.liTrackingID = 10 * (s + 1) + i;
      body.bIsTracked = true;
      // One person differs by 0.05 m between sensors while neighbours stand 0.6 m apart, which
      // keeps the pairs distinct.
      const Vector3 pos(-1.5f + 0.6f * i + 0.05f * s, 0.0f, 2.5f);
      for (auto& j : body.joint) {
        j.trackingState = TrackingState::Tracked;
        j.kinectPos = j.position = pos + Vector3(0.0f, 0.03f * static_cast<float>(j.jointType), 0.0f);
        j.normalRotation = Quaternion::AngleAxis(5.0f * s, Vector3::up);
      }
      record->alTrackedBodies.push_back(body);
    }
    record->trackedBodiesCount = 6;
    record->lastBodyFrameTime = 1;
    records.push_back(std::move(record));
  }
  KinectUserBodyMerger merger(records);
  uint64_t time = 0;
  for (auto _ : state) {
    std::vector<BodyData> merged = merger.MergeUserBodies(time);
    benchmark::DoNotOptimize(merged.data());
    // Twelve input bodies must come out as six.
    if (merged.size() != 6) state.SkipWithError("expected 6 merged bodies");
  }
}
BENCHMARK(BM_MergeTwoSensorsSixPeople);

}  // namespace
}  // namespace orvane
