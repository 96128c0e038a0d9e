/*
 * Hands out at most one open device at a time, which renders a scene on a frame schedule and makes
 * IMU samples from the renderer's rest acceleration plus noise. Starting the cameras builds a
 * renderer and resets the frame counter; frames and samples are then produced when the reader asks
 * for them. Both are numbered, and a number times its period gives the time stamp and the moment
 * it falls due. With the step clock nothing waits: each call for a capture yields the next frame,
 * and samples follow the newest one. One mutex guards the running state, and stopping wakes
 * waiting readers.
 */
#include "platform/k4a/sim/SimDevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "engine/Log.h"
#include "platform/k4a/sim/SimCalibration.h"
#include "platform/k4a/sim/SimRenderer.h"

namespace orvane::k4a::sim {
namespace {

using Clock = std::chrono::steady_clock;

class SimulatedDevice final : public K4ADevice {
 public:
  SimulatedDevice(std::shared_ptr<const orvane::sim::SceneModel> model, std::shared_ptr<bool> open)
      : model_(std::move(model)), open_(std::move(open)) {}
  ~SimulatedDevice() override {
    StopCameras();
    // The flag is shared with the backend, so clearing it lets Open hand out a device again; this
    // happens only after the cameras have stopped.
    std::lock_guard lock(openMutex());
    *open_ = false;
  }

  static std::mutex& openMutex() {
    static std::mutex m;
    return m;
  }

  std::string GetSerialNumber() const override { return "000000000001"; }

  bool StartCameras(const DeviceConfiguration& config) override {
    const char* why = nullptr;
    if (!ConfigurationSupported(config, &why)) {
      Log::Error(std::string("Simulated device: cannot start the cameras: ") + why);
      return false;
    }
    if (config.colorResolution != ColorResolution::Off && config.colorFormat != ImageFormat::ColorBgra32) {
      Log::Error("Simulated device: cannot start the cameras: only BGRA32 colour is simulated");
      return false;
    }
    Calibration calibration;
    if (!MakeCalibration(config.depthMode, config.colorResolution, calibration)) return false;
    // The renderer precomputes its room and ray tables, so it is built before the lock is taken
    // and discarded if the cameras turn out to be running.
    auto renderer = std::make_unique<CaptureRenderer>(*model_, calibration, config);
    std::lock_guard lock(mutex_);
    if (running_) {
      Log::Error("Simulated device: the cameras are running already");
      return false;
    }
    renderer_ = std::move(renderer);
    config_ = config;
    // Whole microseconds: 30 frames per second give 33333, so frame 30 is stamped 999990 us after
    // frame 0.
    periodUsec_ = 1000000 / static_cast<uint64_t>(FramesPerSecond(config.cameraFps));
    start_ = Clock::now();
    nextFrame_ = 0;
    lastFrameUsec_ = 0;
    running_ = true;
    return true;
  }

  void StopCameras() override {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      // The IMU stops with the cameras, just as StartImu refuses to run without them.
      imuRunning_ = false;
    }
    wake_.notify_all();
  }

  bool StartImu() override {
    std::lock_guard lock(mutex_);
    if (!running_ || imuRunning_) return false;
    imuRunning_ = true;
    // The first sample is the one due when the IMU starts.
    const uint64_t now = model_->Setup().stepClock
                             ? (lastFrameUsec_ > kFirstFrameUsec ? lastFrameUsec_ - kFirstFrameUsec : 0)
                             : static_cast<uint64_t>(ElapsedUsec());
    // With the step clock and a newest frame at 233333 us, `now` is 33333 and the first sample is
    // number 55, stamped 233000 us.
    nextImu_ = now / kImuPeriodUsec;
    return true;
  }

  void StopImu() override {
    {
      std::lock_guard lock(mutex_);
      imuRunning_ = false;
    }
    wake_.notify_all();
  }

  bool GetCalibration(DepthMode depthMode, ColorResolution colorResolution, Calibration& out) const override {
    return MakeCalibration(depthMode, colorResolution, out);
  }

  WaitResult GetCapture(std::shared_ptr<Capture>& out, int32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    if (!running_) return WaitResult::Failed;
    uint64_t frame = nextFrame_;
    if (!model_->Setup().stepClock) {
      // The newest frame due by now; wait for the next one when it is not due yet.
      const auto deadline = Deadline(timeoutMs);
      while (running_ && Clock::now() < FrameDue(nextFrame_)) {
        if (timeoutMs == 0 || Clock::now() >= deadline) return WaitResult::Timeout;
        wake_.wait_until(lock, std::min(FrameDue(nextFrame_), deadline), [&] { return !running_; });
      }
      if (!running_) return WaitResult::Failed;
      // A late reader skips frames: 100 ms after the start at 30 frames per second, 100000 / 33333
      // gives frame 3, and frames 0 to 2 are lost if none was read. The maximum keeps a frame from
      // being delivered twice.
      frame = std::max(nextFrame_, static_cast<uint64_t>(ElapsedUsec()) / periodUsec_);
    }
    nextFrame_ = frame + 1;
    const uint64_t usec = kFirstFrameUsec + frame * periodUsec_;
    lastFrameUsec_ = usec;
    // Scene time is zero at frame 0, while the stamps begin at kFirstFrameUsec. Rendering happens
    // under the lock, so StopCameras waits for the frame to finish.
    out = renderer_->Render(static_cast<double>(frame * periodUsec_) * 1e-6, usec, frame);
    return WaitResult::Succeeded;
  }

