/*
 * Wraps a camera device so that whatever its user reads is also written to a recording. Calls go
 * to the inner device first; StartCameras then creates the recorder, the two read methods feed it,
 * and Finish closes it from StopCameras or the destructor. A null recorder_ means nothing is being
 * recorded, and the mutex guards it because captures and IMU samples may be read on different
 * threads. Trouble with the recording goes to the log and the shared outcome, while the camera
 * data still reaches the caller.
 */
#include "platform/k4a/mkv/RecordingDevice.h"

#include <mutex>

#include "engine/Log.h"
#include "platform/k4a/mkv/ColorJpeg.h"
#include "platform/k4a/mkv/K4ARecorder.h"

namespace orvane::k4a::mkv {
namespace {

// The capture with its BGRA colour image as MJPG (the rest shared); without colour the same.
std::shared_ptr<const Capture> WithMjpgColor(const Capture& capture) {
  // The colour image is replaced in a copy, so the caller of GetCapture still gets the BGRA image
  // it asked for.
  auto copy = std::make_shared<Capture>(capture);
  if (const auto color = capture.GetColorImage(); color && color->GetFormat() == ImageFormat::ColorBgra32)
    copy->SetColorImage(BgraToMjpg(*color));
  return copy;
}

class RecordingDevice final : public K4ADevice {
 public:
  RecordingDevice(std::unique_ptr<K4ADevice> inner, std::string path, std::shared_ptr<RecordingOutcome> outcome)
      : inner_(std::move(inner)), path_(std::move(path)), outcome_(std::move(outcome)) {}
  ~RecordingDevice() override { Finish(); }

  std::string GetSerialNumber() const override { return inner_->GetSerialNumber(); }

  bool StartCameras(const DeviceConfiguration& config) override {
    if (!inner_->StartCameras(config)) return false;
    std::lock_guard lock(mutex_);
    // started_ stays set even when creating the recorder fails, so a later start neither retries
    // nor touches the file.
    if (started_) return true;
    started_ = true;
    Calibration calibration;
    std::string error;
    RecorderSettings settings;
    settings.imuTrack = settings.bodyTrack = true;
    settings.serialNumber = inner_->GetSerialNumber();
    // BGRA colour is recorded as MJPG, as the device records it.
    DeviceConfiguration recorded = config;
    encodeColor_ = config.colorResolution != ColorResolution::Off && config.colorFormat == ImageFormat::ColorBgra32;
    if (encodeColor_) recorded.colorFormat = ImageFormat::ColorMjpg;
    if (!inner_->GetCalibration(config.depthMode, config.colorResolution, calibration))
      error = "the device has no calibration for its modes";
    else
      recorder_ = K4ARecorder::Create(path_, recorded, calibration, settings, error);
    // A recorder that cannot be created does not fail the start: the cameras run on unrecorded and
    // the reason is kept in outcome_.
    if (!recorder_) {
      Log::Error("Not recording to " + path_ + ": " + error);
      outcome_->Fail("not recording to " + path_ + ": " + error);
    }
    return true;
  }

  void StopCameras() override {
    inner_->StopCameras();
    Finish();
  }

  bool StartImu() override { return inner_->StartImu(); }
  bool StreamEnded() const override { return inner_->StreamEnded(); }
  void StopImu() override { inner_->StopImu(); }

  bool GetCalibration(DepthMode depthMode, ColorResolution colorResolution, Calibration& out) const override {
    return inner_->GetCalibration(depthMode, colorResolution, out);
  }

  WaitResult GetCapture(std::shared_ptr<Capture>& out, int32_t timeoutMs) override {
    // The inner read may block for the whole time-out, so it runs before the lock is taken;
    // otherwise it would hold up the IMU reader and Finish.
    const WaitResult result = inner_->GetCapture(out, timeoutMs);
    if (result == WaitResult::Succeeded && out) {
      std::lock_guard lock(mutex_);
      if (recorder_) recorder_->WriteCapture(encodeColor_ ? *WithMjpgColor(*out) : *out);
    }
    return result;
  }

  WaitResult GetImuSample(ImuSample& out, int32_t timeoutMs) override {
    const WaitResult result = inner_->GetImuSample(out, timeoutMs);
    if (result == WaitResult::Succeeded) {
      std::lock_guard lock(mutex_);
      if (recorder_) recorder_->WriteImuSample(out);
    }
    return result;
  }

 private:
  void Finish() {
    std::lock_guard lock(mutex_);
    // The recorder is reset after closing, so the destructor's call after StopCameras finds
    // nothing left to close.
    if (!recorder_) return;
    std::string error;
    if (recorder_->Close(error))
      Log::Info("Recording written: " + path_);
    else
      Log::Error("Recording " + path_ + " is incomplete: " + error), outcome_->Fail(path_ + " is incomplete: " + error);
    recorder_.reset();
  }

  std::unique_ptr<K4ADevice> inner_;
  const std::string path_;
  const std::shared_ptr<RecordingOutcome> outcome_;
  std::mutex mutex_;
  bool started_ = false;
  std::unique_ptr<K4ARecorder> recorder_;
  bool encodeColor_ = false;
};

}  // namespace

std::unique_ptr<K4ADevice> RecordingDeviceBackend::Open(uint32_t index) {
  auto device = inner_->Open(index);
  if (!device) return nullptr;
  return std::make_unique<RecordingDevice>(std::move(device), path_, outcome_);
}

}  // namespace orvane::k4a::mkv
