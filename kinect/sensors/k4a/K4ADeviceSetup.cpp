/*
 * Turns the component settings and the requested frame sources into the values a device is started
 * with. The request itself is kept as it came, while the result's frameSources gains color on a
 * sync master; later choices read one or the other. Where a rule overrides a setting, the caller's
 * record is changed too, so both agree afterwards.
 */
#include "kinect/sensors/k4a/K4ADeviceSetup.h"

namespace orvane {

using KinectInterop::FrameSource;
using KinectInterop::HasFlag;

K4ADeviceSetup MakeDeviceSetup(K4AComponentSettings& s, FrameSource dwFlags, bool syncDepthAndColor) {
  using Color = K4ASensorModes::ColorCameraMode;
  using Depth = K4ASensorModes::DepthCameraMode;
  using Fps = K4AComponentSettings::CameraFPS;
  K4ADeviceSetup setup;
  const bool master = s.deviceSyncMode == K4ASensorModes::WiredSyncMode::Master;
  setup.synchronizedImagesOnly = syncDepthAndColor;
  setup.wiredSyncMode = static_cast<int32_t>(s.deviceSyncMode);
  // Negative delays are cut to 0 before the unsigned cast, which would turn -1 into 4294967295.
  setup.subordinateDelayUsec = static_cast<uint32_t>(s.subDeviceDelayUsec < 0 ? 0 : s.subDeviceDelayUsec);
  // A sync master runs its color camera even when only depth was requested.
  setup.colorResolution = HasFlag(dwFlags, FrameSource::TypeColor) || master ? static_cast<int32_t>(s.colorCameraMode) : 0;
  setup.depthMode = HasFlag(dwFlags, FrameSource::TypeDepth) ? static_cast<int32_t>(s.depthCameraMode) : 0;
  // The largest modes run at 15 frames per second at most.
  if ((s.colorCameraMode == Color::_4096_x_3072_15Fps || s.depthCameraMode == Depth::_1024x1024_15Fps_2_21mWfov) &&
      s.cameraFPS == Fps::_30_FPS)
    s.cameraFPS = Fps::_15_FPS;
  // Read after the rule above, so that a lowered rate reaches the configuration as well.
  setup.cameraFps = static_cast<int32_t>(s.cameraFPS);

  setup.frameSources = dwFlags;
  if (master) setup.frameSources = setup.frameSources | FrameSource::TypeColor;

  if (HasFlag(dwFlags, FrameSource::TypeInfrared)) {
    // Infrared without depth: the depth camera runs in passive infrared mode.
    if (setup.depthMode == 0) {
      setup.depthMode = static_cast<int32_t>(Depth::PassiveIR_30Fps);
      s.depthCameraMode = Depth::PassiveIR_30Fps;
    }
    setup.startCameras = true;
  } else if (HasFlag(setup.frameSources, FrameSource::TypeColor) || HasFlag(dwFlags, FrameSource::TypeDepth)) {
    // Color is tested on the extended sources, so a master with no requested source still starts
    // its cameras.
    setup.startCameras = true;
  } else {
    setup.warning = "Sensor cameras are not started, because color, depth & IR frames are all disabled.";
  }
  setup.startImu = HasFlag(dwFlags, FrameSource::TypePose);
  return setup;
}

}  // namespace orvane
