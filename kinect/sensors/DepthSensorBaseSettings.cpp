// DepthSensorBase: the base settings record from JSON.
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorSettingsJson.h"

namespace orvane {

std::shared_ptr<BaseSensorSettings> DepthSensorBase::DecodeSettings(const nlohmann::json& json) {
  return DecodeSettingsRecord<BaseSensorSettings>(json);
}

}  // namespace orvane
