#pragma once
// Settings of the Azure Kinect interface: camera modes, synchronisation and playback.
#include <cstdint>

namespace orvane {

// The camera modes and playback settings of the depth camera: its settings record beyond the
// base record.
struct K4ASensorModes {
  // Values equal the device's own setting codes; stored in try-on movie files.
  enum class ColorCameraMode : int32_t {
    _1280_x_720_30Fps = 1,
    _1920_x_1080_30Fps = 2,
    _2560_x_1440_30Fps = 3,
    _2048_x_1536_30Fps = 4,
    _3840_x_2160_30Fps = 5,
    _4096_x_3072_15Fps = 6
  };
  enum class DepthCameraMode : int32_t {
    _320_x_288_30Fps_5_46mNfov = 1,
    _640_x_576_30Fps_3_86mNfov = 2,
    _512_x_512_30Fps_2_88mWfov = 3,
    _1024x1024_15Fps_2_21mWfov = 4,
    PassiveIR_30Fps = 5
  };
  enum class WiredSyncMode : int32_t { Standalone = 0, Master = 1, Subordinate = 2 };

  ColorCameraMode colorCameraMode = ColorCameraMode::_1920_x_1080_30Fps;
  DepthCameraMode depthCameraMode = DepthCameraMode::_640_x_576_30Fps_3_86mNfov;
  WiredSyncMode deviceSyncMode = WiredSyncMode::Standalone;
  int subDeviceDelayUsec = 0;
  bool flipImuRotation = false;
  float playbackPosSeconds = -1.0f;
  bool loopPlayback = false;
};

// The component's settings: the modes and two choices that are not part of the record.
struct K4AComponentSettings : K4ASensorModes {
  enum class CameraFPS : int32_t { _5_FPS = 0, _15_FPS = 1, _30_FPS = 2 };

  CameraFPS cameraFPS = CameraFPS::_30_FPS;
  bool detectFloorForPoseEstimation = true;
};

}  // namespace orvane
