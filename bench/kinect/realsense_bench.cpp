// Cost of one simulated D-series frame (colour, depth and infrared at 1280 x 720) and of the
// interface's two re-projections at that size. Run on one core (e.g. taskset -c 2) for the
// one-core figures; `cores` says how many the pool used.
#include <benchmark/benchmark.h>

#include "engine/graphics/ThreadPool.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/realsense/RealSenseInterface.h"
#include "platform/realsense/sim/RsSimulated.h"

namespace orvane {
namespace {

// The context shares ownership of the built model, so the model outlives this function. A failed
// Build gives null.
std::shared_ptr<rs::ContextBackend> StepClockRoom() {
  orvane::sim::Scene scene = orvane::sim::DefaultScene();
  scene.stepClock = true;
  // This assignment replaces whatever visitors the default scene had, so each run simulates
  // exactly one visitor with default settings.
  scene.visitors = {orvane::sim::VisitorSetup{}};
  auto model = std::make_shared<orvane::sim::SceneModel>();
  std::string error;
  if (!model->Build(scene, error)) return nullptr;
  return rs::sim::MakeSimulatedContext(model);
}

// Drives the simulated pipeline directly, without the sensor interface. Creating and starting it
// stay outside the timed loop, so the figure is the cost of PollForFrames alone.
void BM_RealSenseSimulatedFrame_720p(benchmark::State& state) {
  auto pipeline = StepClockRoom()->CreatePipeline();
  rs::Config config;
  config.EnableStream(rs::Stream::Color, -1, 1280, 720, rs::Format::Rgb8, 30);
  config.EnableStream(rs::Stream::Depth, -1, 1280, 720, rs::Format::Z16, 30);
  config.EnableStream(rs::Stream::Infrared, 1, 1280, 720, rs::Format::Y8, 30);
  rs::PipelineProfile active;
  std::string error;
  if (!pipeline->Start(config, active, error)) return state.SkipWithError(error.c_str());
  rs::FrameSet frames;
  for (auto _ : state) {
    pipeline->PollForFrames(frames);
    benchmark::DoNotOptimize(frames);
  }
  state.counters["cores"] = ThreadPool::UsableCores();
}
BENCHMARK(BM_RealSenseSimulatedFrame_720p)->Unit(benchmark::kMillisecond);

// An opened sensor at 1280 x 720 with its camera model and one frame of each camera.
struct Opened {
  // Declared before `record`, so the record is destroyed first and the sensor after it.
  RealSenseInterface sensor;
  std::unique_ptr<KinectInterop::SensorData> record;
  Opened() {
    // The simulated backend has to be in place before OpenSensor, which looks for its device
    // there.
    rs::SetContextBackend(StepClockRoom());
    sensor.colorCameraMode = RealSenseModes::ColorCameraMode::_1280_x_720_30Fps;
    sensor.depthCameraMode = RealSenseModes::DepthCameraMode::_1280_x_720_30Fps;
    record = sensor.OpenSensor(nullptr, KinectInterop::FrameSource::TypeColor | KinectInterop::FrameSource::TypeDepth,
                               false, false);
    // A null record skips the loop. Otherwise each round polls, processes and then updates, in
    // that order, because each step works on what the one before left in the record.
    for (int i = 0; record && i < 2; ++i) {
      sensor.PollSensorFrames(record.get());
      sensor.ProcessSensorDataInThread(record.get());
      sensor.UpdateSensorData(record.get(), nullptr, false);
    }
  }
  ~Opened() {
    // The sensor is closed while its backend is still installed; only then is the process-wide
    // backend withdrawn, so the next benchmark starts without it.
    if (record) sensor.CloseSensor(record.get());
    rs::SetContextBackend(nullptr);
  }
};

void BM_RealSenseDepthToColorCamera_720p(benchmark::State& state) {
  Opened o;
  std::vector<uint16_t> c2d(1280 * 720);
  // This untimed call proves that the transform works and absorbs any first-call setup. The null
  // test must come first, since the call dereferences the record.
  if (!o.record || !o.sensor.TransformColorFrameToDepthFrame(o.record.get(), c2d))
    return state.SkipWithError("no camera model");
  for (auto _ : state) {
    o.sensor.TransformColorFrameToDepthFrame(o.record.get(), c2d);
    benchmark::DoNotOptimize(c2d.data());
  }
  state.counters["cores"] = ThreadPool::UsableCores();
}
BENCHMARK(BM_RealSenseDepthToColorCamera_720p)->Unit(benchmark::kMillisecond);

void BM_RealSenseColorToDepthCamera_720p(benchmark::State& state) {
  Opened o;
  // Three bytes per pixel, 2,764,800 in all, allocated once and reused by each iteration.
  std::vector<uint8_t> d2c(1280 * 720 * 3);
  if (!o.record || !o.sensor.TransformDepthFrameToColorFrame(o.record.get(), d2c))
    return state.SkipWithError("no camera model");
  for (auto _ : state) {
    o.sensor.TransformDepthFrameToColorFrame(o.record.get(), d2c);
    benchmark::DoNotOptimize(d2c.data());
  }
  state.counters["cores"] = ThreadPool::UsableCores();
}
BENCHMARK(BM_RealSenseColorToDepthCamera_720p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
