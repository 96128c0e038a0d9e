#pragma once
// Records what the devices of another backend deliver: each device started with a camera
// configuration writes its captures (with their true bodies, if any), its IMU samples and its
// calibration into one recording, closed when the cameras stop. Only the first start of the
// cameras is recorded (a second one would overwrite the file).
#include <memory>
#include <string>

#include "platform/k4a/K4ADevice.h"

namespace orvane::k4a::mkv {

class RecordingDeviceBackend final : public K4ADeviceBackend {
 public:
  RecordingDeviceBackend(std::unique_ptr<K4ADeviceBackend> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}
  std::string Name() const override { return inner_->Name(); }
  uint32_t GetInstalledCount() override { return inner_->GetInstalledCount(); }
  std::unique_ptr<K4ADevice> Open(uint32_t index) override;

 private:
  std::unique_ptr<K4ADeviceBackend> inner_;
  std::string path_;
};

}  // namespace orvane::k4a::mkv
