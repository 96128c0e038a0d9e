#pragma once
// Records what the devices of another backend deliver: each device started with a camera
// configuration writes its captures (with their true bodies, if any), its IMU samples and its
// calibration into one recording, closed when the cameras stop. Only the first start of the
// cameras is recorded (a second one would overwrite the file).
#include <memory>
#include <mutex>
#include <string>

#include "platform/k4a/K4ADevice.h"

namespace orvane::k4a::mkv {

// What became of a recording, for whoever asked for it: the first failure (empty while none).
class RecordingOutcome {
 public:
  void Fail(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = error;
  }
  std::string Error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  std::string error_;
};

class RecordingDeviceBackend final : public K4ADeviceBackend {
 public:
  RecordingDeviceBackend(std::unique_ptr<K4ADeviceBackend> inner, std::string path,
                         std::shared_ptr<RecordingOutcome> outcome = std::make_shared<RecordingOutcome>())
      : inner_(std::move(inner)), path_(std::move(path)), outcome_(std::move(outcome)) {}
  std::string Name() const override { return inner_->Name(); }
  uint32_t GetInstalledCount() override { return inner_->GetInstalledCount(); }
  std::unique_ptr<K4ADevice> Open(uint32_t index) override;

 private:
  std::unique_ptr<K4ADeviceBackend> inner_;
  std::string path_;
  std::shared_ptr<RecordingOutcome> outcome_;
};

}  // namespace orvane::k4a::mkv
