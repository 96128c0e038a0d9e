// Background removal at 1920 x 1080: each mask filter on one thread beside OpenCV's own function on
// the same 8-bit image (counters ours_ms, opencv_ms, ratio = ours / OpenCV, same = 1 when the
// outputs are equal), and the manager's whole chain for one frame as the booth runs it (chain_ms,
// cores: the threads the pool ran it on). bench/kinect/foreground_passes_run runs the filters on
// one core and the chain on two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/bgremoval/BackgroundRemovalManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/shaders/ForegroundKernels.h"

#ifdef ORVANE_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A visitor-like mask: a body of ellipses and limbs with speckle holes and lone specks, as the
// colour-camera body index gives it.
std::vector<uint8_t> SilhouetteMask() {
  std::vector<uint8_t> m(static_cast<size_t>(kWidth) * kHeight, 0);
  const auto ellipse = [&](float cx, float cy, float rx, float ry) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const float dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0f) m[static_cast<size_t>(y) * kWidth + x] = 255;
      }
  };
  ellipse(960, 180, 60, 75);    // head
  ellipse(960, 480, 150, 240);  // body
  ellipse(760, 420, 230, 35);   // arms
  ellipse(1160, 420, 230, 35);
  ellipse(900, 850, 45, 230);  // legs
  ellipse(1020, 850, 45, 230);
  uint32_t s = 12345;
  for (size_t i = 0; i < m.size(); ++i) {
    s = s * 1664525u + 1013904223u;
    if ((s >> 24) < 3) m[i] ^= 255;  // about 1 % of pixels flipped
  }
  return m;
}

#ifdef ORVANE_BENCH_OPENCV
using RowsFn = void (*)(KinectShaders::MaskPlane, uint8_t*, int, int);

template <class Peer>
void SideBySide(benchmark::State& state, RowsFn ours, const Peer& peer, bool compare = true) {
  cv::setNumThreads(1);
  const std::vector<uint8_t> mask = SilhouetteMask();
  const cv::Mat src(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(mask.data()));
  std::vector<uint8_t> out(mask.size());
  cv::Mat peerOut(kHeight, kWidth, CV_8UC1);
  const KinectShaders::MaskPlane plane{mask.data(), kWidth, kHeight};
  double oursS = 0.0, peerS = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    peer(src, peerOut);
    const auto t1 = Clock::now();
    ours(plane, out.data(), 0, kHeight);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.data());
    peerS += std::chrono::duration<double>(t1 - t0).count();
    oursS += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursS * 1e3 / n;
  state.counters["opencv_ms"] = peerS * 1e3 / n;
  state.counters["ratio"] = peerS > 0.0 ? oursS / peerS : 0.0;
  if (compare) state.counters["same"] = std::memcmp(out.data(), peerOut.data, out.size()) == 0;
}

const cv::Mat kWindow = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});

void BM_PeerForegroundErode(benchmark::State& state) {
  SideBySide(state, KinectShaders::ErodeRows, [](const cv::Mat& s, cv::Mat& d) { cv::erode(s, d, kWindow); });
}
void BM_PeerForegroundDilate(benchmark::State& state) {
  SideBySide(state, KinectShaders::DilateRows, [](const cv::Mat& s, cv::Mat& d) { cv::dilate(s, d, kWindow); });
}
void BM_PeerForegroundMedian(benchmark::State& state) {
  SideBySide(state, KinectShaders::MedianRows, [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 3); });
}
// Our blur is the 3 x 3 binomial; OpenCV's blur is the 3 x 3 box (other weights, so no `same`).
void BM_PeerForegroundBlur(benchmark::State& state) {
  SideBySide(
      state, KinectShaders::BlurRows, [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, {3, 3}); }, false);
}
// The same weights as ours: OpenCV's 3 x 3 Gaussian with edge pixels repeated.
void BM_PeerForegroundGaussianBlur(benchmark::State& state) {
  SideBySide(state, KinectShaders::BlurRows,
             [](const cv::Mat& s, cv::Mat& d) { cv::GaussianBlur(s, d, {3, 3}, 0, 0, cv::BORDER_REPLICATE); });
}
BENCHMARK(BM_PeerForegroundErode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerForegroundDilate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerForegroundMedian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerForegroundBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerForegroundGaussianBlur)->Unit(benchmark::kMillisecond);
#endif

// The manager's chain for one new colour-camera body-index frame at 1920 x 1080 (the stand-in
// sensor's colour size), with the booth's settings: mask, median, closing, contour, blur and
// the foreground picture.
void BM_ForegroundChain(benchmark::State& state) {
  const int savedLevel = KinectInterop::graphicsShaderLevel;
  KinectInterop::graphicsShaderLevel = GraphicsDevice::ComputeShaderLevel;
  {
    Engine engine;
    engine.MakeCurrent();
    SceneObject* root = engine.CreateObject("KinectController");
    root->SetActive(false);
    root->AddComponent<DummyK4AInterface>();
    KinectManager* manager = root->AddComponent<KinectManager>();
    manager->pollFramesInThread = false;
    root->SetActive(true);
    KinectInterop::SensorData* sd = manager->GetSensorData(0);
    sd->colorImageTexture = std::make_shared<Texture2D>(kWidth, kHeight, TextureFormat::BGRA32);
    SceneObject* object = engine.CreateObject("Removal");
    object->SetActive(false);
    auto* removal = object->AddComponent<BackgroundRemovalManager>();
    ConfigureBoothRemoval(*removal);
    object->SetActive(true);
    engine.Step(0.0);
    if (!removal->IsBackgroundRemovalInited() || !sd->colorBodyIndexBuffer) {
      state.SkipWithError("background removal did not start");
    } else {
      // Body 0 where the silhouette is, none elsewhere.
      std::vector<uint8_t> map = SilhouetteMask();
      for (uint8_t& v : map) v = v ? 0 : 255;
      KinectInterop::SetComputeBufferData(sd->colorBodyIndexBuffer.get(), map);
      double seconds = 0.0;
      for (auto _ : state) {
        ++sd->lastColorBodyIndexBufferTime;
        const auto t0 = Clock::now();
        removal->UpdateBackgroundRemoval(sd);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      }
      state.counters["chain_ms"] = seconds * 1e3 / static_cast<double>(state.iterations());
      state.counters["cores"] = ThreadPool::UsableCores();
      state.counters["frames"] = static_cast<double>(removal->GetProcessedFrameCount());
    }
    manager->StopDepthSensors();
  }
  KinectInterop::graphicsShaderLevel = savedLevel;
}
BENCHMARK(BM_ForegroundChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane
