// The image passes at 1920 x 1080 beside the same work done with OpenCV, timed alternately in one
// run: counters ours_ms, opencv_ms and ratio (ours / OpenCV) per pass; `same` is 1 when both
// produce the same output (for the space table, max_px is the largest difference in pixels).
// OpenCV runs on one thread; run the binary on one core (e.g. taskset -c 2) to compare one core
// with one core; `cores` says how many the pool used.
#ifdef ORVANE_BENCH_OPENCV
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/shaders/SensorImageKernels.h"
#include "mapping_passes_frame.h"

namespace orvane {
namespace {

using bench::Device;
using bench::Frame;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMinDepth = 500;
constexpr int kMaxDepth = 10000;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs ours and the peer alternately in every iteration and reports both and their ratio.
template <class Ours, class Peer>
void SideBySide(benchmark::State& state, const Ours& ours, const Peer& peer) {
  cv::setNumThreads(1);
  double oursS = 0.0;
  double peerS = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    peer();
    const auto t1 = Clock::now();
    ours();
    const auto t2 = Clock::now();
    peerS += Seconds(t0, t1);
    oursS += Seconds(t1, t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursS * 1e3 / n;
  state.counters["opencv_ms"] = peerS * 1e3 / n;
  state.counters["ratio"] = peerS > 0.0 ? oursS / peerS : 0.0;
  state.counters["cores"] = ThreadPool::UsableCores();
}

// The material of an image program over the frame: size, depth range, histogram and maps.
Material FrameMaterial(std::string_view program, Frame& frame) {
  Material m{std::string(program)};
  m.SetInt("_TexResX", frame.w);
  m.SetInt("_TexResY", frame.h);
  m.SetInt("_MinDepth", kMinDepth);
  m.SetInt("_MaxDepth", kMaxDepth);
  m.SetInt("_TotalPoints", frame.total);
  m.SetBuffer("_DepthMap", &frame.depth);
  m.SetBuffer("_HistMap", &frame.hist);
  m.SetBuffer("_BodyIndexMap", &frame.bodies);
  return m;
}

// One run of each outside the timing, `same` when both wrote the same bytes, then both timed.
template <class Ours, class Peer>
void CompareAndTime(benchmark::State& state, const Ours& ours, const Peer& peer, const Texture& target,
                    const void* peerBytes) {
  ours();
  peer();
  state.counters["same"] = std::memcmp(target.RawData().data(), peerBytes, target.ByteSize()) == 0;
  SideBySide(state, ours, peer);
}

// Point-cloud vertices into a half-float image: ours through the compute program, the peer a
// fused loop over OpenCV rows with OpenCV's half conversion.
void BM_PeerPointCloudVertexPass(benchmark::State& state) {
  Frame frame(kWidth, kHeight);
  auto shader = Device().LoadComputeShader(KinectShaders::kPointCloudVertexShader);
  const int kernel = shader->FindKernel(KinectShaders::kBakeVertexTexKernel);
  RenderTexture vertices(frame.w, frame.h, TextureFormat::RGBAHalf);
  const float scaleX = -1.0f;
  const float scaleY = -1.0f;
  shader->SetInts("PointCloudRes", {frame.w, frame.h});
  shader->SetFloats("SpaceScale", {scaleX, scaleY});
  shader->SetInt("MinDepth", kMinDepth);
  shader->SetInt("MaxDepth", kMaxDepth);
  shader->SetBuffer(kernel, "SpaceTable", &frame.space);
  shader->SetBuffer(kernel, "DepthMap", &frame.depth);
  shader->SetTexture(kernel, "PointCloudVertexTex", &vertices);

  const cv::Mat depth(frame.h, frame.w, CV_16UC1, frame.depths.data());
  const cv::Mat rays(frame.h, frame.w, CV_32FC3, frame.rays.data());
  cv::Mat out(frame.h, frame.w, CV_16FC4);
  cv::Mat row(1, frame.w, CV_32FC4);
  const auto ours = [&] { shader->Dispatch(kernel, (frame.w + 7) / 8, (frame.h + 7) / 8, 1); };
  const auto peer = [&] {
    for (int y = 0; y < frame.h; ++y) {
      const uint16_t* d = depth.ptr<uint16_t>(y);
      const cv::Vec3f* r = rays.ptr<cv::Vec3f>(y);
      cv::Vec4f* v = row.ptr<cv::Vec4f>(0);
      for (int x = 0; x < frame.w; ++x) {
        const int mm = d[x];
        if (mm != 0 && mm >= kMinDepth && mm <= kMaxDepth) {
          const float m = static_cast<float>(mm) * 0.001f;
          v[x] = cv::Vec4f(r[x][0] * m * scaleX, r[x][1] * m * scaleY, r[x][2] * m, 1.0f);
        } else {
          v[x] = cv::Vec4f(0.0f, 0.0f, 0.0f, 0.0f);
        }
      }
      cv::Mat target = out.row(y);
      row.convertTo(target, CV_16F);
    }
  };
  CompareAndTime(state, ours, peer, vertices, out.data);
}

// The depth image coloured through the cumulative histogram: ours through the image program, the
// peer a colour table per depth from the histogram and a fused lookup loop over OpenCV rows.
void BM_PeerDepthImagePass(benchmark::State& state) {
  Frame frame(kWidth, kHeight);
  Material m = FrameMaterial(KinectShaders::kDepthHistImageShader, frame);
  RenderTexture target(frame.w, frame.h);

  const cv::Mat depth(frame.h, frame.w, CV_16UC1, frame.depths.data());
  cv::Mat out(frame.h, frame.w, CV_8UC4);
  cv::Mat table(1, 10002, CV_8UC4);
  const auto toByte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const float* nearColor = KinectShaders::kDepthNearColor;
  const float* farColor = KinectShaders::kDepthFarColor;
  const auto ours = [&] { Device().Blit(nullptr, target, m); };
  const auto peer = [&] {
    cv::Vec4b* c = table.ptr<cv::Vec4b>(0);
    for (int d = 0; d < 10002; ++d) {
      const float share = d < 10001 && frame.total > 0
                              ? std::clamp(static_cast<float>(frame.cumulative[d]) / frame.total, 0.0f, 1.0f)
                              : 0.0f;
      const float t = 1.0f - share;
      c[d] = cv::Vec4b(toByte(farColor[0] + (nearColor[0] - farColor[0]) * t),
                       toByte(farColor[1] + (nearColor[1] - farColor[1]) * t),
                       toByte(farColor[2] + (nearColor[2] - farColor[2]) * t), 255);
    }
    for (int y = 0; y < frame.h; ++y) {
      const uint16_t* d = depth.ptr<uint16_t>(y);
      cv::Vec4b* o = out.ptr<cv::Vec4b>(y);
      for (int x = 0; x < frame.w; ++x) {
        const int mm = d[x];
        o[x] = mm != 0 && mm >= kMinDepth && mm <= kMaxDepth ? c[std::min(mm, 10001)] : cv::Vec4b(0, 0, 0, 0);
      }
    }
  };
  CompareAndTime(state, ours, peer, target, out.data);
}

// The raw depth image (normalised depth in every channel, alpha 1 in range) into a float image:
// ours through the image program, the peer a fused loop over OpenCV rows.
void BM_PeerDepthTexPass(benchmark::State& state) {
  Frame frame(kWidth, kHeight);
  Material m = FrameMaterial(KinectShaders::kDepthTexShader, frame);
  RenderTexture target(frame.w, frame.h, TextureFormat::RGBAFloat);

  const cv::Mat depth(frame.h, frame.w, CV_16UC1, frame.depths.data());
  cv::Mat out(frame.h, frame.w, CV_32FC4);
  const float inverse = 1.0f / static_cast<float>(kMaxDepth - kMinDepth);
  const auto ours = [&] { Device().Blit(nullptr, target, m); };
  const auto peer = [&] {
    for (int y = 0; y < frame.h; ++y) {
      const uint16_t* d = depth.ptr<uint16_t>(y);
      cv::Vec4f* o = out.ptr<cv::Vec4f>(y);
      for (int x = 0; x < frame.w; ++x) {
        const int mm = d[x];
        const float v = static_cast<float>(mm - kMinDepth) * inverse;
        o[x] = mm != 0 && mm >= kMinDepth && mm <= kMaxDepth ? cv::Vec4f(v, v, v, 1.0f) : cv::Vec4f(0, 0, 0, 0);
      }
    }
  };
  CompareAndTime(state, ours, peer, target, out.data);
}

// The infrared image (grey (value - min) / (max - min), opaque): ours through the image
// program, the peer OpenCV's scaled conversion to bytes and its grey to RGBA conversion.
// `max_diff` is the largest difference of a grey level (OpenCV rounds halves to even).
void BM_PeerInfraredImagePass(benchmark::State& state) {
  Frame frame(kWidth, kHeight);
  const float minValue = 0.0f;
  const float maxValue = 3000.0f;
  Material m = FrameMaterial(KinectShaders::kInfraredImageShader, frame);
  m.SetFloat("_MinValue", minValue);
  m.SetFloat("_MaxValue", maxValue);
  m.SetBuffer("_InfraredMap", &frame.depth);
  RenderTexture target(frame.w, frame.h);

  const cv::Mat ir(frame.h, frame.w, CV_16UC1, frame.depths.data());
  cv::Mat grey(frame.h, frame.w, CV_8UC1);
  cv::Mat out(frame.h, frame.w, CV_8UC4);
  const double scale = 255.0 / (maxValue - minValue);
  const auto ours = [&] { Device().Blit(nullptr, target, m); };
  const auto peer = [&] {
    ir.convertTo(grey, CV_8U, scale, -minValue * scale);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2RGBA);
  };
  ours();
  peer();
  int maxDiff = 0;
  const uint8_t* a = target.RawData().data();
  for (std::size_t i = 0; i < target.ByteSize(); ++i) maxDiff = std::max(maxDiff, std::abs(int{a[i]} - int{out.data[i]}));
  state.counters["max_diff"] = maxDiff;
  SideBySide(state, ours, peer);
}

// The user image (body colour shaded by depth through the body histogram): ours through the
// image program, the peer a shade per depth from the histogram and a fused loop over OpenCV rows.
void BM_PeerUserImagePass(benchmark::State& state) {
  Frame frame(kWidth, kHeight);
  std::vector<Color> colors(100);
  for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = Color(0.2f + 0.1f * (i % 6), 0.9f, 0.3f, 1.0f);
  Material m = FrameMaterial(KinectShaders::kUserHistImageShader, frame);
  m.SetColorArray("_BodyIndexColors", colors);
  RenderTexture target(frame.w, frame.h);

  const cv::Mat depth(frame.h, frame.w, CV_16UC1, frame.depths.data());
  const cv::Mat bodies(frame.h, frame.w, CV_8UC1, frame.bodyValues.data());
  cv::Mat out(frame.h, frame.w, CV_8UC4);
  std::vector<float> shades(10002);
  const auto toByte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const auto ours = [&] { Device().Blit(nullptr, target, m); };
  const auto peer = [&] {
    for (int d = 0; d < 10002; ++d) {
      const float share =
          d < 10001 && frame.total > 0 ? std::clamp(static_cast<float>(frame.cumulative[d]) / frame.total, 0.0f, 1.0f) : 0.0f;
      shades[d] = 0.35f + 0.65f * (1.0f - share);
    }
    for (int y = 0; y < frame.h; ++y) {
      const uint16_t* d = depth.ptr<uint16_t>(y);
      const uint8_t* b = bodies.ptr<uint8_t>(y);
      cv::Vec4b* o = out.ptr<cv::Vec4b>(y);
      for (int x = 0; x < frame.w; ++x) {
        const int mm = d[x];
        const int bi = b[x];
        if (bi != 255 && bi < static_cast<int>(colors.size()) && mm != 0 && mm >= kMinDepth && mm <= kMaxDepth) {
          const float shade = shades[std::min(mm, 10001)];
          const Color& c = colors[bi];
          o[x] = cv::Vec4b(toByte(c.r * shade), toByte(c.g * shade), toByte(c.b * shade), toByte(c.a));
        } else {
          o[x] = cv::Vec4b(0, 0, 0, 0);
        }
      }
    }
  };
  CompareAndTime(state, ours, peer, target, out.data);
}

// The cumulative depth histogram of a frame (readings 1 .. 10000 mm), made on the poll thread:
// ours, the peer OpenCV's histogram and the same running sum.
void BM_PeerDepthHistogram(benchmark::State& state) {
  Frame frame(kWidth, kHeight);
  std::vector<int> counts(KinectShaders::kHistLength), ourSum(KinectShaders::kHistLength);
  const cv::Mat depth(frame.h, frame.w, CV_16UC1, frame.depths.data());
  cv::Mat hist;
  std::vector<int> peerSum(KinectShaders::kHistLength);
  const int histSize = KinectShaders::kHistLength;
  const float range[] = {0.0f, static_cast<float>(KinectShaders::kHistLength)};
  const float* ranges[] = {range};
  const int channels[] = {0};
  const auto ours = [&] {
    KinectShaders::CountDepths(frame.depths, 1, KinectShaders::kHistLength - 1, counts);
    std::partial_sum(counts.begin(), counts.end(), ourSum.begin());
  };
  const auto peer = [&] {
    cv::calcHist(&depth, 1, channels, cv::Mat(), hist, 1, &histSize, ranges);
    hist.at<float>(0) = 0.0f;  // no reading
    int sum = 0;
    for (int d = 0; d < histSize; ++d) peerSum[d] = sum += static_cast<int>(hist.at<float>(d));
  };
  ours();
  peer();
  state.counters["same"] = ourSum == peerSum;
  SideBySide(state, ours, peer);
}

// The colour camera's space table (rays at 1 m of every pixel through the inverse lens model):
// ours through the sensor, the peer cv::undistortPoints iterating to the same tolerance
// (1e-7 px, about ours) with at most 100 steps.
void BM_PeerColorSpaceTable(benchmark::State& state) {
  const bool saved = KinectInterop::SAVE_SPACE_TABLES_TO_DISK;
  KinectInterop::SAVE_SPACE_TABLES_TO_DISK = false;
  std::unique_ptr<DummyK4AInterface> sensor;
  std::unique_ptr<KinectInterop::SensorData> data;
  DepthSensorInterface::SpaceTable table;
  const auto open = [&] {
    sensor = std::make_unique<DummyK4AInterface>();
    data = sensor->OpenSensor(nullptr, KinectInterop::FrameSource::TypeAll, false, false);
  };
  open();
  const KinectInterop::CameraIntrinsics& intr = *data->colorCamIntr;
  const int w = intr.width;
  const int h = intr.height;
  const cv::Matx33d camera(intr.fx, 0, intr.ppx, 0, intr.fy, intr.ppy, 0, 0, 1);
  const auto& k = intr.distCoeffs;
  const std::vector<double> dist = {k[0], k[1], intr.p1, intr.p2, k[2], k[3], k[4], k[5]};
  cv::Mat pixels(1, w * h, CV_32FC2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.at<cv::Vec2f>(0, y * w + x) = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
  cv::Mat normalised;
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-7);

  // The sensor keeps its table: open a fresh one for every run, outside the timing.
  double oursS = 0.0;
  double peerS = 0.0;
  cv::setNumThreads(1);
  for (auto _ : state) {
    state.PauseTiming();
    open();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    table = sensor->GetColorCameraSpaceTable(data.get());
    const auto t1 = Clock::now();
    cv::undistortPoints(pixels, normalised, camera, dist, cv::noArray(), cv::noArray(), criteria);
    const auto t2 = Clock::now();
    oursS += Seconds(t0, t1);
    peerS += Seconds(t1, t2);
  }
  double maxPx = 0.0;
  for (int i = 0; i < w * h && table; ++i) {
    const cv::Vec2f p = normalised.at<cv::Vec2f>(0, i);
    const Vector3& r = (*table)[i];
    if (r.z == 0.0f) continue;
    maxPx = std::max({maxPx, std::fabs(double{p[0]} - r.x) * intr.fx, std::fabs(double{p[1]} - r.y) * intr.fy});
  }
  KinectInterop::SAVE_SPACE_TABLES_TO_DISK = saved;
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursS * 1e3 / n;
  state.counters["opencv_ms"] = peerS * 1e3 / n;
  state.counters["ratio"] = peerS > 0.0 ? oursS / peerS : 0.0;
  state.counters["max_px"] = maxPx;
  state.counters["cores"] = ThreadPool::UsableCores();
}

BENCHMARK(BM_PeerPointCloudVertexPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDepthImagePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDepthTexPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerInfraredImagePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerUserImagePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDepthHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerColorSpaceTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
#endif
