#pragma once
// Playback of a device recording: its configuration and calibration, seeking and reading
// captures and IMU samples in order. Readers of a file format register with SetPlaybackOpener;
// without one every open fails with "recording playback is not available".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"
#include "platform/k4a/K4ATypes.h"

namespace orvane::k4a {

// What a recording holds (the device configuration it was made with and its tracks).
struct RecordConfiguration {
  ImageFormat colorFormat = ImageFormat::ColorMjpg;
  ColorResolution colorResolution = ColorResolution::Off;
  DepthMode depthMode = DepthMode::Off;
  Fps cameraFps = Fps::Fps30;
  bool colorTrackEnabled = false;
  bool depthTrackEnabled = false;
  bool irTrackEnabled = false;
  bool imuTrackEnabled = false;
  int32_t depthDelayOffColorUsec = 0;
  WiredSyncMode wiredSyncMode = WiredSyncMode::Standalone;
  uint32_t subordinateDelayOffMasterUsec = 0;
  uint32_t startTimestampOffsetUsec = 0;
};

enum class SeekOrigin : int { Begin = 0, End = 1, DeviceTime = 2 };

class K4APlayback {
 public:
  virtual ~K4APlayback() = default;
  virtual RecordConfiguration GetRecordConfiguration() const = 0;
  virtual bool GetCalibration(Calibration& out) const = 0;
  // Microseconds from the start (Begin), back from the end (End) or an absolute device time.
  virtual bool SeekTimestamp(int64_t offsetUsec, SeekOrigin origin) = 0;
  // Next capture after the read position; Eof at the end.
  virtual StreamResult GetNextCapture(std::shared_ptr<Capture>& out) = 0;
  virtual StreamResult GetNextImuSample(ImuSample& out) = 0;
  virtual uint64_t GetRecordingLengthUsec() const = 0;
};

using PlaybackOpener = std::function<std::unique_ptr<K4APlayback>(const std::string& path, std::string& error)>;

// Opens a recording; null with `error` set on failure.
std::unique_ptr<K4APlayback> OpenPlayback(const std::string& path, std::string& error);
// Installs the reader used by OpenPlayback (empty: none). Returns the previous one. Not
// thread-safe: install before recordings are opened.
PlaybackOpener SetPlaybackOpener(PlaybackOpener opener);

}  // namespace orvane::k4a
