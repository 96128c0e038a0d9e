#pragma once
// Factory calibration of the simulated device: typical lens parameters of the depth and colour
// cameras, turned into each mode's intrinsics the way the device crops and scales its sensor
// images; the depth camera looks 6 degrees further down than the colour camera and the IMU.
#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4ATypes.h"

namespace orvane::k4a::sim {

// False for an unknown mode code. A camera that is off gets resolution 0 x 0.
bool MakeCalibration(DepthMode depthMode, ColorResolution colorResolution, Calibration& out);

// Downward angle of the depth camera against the device housing, degrees.
inline constexpr float kDepthCameraTiltDeg = 6.0f;

}  // namespace orvane::k4a::sim
