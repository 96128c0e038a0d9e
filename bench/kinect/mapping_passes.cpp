// Sensor image and point-cloud vertex passes at the depth resolution (640 x 576) and at the
// colour resolution (1920 x 1080), through the graphics device as the sensor side runs them, and
// the colour camera's space table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/shaders/KinectPrograms.h"
#include "mapping_passes_frame.h"

namespace orvane {
namespace {

using bench::Device;
using bench::Frame;

// Times sensor passes over a synthetic frame: inputs are bound once, and only the blit or dispatch
// repeats inside the timed loop. The depth and user image passes share this helper and differ only
// in the program name, so both get the full set of properties. The space table case instead opens
// a sensor in every iteration.
void ImagePass(benchmark::State& state, std::string_view program) {
  Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Material m{std::string(program)};
  m.SetInt("_TexResX", frame.w);
  m.SetInt("_TexResY", frame.h);
  // The frame's depths run from 800 to 4799 mm, so every pixel falls inside this range and none
  // takes the out-of-range path.
  m.SetInt("_MinDepth", 500);
  m.SetInt("_MaxDepth", 10000);
  m.SetInt("_TotalPoints", frame.total);
  // The material is given addresses of the frame's buffers, so the frame has to outlive the blits
  // below.
  m.SetBuffer("_DepthMap", &frame.depth);
  m.SetBuffer("_HistMap", &frame.hist);
  m.SetBuffer("_BodyIndexMap", &frame.bodies);
  // The frame holds body indices 0 to 2, or 255 for none, so 100 entries cover each real index.
  std::vector<Color> colors(100, Color::green);
  m.SetColorArray("_BodyIndexColors", colors);
  RenderTexture target(frame.w, frame.h);
  for (auto _ : state) {
    Device().Blit(nullptr, target, m);
    benchmark::DoNotOptimize(target.RawData().data());
  }
  state.SetItemsProcessed(state.iterations() * frame.w * frame.h);
}

void BM_DepthImagePass(benchmark::State& state) { ImagePass(state, KinectShaders::kDepthHistImageShader); }
void BM_UserImagePass(benchmark::State& state) { ImagePass(state, KinectShaders::kUserHistImageShader); }

void BM_PointCloudVertexPass(benchmark::State& state) {
  Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto shader = Device().LoadComputeShader(KinectShaders::kPointCloudVertexShader);
  const int kernel = shader->FindKernel(KinectShaders::kBakeVertexTexKernel);
  RenderTexture vertices(frame.w, frame.h, TextureFormat::RGBAHalf);
  shader->SetInts("PointCloudRes", {frame.w, frame.h});
  shader->SetFloats("SpaceScale", {-1.0f, -1.0f});
  shader->SetInt("MinDepth", 500);
  shader->SetInt("MaxDepth", 10000);
  shader->SetBuffer(kernel, "SpaceTable", &frame.space);
  shader->SetBuffer(kernel, "DepthMap", &frame.depth);
  shader->SetTexture(kernel, "PointCloudVertexTex", &vertices);
  for (auto _ : state) {
    // Group counts round up so a partial block at the edge is still covered: 1080 rows give 135
    // groups, 1081 would give 136.
    shader->Dispatch(kernel, (frame.w + 7) / 8, (frame.h + 7) / 8, 1);
    benchmark::DoNotOptimize(vertices.RawData().data());
  }
  state.SetItemsProcessed(state.iterations() * frame.w * frame.h);
}

// The colour camera's space table of the dummy calibration (1920 x 1080 inversions of the lens
// model), computed without the cache file.
void BM_ColorSpaceTable(benchmark::State& state) {
  const bool saved = KinectInterop::SAVE_SPACE_TABLES_TO_DISK;
  // This flag is global, so the old value is put back after the loop for whatever runs next in the
  // process.
  KinectInterop::SAVE_SPACE_TABLES_TO_DISK = false;
  for (auto _ : state) {
    // A sensor keeps its table once made, so a fresh one is needed per iteration; opening it is
    // therefore part of the measured time.
    DummyK4AInterface sensor;
    auto data = sensor.OpenSensor(nullptr, KinectInterop::FrameSource::TypeAll, false, false);
    auto table = sensor.GetColorCameraSpaceTable(data.get());
    benchmark::DoNotOptimize(table->data());
  }
  KinectInterop::SAVE_SPACE_TABLES_TO_DISK = saved;
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// Width comes first, then height, matching range(0) and range(1).
BENCHMARK(BM_DepthImagePass)->Args({640, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserImagePass)->Args({640, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointCloudVertexPass)->Args({640, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorSpaceTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
