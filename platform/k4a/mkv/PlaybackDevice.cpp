/*
 * Plays a recording in real time behind the camera device interface. StartCameras rewinds the
 * playback and notes the start moment; GetCapture and GetImuSample then read one item ahead, work
 * out from its device timestamp when it is due and sleep in Wait until then. One mutex guards the
 * playback and the flags, and a condition variable wakes sleeping readers when the cameras or the
 * IMU stop. The IMU starts only while the cameras run, because it is paced by their start moment.
 */
#include "platform/k4a/mkv/PlaybackDevice.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "engine/Log.h"
#include "platform/k4a/mkv/ColorJpeg.h"
#include "platform/k4a/mkv/MkvPlayback.h"

namespace orvane::k4a::mkv {
namespace {

using Clock = std::chrono::steady_clock;

class PlaybackDevice final : public K4ADevice {
 public:
  // record_ is read through the member playback_, since the parameter has been moved from by then;
  // playback_ must therefore stay declared before record_.
  PlaybackDevice(std::string path, std::unique_ptr<K4APlayback> playback)
      : path_(std::move(path)), playback_(std::move(playback)), record_(playback_->GetRecordConfiguration()) {}

  std::string GetSerialNumber() const override { return "recording"; }

  bool StartCameras(const DeviceConfiguration& config) override {
    std::lock_guard lock(mutex_);
    if (cameras_) {
      Log::Error("Recording device: the cameras run already");
      return false;
    }
    if (!ModesMatch(config.depthMode, config.colorResolution)) {
      Log::Error("Recording device: " + path_ + " was recorded with other camera modes");
      return false;
    }
    config_ = config;
    cameras_ = true;
    start_ = Clock::now();
    // The rewind and the dropped read-ahead items belong together: without the reset, a restart
    // would first deliver a capture or sample left from the previous run.
    playback_->SeekTimestamp(0, SeekOrigin::Begin);
    nextCapture_.reset();
    haveImu_ = false;
    captureEnd_ = imuEnd_ = false;
    changed_.notify_all();
    return true;
  }

  void StopCameras() override {
    std::lock_guard lock(mutex_);
    // The IMU stops with the cameras. The notification lets a blocked reader see its cleared flag
    // and return Failed instead of sleeping on.
    cameras_ = imu_ = false;
    changed_.notify_all();
  }

  bool StartImu() override {
    std::lock_guard lock(mutex_);
    if (!cameras_ || imu_ || !record_.imuTrackEnabled) return false;
    imu_ = true;
    return true;
  }

  void StopImu() override {
    std::lock_guard lock(mutex_);
    imu_ = false;
    changed_.notify_all();
  }

  bool StreamEnded() const override {
    std::lock_guard lock(mutex_);
    return captureEnd_ && !nextCapture_;
  }

  bool GetCalibration(DepthMode depthMode, ColorResolution colorResolution, Calibration& out) const override {
    std::lock_guard lock(mutex_);
    return ModesMatch(depthMode, colorResolution) && playback_->GetCalibration(out);
  }

  WaitResult GetCapture(std::shared_ptr<Capture>& out, int32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    if (!cameras_) return WaitResult::Failed;
    // A capture that was read but is not yet due stays in nextCapture_ across a time-out, so the
    // next call waits for the same one instead of skipping it.
    if (!nextCapture_ && !captureEnd_) {
      const StreamResult r = playback_->GetNextCapture(nextCapture_);
      if (r == StreamResult::Failed) return WaitResult::Failed;
      if (r == StreamResult::Eof) {
        captureEnd_ = true;
        Log::Info("Recording device: end of " + path_);
      }
    }
    // After the last capture nothing is due any more, so the wait ends by time-out or by a stop;
    // with a negative time-out it lasts until the stop.
    const Clock::time_point due = captureEnd_ ? Clock::time_point::max() : Due(CaptureTime(*nextCapture_));
    if (!Wait(lock, due, timeoutMs, cameras_)) return cameras_ ? WaitResult::Timeout : WaitResult::Failed;
    out = std::move(nextCapture_);
    // ModesMatch accepts Off for a stream the recording does contain, so images of streams the
    // caller left off are removed here.
    if (config_.colorResolution == ColorResolution::Off) {
      out->SetColorImage(nullptr);
    } else if (const auto color = out->GetColorImage();
               color && color->GetFormat() == ImageFormat::ColorMjpg && config_.colorFormat == ImageFormat::ColorBgra32) {
      out->SetColorImage(MjpgToBgra(*color));  // the camera was started for BGRA
    }
    if (config_.depthMode == DepthMode::Off) out->SetDepthImage(nullptr), out->SetIrImage(nullptr);
    return WaitResult::Succeeded;
  }

