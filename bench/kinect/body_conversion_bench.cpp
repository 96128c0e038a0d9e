// One body tracker frame of 6 bodies converted into body records (joints, hand states, special
// joints, directions and rotations), entries reused from frame to frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "kinect/sensors/BodyTrackingConversion.h"

namespace {

using namespace orvane;
using namespace orvane::BodyTracking;

void BM_ConvertSixBodies(benchmark::State& state) {
  std::vector<SdkBody> frame(6);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i].id = static_cast<uint32_t>(i + 1);
    for (int k = 0; k < kSdkJointCount; ++k) {
      SdkJoint& j = frame[i].skeleton[k];
      j.position[0] = 300.0f * i - 800.0f + 10.0f * k;
      j.position[1] = -600.0f + 50.0f * k;
      j.position[2] = 2000.0f + 3.0f * k;
      j.orientation[0] = 0.9f, j.orientation[1] = 0.1f * (k % 4), j.orientation[2] = 0.2f, j.orientation[3] = 0.1f;
      j.confidence = k % 7 == 3 ? 1 : 2;
    }
  }
  FrameConstants constants;
  constants.spaceScale = Vector3(-1, -1, 1);
  constants.sensorToWorld = Matrix4x4::TRS(Vector3(0, 1, 0), Quaternion::Euler(10, 0, 0), Vector3::one);
  std::vector<KinectInterop::BodyData> bodies;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertBodies(frame, constants, bodies));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertSixBodies);

}  // namespace
