#pragma once
// JSON of the records sent on the control and pose streams: keys are the field names, vectors
// {"x", "y", "z"}, enumerations integers. Readers refuse numbers that do not fit their field.
#include <nlohmann/json_fwd.hpp>

#include "kinect/sensors/SensorData.h"

namespace orvane::KinectInterop {

void to_json(nlohmann::json& j, const NetSensorData& d);
// Missing keys keep their defaults; wrong types throw nlohmann::json::exception, numbers out of
// range std::runtime_error.
void from_json(const nlohmann::json& j, NetSensorData& d);
void to_json(nlohmann::json& j, const NetPoseData& d);
void from_json(const nlohmann::json& j, NetPoseData& d);

}  // namespace orvane::KinectInterop

namespace orvane {
void to_json(nlohmann::json& j, const Vector3& v);
void from_json(const nlohmann::json& j, Vector3& v);
}  // namespace orvane
