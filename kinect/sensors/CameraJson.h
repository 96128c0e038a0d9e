#pragma once
// JSON form of the camera records; the keys are the records' field names.
#include <nlohmann/json_fwd.hpp>

#include "kinect/sensors/SensorData.h"

namespace orvane::KinectInterop {

void to_json(nlohmann::json& j, const CameraIntrinsics& intr);
// Missing keys keep their defaults; a value of the wrong type throws nlohmann::json::exception,
// a number that does not fit its field std::runtime_error.
void from_json(const nlohmann::json& j, CameraIntrinsics& intr);
void to_json(nlohmann::json& j, const CameraExtrinsics& extr);
void from_json(const nlohmann::json& j, CameraExtrinsics& extr);

}  // namespace orvane::KinectInterop