  WaitResult GetImuSample(ImuSample& out, int32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    if (!imuRunning_) return WaitResult::Failed;
    if (model_->Setup().stepClock) {
      // Samples up to the newest frame.
      if (SampleTime(nextImu_) > lastFrameUsec_) return WaitResult::Timeout;
    } else {
      // Samples up to the clock; a reader far behind loses the oldest, as on the device.
      const uint64_t now = kFirstFrameUsec + static_cast<uint64_t>(ElapsedUsec());
      // Jumps to the sample about one second old; the condition guarantees that the unsigned
      // subtraction stays above zero.
      if (now > SampleTime(nextImu_) + kImuBacklogUsec) nextImu_ = (now - kImuBacklogUsec - kFirstFrameUsec) / kImuPeriodUsec;
      const auto deadline = Deadline(timeoutMs);
      while (imuRunning_ && Clock::now() < SampleDue(nextImu_)) {
        if (timeoutMs == 0 || Clock::now() >= deadline) return WaitResult::Timeout;
        wake_.wait_until(lock, std::min(SampleDue(nextImu_), deadline), [&] { return !imuRunning_; });
      }
      if (!imuRunning_) return WaitResult::Failed;
    }
    const Float3 acc = renderer_->RestAcceleration();
    constexpr float kAccNoise = 0.02f, kGyroNoise = 0.001f;
    out.temperature = 31.5f;
    out.accSample = {acc.x + kAccNoise * normal_(rng_), acc.y + kAccNoise * normal_(rng_),
                     acc.z + kAccNoise * normal_(rng_)};
    out.accTimestampUsec = SampleTime(nextImu_);
    out.gyroSample = {kGyroNoise * normal_(rng_) + 0.0004f, kGyroNoise * normal_(rng_) - 0.0002f,
                      kGyroNoise * normal_(rng_)};
    out.gyroTimestampUsec = out.accTimestampUsec;
    ++nextImu_;
    return WaitResult::Succeeded;
  }

 private:
  static constexpr uint64_t kImuBacklogUsec = 1000000;
  static uint64_t SampleTime(uint64_t k) { return kFirstFrameUsec + k * kImuPeriodUsec; }
  Clock::time_point FrameDue(uint64_t k) const { return start_ + std::chrono::microseconds(k * periodUsec_); }
  Clock::time_point SampleDue(uint64_t k) const { return start_ + std::chrono::microseconds(k * kImuPeriodUsec); }
  int64_t ElapsedUsec() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
  }
  static Clock::time_point Deadline(int32_t timeoutMs) {
    // A negative timeout becomes a year, a finite span that can be added to the clock without
    // overflow.
    return Clock::now() + (timeoutMs < 0 ? std::chrono::milliseconds(std::chrono::hours(24 * 365))
                                         : std::chrono::milliseconds(timeoutMs));
  }

  std::shared_ptr<const orvane::sim::SceneModel> model_;
  std::shared_ptr<bool> open_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<CaptureRenderer> renderer_;
  DeviceConfiguration config_;
  bool running_ = false, imuRunning_ = false;
  Clock::time_point start_;
  uint64_t periodUsec_ = 33333, nextFrame_ = 0, lastFrameUsec_ = 0, nextImu_ = 0;
  // The fixed seed gives each new device the same noise sequence.
  std::mt19937 rng_{777};
  std::normal_distribution<float> normal_{0.0f, 1.0f};
};

}  // namespace

SimulatedDeviceBackend::SimulatedDeviceBackend(std::shared_ptr<const orvane::sim::SceneModel> model)
    : model_(std::move(model)), open_(std::make_shared<bool>(false)) {}

std::unique_ptr<K4ADevice> SimulatedDeviceBackend::Open(uint32_t index) {
  if (index != 0) return nullptr;
  std::lock_guard lock(SimulatedDevice::openMutex());
  if (*open_) return nullptr;
  *open_ = true;
  // The device holds its own share of the model and the flag, so both stay valid if the backend is
  // destroyed first.
  return std::make_unique<SimulatedDevice>(model_, open_);
}

}  // namespace orvane::k4a::sim
