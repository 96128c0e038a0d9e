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

// The settings record of a kind whose settings go beyond the base record: the base record and the
// kind's own part (which the kind's component derives from as well). DepthSensorBase's
// GetSettingsRecord / SetSettingsRecord copy it, DecodeSettingsRecord reads it from JSON.
template <class Part>
struct SensorSettingsRecord : BaseSensorSettings, Part {};

enum class PointCloudResolution : int32_t { DepthCameraResolution = 0, ColorCameraResolution = 1 };

// The settings of every sensor component: the record above and the point-cloud choices.
struct DepthSensorSettings : BaseSensorSettings {
  PointCloudResolution pointCloudResolution = PointCloudResolution::DepthCameraResolution;
  // Comma-separated user indices whose points alone remain; "-1" means all users.
  std::string pointCloudPlayerList;
};

}  // namespace orvane
