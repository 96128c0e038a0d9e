#pragma once
// Conversions between our records and the libraries' records.
#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4ATypes.h"
#include "platform/k4abt/K4ABTTypes.h"
#include "platform/k4abt/SdkAbi.h"

namespace orvane::k4abt::sdk {

k4a::Calibration FromRecord(const Calibration& in);
// The modes are not part of our calibration: they are inferred from the camera resolutions.
Calibration ToRecord(const k4a::Calibration& in);
DeviceConfiguration ToRecord(const k4a::DeviceConfiguration& in);
k4a::DeviceConfiguration FromRecord(const DeviceConfiguration& in);
k4a::ImuSample FromRecord(const ImuSample& in);
ImuSample ToRecord(const k4a::ImuSample& in);
k4abt::Skeleton FromRecord(const Skeleton& in);
Skeleton ToRecord(const k4abt::Skeleton& in);

}  // namespace orvane::k4abt::sdk
