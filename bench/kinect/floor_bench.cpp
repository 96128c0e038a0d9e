// The floor detector's four programs on one 640 x 576 depth frame, against a plain least-squares
// plane fit of the same frame's points (the limit: one pass of sums and a solve). Both run
// alternately in every iteration; counters ours_ms, lsq_ms and ratio (ours / plain fit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/graphics/ThreadPool.h"
#include "kinect/floor/KinectFloorDetector.h"
#include "kinect/sensors/FrameSlot.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/shaders/FloorDetectionKernels.h"

namespace {

using namespace orvane;

// Times the floor detector against a single least-squares fit on a synthetic room. One ray per
// pixel is intersected with a floor and a wall to give depths in millimetres, and both contenders
// get the same rays and depths. The detector is first given its image size, ray table and up
// vector; each iteration then fills the frame slot and calls update, kernels and read-back in that
// order.
constexpr int kW = 640, kH = 576;

std::vector<Vector3> Rays() {
  std::vector<Vector3> rays(kW * kH);
  // Rows follow one another, and z stays 1, so a ray times the depth in metres is the 3D point.
  // Pixel (320, 288) looks along (0, 0, 1).
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) rays[y * kW + x] = Vector3((x - kW / 2) / 504.0f, (y - kH / 2) / 504.0f, 1.0f);
  return rays;
}

// A floor 1 m below a sensor tilted 10 degrees down, and a wall 3 m ahead.
std::vector<uint16_t> Room(const std::vector<Vector3>& rays, const Vector3& up) {
  // Perpendicular to up, since up.y * up.z - up.z * up.y is 0; it points horizontally at the wall.
  const Vector3 forward(0.0f, up.z, -up.y);
  std::vector<uint16_t> depth(rays.size(), 0);
  for (std::size_t i = 0; i < rays.size(); ++i) {
    float t = 1e9f;
    const float du = Vector3::Dot(up, rays[i]);
    // The floor is the plane where Dot(up, p) is -1, reached only by rays that run against up. For
    // the centre ray du is about -0.174, giving 5.76 m, but the wall at 3 / 0.985 is nearer, so
    // 3046 mm is stored.
    if (du < 0.0f) t = std::min(t, -1.0f / du);
    const float df = Vector3::Dot(forward, rays[i]);
    if (df > 0.0f) t = std::min(t, 3.0f / df);
    // Rays that hit nothing within 9 m keep 0, which PlainFit skips as no reading; the bound also
    // keeps the millimetres inside 16 bits.
    if (t < 9.0f) depth[i] = static_cast<uint16_t>(std::lround(t * 1000.0f));
  }
  return depth;
}

FloorShaders::PlaneFit PlainFit(const std::vector<Vector3>& rays, const std::vector<uint16_t>& depth) {
  double sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < depth.size(); ++i) {
    if (!depth[i]) continue;
    const float m = depth[i] * 0.001f;
    const double x = rays[i].x * m, y = rays[i].y * m, z = rays[i].z * m;
    sx += x, sy += y, sz += z, sxx += x * x, sxy += x * y, sxz += x * z, syy += y * y, syz += y * z, szz += z * z;
    ++n;
  }
  return FloorShaders::FitPlane(sx, sy, sz, sxx, sxy, sxz, syy, syz, szz, n);
}

void BM_FloorDetectorKernels(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto rays = Rays();
  const float a = 10.0f * 3.14159265f / 180.0f;
  const Vector3 up(0.0f, -std::cos(a), -std::sin(a));
  // Declared before the detector, which receives its address, so it is destroyed after it.
  KinectInterop::SensorData record;
  record.depthImageWidth = kW;
  record.depthImageHeight = kH;
  KinectFloorDetector detector;
  detector.InitFloorDetector(nullptr, &record, 10000);
  detector.SetDepthSpaceTable(rays);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  detector.UpdateImuUpVector(up, identity);
  FrameSlot<std::vector<uint16_t>> slot;
  const auto room = Room(rays, up);
  uint64_t time = 0;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    slot.With([&](std::vector<uint16_t>& f, uint64_t& t) {
      f = room;
      t = ++time;
    });
    // The clock starts after the frame copy, so ours_ms leaves the copy out, although the
    // benchmark's own time includes it.
    const auto t0 = Clock::now();
    detector.UpdateFloorDetector(slot, 0.0f, 10.0f);
    detector.RunKernels();
    detector.ReadBackPlane(10.0 + time, 0.02);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(PlainFit(rays, room));
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1e3 / n;
  state.counters["lsq_ms"] = peer * 1e3 / n;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0.0;
  state.counters["height_m"] = detector.GetSensorPosition().y;
  state.counters["cores"] = ThreadPool::UsableCores();
}
BENCHMARK(BM_FloorDetectorKernels)->Unit(benchmark::kMillisecond);

}  // namespace
