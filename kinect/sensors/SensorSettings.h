#pragma once
// Settings records of the sensors. The components derive from them, so the fields read as the
// component's own (`sensor->deviceIndex`), and settings are copied as one record.
#include <cstdint>
#include <string>

#include "kinect/KinectTypes.h"

namespace orvane {

// Settings common to every sensor; each sensor kind derives its own record from it. Decoded from
// the multi-sensor configuration file (SensorSettingsJson.h).
struct BaseSensorSettings {
  virtual ~BaseSensorSettings() = default;
  KinectInterop::DeviceStreamingMode deviceStreamingMode = KinectInterop::DeviceStreamingMode::ConnectedSensor;
  int deviceIndex = 0;
  std::string recordingFile;
  float minDistance = 0.5f;   // metres
  float maxDistance = 10.0f;  // metres
};

enum class PointCloudResolution : int32_t { DepthCameraResolution = 0, ColorCameraResolution = 1 };

// The settings of every sensor component: the record above and the point-cloud choices.
struct DepthSensorSettings : BaseSensorSettings {
  PointCloudResolution pointCloudResolution = PointCloudResolution::DepthCameraResolution;
  // Comma-separated user indices whose points alone remain; "-1" means all users.
  std::string pointCloudPlayerList;
};

}  // namespace orvane
