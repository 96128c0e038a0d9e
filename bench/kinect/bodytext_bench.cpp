// Writing and reading one body-frame line of 6 tracked bodies.
#include <benchmark/benchmark.h>

#include <vector>

#include "kinect/KinectInterop.h"

namespace {

using namespace orvane;
using namespace orvane::KinectInterop;

// Six synthetic bodies are written as one body-frame line, and such a line is parsed back into
// bodies. Both benchmarks start from the same builder and the same scale, so the text being read
// is what the writer produces for these bodies. The write loop includes building and freeing the
// string, while the read loop parses one line made before timing starts.
std::vector<BodyData> SixTrackedBodies() {
  std::vector<BodyData> bodies(6, BodyData(kJointCount));
  for (size_t i = 0; i < bodies.size(); ++i) {
    BodyData& b = bodies[i];
    b.bIsTracked = true;
    b.liTrackingID = 1000 + i;
    for (int j = 0; j < kJointCount; ++j) {
      JointData& jd = b.joint[static_cast<size_t>(j)];
      // Joints 4, 9, 14 and so on are inferred and the rest tracked, so the line carries both
      // states.
      jd.trackingState = j % 5 == 4 ? TrackingState::Inferred : TrackingState::Tracked;
      jd.kinectPos = {0.3f * static_cast<float>(i) - 0.8f + 0.01f * j, -0.6f + 0.05f * j, 2.0f + 0.003f * j};
      jd.normalRotation = Quaternion::Euler(3.0f * j, 10.0f * static_cast<float>(i) + j, -2.0f * j);
    }
  }
  return bodies;
}

void BM_WriteBodyFrameLine(benchmark::State& state) {
  const std::vector<BodyData> bodies = SixTrackedBodies();
  const Vector3 scale(-1, -1, 1);
  float engineTime = 0;
  for (auto _ : state) {
    std::string line = GetBodyFrameAsCsv(bodies, 6, 123456789, scale, engineTime, ';');
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_WriteBodyFrameLine);

void BM_ReadBodyFrameLine(benchmark::State& state) {
  float engineTime = 0;
  const std::string line = GetBodyFrameAsCsv(SixTrackedBodies(), 6, 123456789, Vector3(-1, -1, 1), engineTime, ';');
  const Matrix4x4 sensorToWorld = Matrix4x4::TRS({0, 1, 0}, Quaternion::Euler(6, 0, 0), Vector3::one);
  // Kept outside the loop, so from the second iteration on the parser is handed the vector it
  // filled before.
  std::vector<BodyData> bodies;
  uint64_t time = 0;
  for (auto _ : state) {
    int count = SetBodyFrameFromCsv(line, ";", bodies, sensorToWorld, false, time);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(bodies.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ReadBodyFrameLine);

}  // namespace