  WaitResult GetImuSample(ImuSample& out, int32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    if (!imu_) return WaitResult::Failed;
    if (!haveImu_ && !imuEnd_) {
      const StreamResult r = playback_->GetNextImuSample(nextImu_);
      if (r == StreamResult::Failed) return WaitResult::Failed;
      imuEnd_ = r == StreamResult::Eof;
      haveImu_ = !imuEnd_;
    }
    const Clock::time_point due = imuEnd_ ? Clock::time_point::max() : Due(nextImu_.accTimestampUsec);
    if (!Wait(lock, due, timeoutMs, imu_)) return imu_ ? WaitResult::Timeout : WaitResult::Failed;
    out = nextImu_;
    haveImu_ = false;
    return WaitResult::Succeeded;
  }

 private:
  bool ModesMatch(DepthMode depthMode, ColorResolution colorResolution) const {
    return (depthMode == DepthMode::Off || depthMode == record_.depthMode) &&
           (colorResolution == ColorResolution::Off || colorResolution == record_.colorResolution);
  }

  static uint64_t CaptureTime(const Capture& c) {
    // A capture is timed by its first present image in the order depth, infrared, colour. One
    // without images gets 0 and is therefore due at once.
    for (const auto& image : {c.GetDepthImage(), c.GetIrImage(), c.GetColorImage()})
      if (image) return image->GetDeviceTimestampUsec();
    return 0;
  }

  Clock::time_point Due(uint64_t deviceTimeUsec) const {
    // With a start offset of 500000 us, a stamp of 533333 us is due 33333 us after start_. Stamps
    // before the offset are clamped to start_, as the unsigned subtraction would wrap. An overdue
    // item is delivered without waiting, so a slow reader catches up.
    const uint64_t offset = record_.startTimestampOffsetUsec;
    return start_ + std::chrono::microseconds(deviceTimeUsec > offset ? deviceTimeUsec - offset : 0);
  }

  // Waits until `due` within the time-out while `running` holds; true when due was reached.
  bool Wait(std::unique_lock<std::mutex>& lock, Clock::time_point due, int32_t timeoutMs, const bool& running) {
    const Clock::time_point limit =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    // running refers to the live flag, which is checked again with the clock after each wake-up; a
    // notification meant for the other stream just continues the loop. With a time-out of 0 and a
    // due time still ahead, wait_until expires at once and the result is false.
    const Clock::time_point until = std::min(due, limit);
    while (running && Clock::now() < due) {
      if (until == Clock::time_point::max()) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, until) == std::cv_status::timeout && Clock::now() < due) {
        return false;
      }
    }
    return running && Clock::now() >= due;
  }

  const std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<K4APlayback> playback_;
  const RecordConfiguration record_;
  DeviceConfiguration config_;
  bool cameras_ = false, imu_ = false;
  Clock::time_point start_;
  std::shared_ptr<Capture> nextCapture_;
  ImuSample nextImu_;
  bool haveImu_ = false, captureEnd_ = false, imuEnd_ = false;
};

}  // namespace

uint32_t PlaybackDeviceBackend::GetInstalledCount() {
  std::error_code ec;
  // The error_code overload reports a missing or unreachable path as false instead of throwing,
  // which then counts as no device.
  return std::filesystem::is_regular_file(path_, ec) ? 1 : 0;
}

std::unique_ptr<K4ADevice> PlaybackDeviceBackend::Open(uint32_t index) {
  if (index != 0) return nullptr;
  std::string error;
  auto playback = OpenMkvPlayback(path_, error);
  if (!playback) {
    Log::Error("Cannot play the recording: " + error);
    return nullptr;
  }
  return std::make_unique<PlaybackDevice>(path_, std::move(playback));
}

}  // namespace orvane::k4a::mkv
