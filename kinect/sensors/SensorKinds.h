#pragma once
// The sensor kinds the manager can make from a platform code (the multi-sensor configuration
// file): the component and its settings record. Each sensor family lists its kinds
// (SensorFamilies.h).
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "kinect/KinectTypes.h"

namespace orvane {

class DepthSensorBase;
struct BaseSensorSettings;

struct SensorKind {
  KinectInterop::DepthSensorPlatform platform;
  std::unique_ptr<DepthSensorBase> (*create)();
  // The kind's settings record from JSON (DepthSensorBase::DecodeSettings and the kinds' own).
  std::shared_ptr<BaseSensorSettings> (*decodeSettings)(const nlohmann::json& json);
};

// The kind of that platform, or null when it has no interface.
const SensorKind* FindSensorKind(KinectInterop::DepthSensorPlatform platform);

}  // namespace orvane
