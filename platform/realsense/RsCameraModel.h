#pragma once
// The library's published pixel/point conversions on our records. Non-finite input or a point
// with z <= 0 gives false; nothing here divides by a zero radius.
#include "platform/realsense/RsTypes.h"

namespace orvane::rs {

// Pixel (x, y) at `depth` (metres) to a 3-D point; InverseBrownConrady is corrected, other models
// are taken as undistorted.
bool DeprojectPixel(const Intrinsics& intr, const float pixel[2], float depth, float point[3]);
// 3-D point to pixel; ModifiedBrownConrady and FTheta are applied, other models are uncorrected.
bool ProjectPoint(const Intrinsics& intr, const float point[3], float pixel[2]);
void TransformPoint(const Extrinsics& extr, const float from[3], float to[3]);
// The rigid transform from `from`'s frame to `to`'s, both given as transforms into one reference frame.
Extrinsics Between(const Extrinsics& fromToRef, const Extrinsics& toToRef);
Extrinsics Inverse(const Extrinsics& e);

}  // namespace orvane::rs
