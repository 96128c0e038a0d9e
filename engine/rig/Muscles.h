#pragma once
// The rig's muscles: each turns one bone about one axis of the bone's rest frame (its local
// axes in the rest pose). A muscle value is the bone's rotation about that axis, taken from
// the rotation vector of (rest local rotation)^-1 x (local rotation), mapped so that -1 is
// the lower limit, 0 the rest pose and +1 the upper limit. Hips has no muscles: its placement
// is the pose's body position and rotation.
#include <span>
#include <string>

#include "engine/rig/HumanBones.h"

namespace orvane {

struct MuscleInfo {
  std::string name;  // "LeftUpperArm X", ...
  HumanBone bone;
  int axis;      // 0 = x, 1 = y, 2 = z of the bone's rest frame
  float minDeg;  // < 0
  float maxDeg;  // > 0
};

// Body bones other than Hips: three muscles each (x, y, z); finger bones: proximal bones
// curl and spread, the others curl.
inline constexpr int kMuscleCount = 18 * 3 + 10 * 2 + 20;

std::span<const MuscleInfo> MuscleTable();

// Degrees <-> normalised value over [minDeg, maxDeg] (0 at the rest pose).
float MuscleValueFromDegrees(float degrees, float minDeg, float maxDeg);
float MuscleDegreesFromValue(float value, float minDeg, float maxDeg);

}  // namespace orvane
