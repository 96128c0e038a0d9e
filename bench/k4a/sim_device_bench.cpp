// Cost of one simulated device frame (render of depth, infrared, colour and the true bodies)
// and of the transformations a sensor runs per frame.
#include <benchmark/benchmark.h>

#include "platform/k4a/K4ATransformation.h"
#include "platform/k4a/sim/SimDevice.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4a {
namespace {

std::unique_ptr<K4ADevice> Started(ColorResolution color, DepthMode depth) {
  orvane::sim::Scene scene = orvane::sim::DefaultScene();
  scene.stepClock = true;
  auto model = std::make_shared<orvane::sim::SceneModel>();
  std::string error;
  if (!model->Build(scene, error)) return nullptr;
  static std::unique_ptr<sim::SimulatedDeviceBackend> backend;
  backend = std::make_unique<sim::SimulatedDeviceBackend>(model);
  auto device = backend->Open(0);
  DeviceConfiguration config;
  config.colorFormat = ImageFormat::ColorBgra32;
  config.colorResolution = color;
  config.depthMode = depth;
  if (!device || !device->StartCameras(config)) return nullptr;
  return device;
}

void BM_SimulatedFrame_Nfov_720p(benchmark::State& state) {
  auto device = Started(ColorResolution::R720p, DepthMode::NfovUnbinned);
  std::shared_ptr<Capture> capture;
  // Past the walk-in: the visitor stands in T-pose in front of the sensor.
  for (int i = 0; i < 130; ++i) device->GetCapture(capture, 0);
  for (auto _ : state) {
    device->GetCapture(capture, 0);
    benchmark::DoNotOptimize(capture);
  }
}
BENCHMARK(BM_SimulatedFrame_Nfov_720p)->Unit(benchmark::kMillisecond);

// A capture of the NFOV + 720p device once its visitor has walked in, with the device's calibration.
struct SettledCapture {
  std::shared_ptr<Capture> capture;
  Calibration calib;
};

SettledCapture Settled() {
  auto device = Started(ColorResolution::R720p, DepthMode::NfovUnbinned);
  SettledCapture settled;
  for (int i = 0; i < 130; ++i) device->GetCapture(settled.capture, 0);
  device->GetCalibration(DepthMode::NfovUnbinned, ColorResolution::R720p, settled.calib);
  return settled;
}

void BM_DepthAndBodyIndexToColor_Nfov_720p(benchmark::State& state) {
  const auto [capture, calib] = Settled();
  Transformation t(calib);
  auto truth = std::dynamic_pointer_cast<const k4abt::TrueBodies>(capture->GetAttachment());
  auto depth = Image::Create(ImageFormat::Depth16, 1280, 720);
  auto index = Image::Create(ImageFormat::Custom8, 1280, 720);
  for (auto _ : state) {
    t.DepthImageToColorCameraCustom(*capture->GetDepthImage(), *truth->bodyIndexMap, *depth, *index,
                                    Interpolation::Linear, 255);
    benchmark::DoNotOptimize(depth->GetBuffer());
  }
}
BENCHMARK(BM_DepthAndBodyIndexToColor_Nfov_720p)->Unit(benchmark::kMillisecond);

void BM_ColorToDepth_Nfov_720p(benchmark::State& state) {
  const auto [capture, calib] = Settled();
  Transformation t(calib);
  auto out = Image::Create(ImageFormat::ColorBgra32, 640, 576);
  for (auto _ : state) {
    t.ColorImageToDepthCamera(*capture->GetDepthImage(), *capture->GetColorImage(), *out);
    benchmark::DoNotOptimize(out->GetBuffer());
  }
}
BENCHMARK(BM_ColorToDepth_Nfov_720p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::k4a
