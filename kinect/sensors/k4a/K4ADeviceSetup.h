#pragma once
// The device configuration the Azure Kinect interface starts its cameras with, from its
// settings and the requested frame sources.
#include <cstdint>
#include <string>

#include "kinect/KinectTypes.h"
#include "kinect/sensors/k4a/Kinect4AzureSettings.h"

namespace orvane {

struct K4ADeviceSetup {
  // Device configuration (values are the device's setting codes; 0 = off).
  int32_t colorResolution = 0;
  int32_t depthMode = 0;
  int32_t cameraFps = 2;
  bool synchronizedImagesOnly = false;
  int32_t wiredSyncMode = 0;
  uint32_t subordinateDelayUsec = 0;

  bool startCameras = false;
  bool startImu = false;
  // The frame sources the sensor serves (a sync master serves color as well).
  KinectInterop::FrameSource frameSources = KinectInterop::FrameSource::TypeNone;
  std::string warning;  // set when no camera is started
};

// Applies the frame-rate and passive-infrared rules to `settings` (cameraFPS and
// depthCameraMode may change) and returns the configuration.
K4ADeviceSetup MakeDeviceSetup(K4AComponentSettings& settings, KinectInterop::FrameSource dwFlags,
                               bool syncDepthAndColor);

}  // namespace orvane
