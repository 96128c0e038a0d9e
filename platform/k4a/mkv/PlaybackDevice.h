#pragma once
// A recording played as a device: one device whose cameras deliver the recorded captures and
// IMU samples at the pace they were recorded (from the moment the cameras start), with the
// recorded calibration. At the end of the recording the reads time out.
#include <memory>
#include <string>

#include "platform/k4a/K4ADevice.h"

namespace orvane::k4a::mkv {

class PlaybackDeviceBackend final : public K4ADeviceBackend {
 public:
  explicit PlaybackDeviceBackend(std::string path) : path_(std::move(path)) {}
  std::string Name() const override { return "recording " + path_; }
  uint32_t GetInstalledCount() override;
  // Opens the recording (null with a log line when it cannot be read).
  std::unique_ptr<K4ADevice> Open(uint32_t index) override;

 private:
  std::string path_;
};

}  // namespace orvane::k4a::mkv
