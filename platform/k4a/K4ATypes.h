#pragma once
// Device settings and records of the depth camera: modes, device configuration, IMU sample and
// the results of the calls that wait. Enumeration values are the device's own codes.
#include <cstdint>

#include "platform/k4a/K4ACalibration.h"

namespace orvane::k4a {

// Result of a call that may wait: a time-out is not a failure.
enum class WaitResult : int { Succeeded = 0, Failed = 1, Timeout = 2 };
// Result of reading a stream: the end of the stream is not a failure.
enum class StreamResult : int { Succeeded = 0, Failed = 1, Eof = 2 };

enum class ImageFormat : int {
  ColorMjpg = 0,
  ColorNv12 = 1,
  ColorYuy2 = 2,
  ColorBgra32 = 3,
  Depth16 = 4,
  Ir16 = 5,
  Custom8 = 6,
  Custom16 = 7,
  Custom = 8
};

enum class DepthMode : int {
  Off = 0,
  Nfov2x2Binned = 1,  // 320 x 288
  NfovUnbinned = 2,   // 640 x 576
  Wfov2x2Binned = 3,  // 512 x 512
  WfovUnbinned = 4,   // 1024 x 1024, at most 15 fps
  PassiveIr = 5       // 1024 x 1024, infrared only
};

enum class ColorResolution : int {
  Off = 0,
  R720p = 1,   // 1280 x 720
  R1080p = 2,  // 1920 x 1080
  R1440p = 3,  // 2560 x 1440
  R1536p = 4,  // 2048 x 1536
  R2160p = 5,  // 3840 x 2160
  R3072p = 6   // 4096 x 3072, at most 15 fps
};

enum class Fps : int { Fps5 = 0, Fps15 = 1, Fps30 = 2 };

enum class WiredSyncMode : int { Standalone = 0, Master = 1, Subordinate = 2 };

struct DeviceConfiguration {
  ImageFormat colorFormat = ImageFormat::ColorMjpg;
  ColorResolution colorResolution = ColorResolution::Off;
  DepthMode depthMode = DepthMode::Off;
  Fps cameraFps = Fps::Fps30;
  bool synchronizedImagesOnly = false;
  int32_t depthDelayOffColorUsec = 0;
  WiredSyncMode wiredSyncMode = WiredSyncMode::Standalone;
  uint32_t subordinateDelayOffMasterUsec = 0;
  bool disableStreamingIndicator = false;
};

// One IMU reading. Accelerometer in m/s^2 (specific force: at rest it points up), gyroscope in
// rad/s, both in the IMU's axes; time stamps in device microseconds.
struct ImuSample {
  float temperature = 0.0f;
  Float3 accSample;
  uint64_t accTimestampUsec = 0;
  Float3 gyroSample;
  uint64_t gyroTimestampUsec = 0;
};

struct ImageSize {
  int width = 0;
  int height = 0;
};

// Image size of a depth mode or colour resolution ({0, 0} when off or unknown).
ImageSize DepthModeSize(DepthMode mode);
ImageSize ColorResolutionSize(ColorResolution resolution);
// Frames per second of a rate code (0 for an unknown code).
int FramesPerSecond(Fps fps);
// Whether the device accepts the configuration; `why` names the first problem.
bool ConfigurationSupported(const DeviceConfiguration& config, const char** why = nullptr);

}  // namespace orvane::k4a
