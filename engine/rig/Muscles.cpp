/*
 * Builds the muscle table and converts between degrees and muscle values. The table lists the body
 * bones in kBody order, then the finger bones by id. A muscle's position in it is also its index
 * in muscleLimits and in a pose's muscles, so reordering changes what existing poses mean, and
 * SetPose needs the muscles of one bone side by side.
 */
#include "engine/rig/Muscles.h"

#include <vector>

namespace orvane {
namespace {

struct BodyLimits {
  HumanBone bone;
  float x, y, z;  // symmetric limits in degrees
};

// Rest frames follow the standard skeleton: T-pose, model facing +z, y up, x to the right.
constexpr BodyLimits kBody[] = {
    {HumanBone::Spine, 40, 40, 40},         {HumanBone::Chest, 40, 40, 40},
    {HumanBone::Neck, 40, 40, 40},          {HumanBone::Head, 40, 60, 40},
    {HumanBone::LeftShoulder, 20, 30, 30},  {HumanBone::LeftUpperArm, 90, 120, 120},
    {HumanBone::LeftLowerArm, 90, 150, 150}, {HumanBone::LeftHand, 90, 80, 80},
    {HumanBone::RightShoulder, 20, 30, 30}, {HumanBone::RightUpperArm, 90, 120, 120},
    {HumanBone::RightLowerArm, 90, 150, 150}, {HumanBone::RightHand, 90, 80, 80},
    {HumanBone::LeftUpperLeg, 120, 60, 80}, {HumanBone::LeftLowerLeg, 150, 60, 30},
    {HumanBone::LeftFoot, 60, 40, 40},      {HumanBone::RightUpperLeg, 120, 60, 80},
    {HumanBone::RightLowerLeg, 150, 60, 30}, {HumanBone::RightFoot, 60, 40, 40},
};

std::vector<MuscleInfo> Build() {
  std::vector<MuscleInfo> t;
  t.reserve(kMuscleCount);
  const char* axisName[] = {" X", " Y", " Z"};
  for (const auto& b : kBody) {
    const float lim[] = {b.x, b.y, b.z};
    for (int a = 0; a < 3; ++a) {
      t.push_back({std::string(HumanBoneName(b.bone)) + axisName[a], b.bone, a, -lim[a], lim[a]});
    }
  }
  for (int i = kHumanBodyBoneCount; i < kHumanBoneCount; ++i) {
    const auto bone = static_cast<HumanBone>(i);
    // Each hand has 15 finger bones, three per finger with the thumb first. Offset 18 gives 3: the
    // second hand, first bone of the finger after the thumb.
    const int inHand = (i - kHumanBodyBoneCount) % 15;
    const bool thumb = inHand < 3;
    // Fingers point along the arm (x) and curl about z; the thumb points forward and curls about y.
    const int curlAxis = thumb ? 1 : 2;
    const int spreadAxis = thumb ? 2 : 1;
    const std::string name(HumanBoneName(bone));
    t.push_back({name + " Stretch", bone, curlAxis, -100, 100});
    // Remainder 0 is the first bone of a finger, the one that can also spread.
    if (inHand % 3 == 0) t.push_back({name + " Spread", bone, spreadAxis, -30, 30});
  }
  return t;
}

}  // namespace

std::span<const MuscleInfo> MuscleTable() {
  // Built on the first call and kept, so the returned span stays valid.
  static const std::vector<MuscleInfo> table = Build();
  return table;
}

float MuscleValueFromDegrees(float degrees, float minDeg, float maxDeg) {
  // Each side is scaled by its own limit: with -30..60, 30 gives 0.5 and -15 gives -0.5. A limit
  // that is not on its side of zero gives 0 instead of a bad division.
  if (degrees >= 0) return maxDeg > 0 ? degrees / maxDeg : 0.0f;
  return minDeg < 0 ? -degrees / minDeg : 0.0f;
}

float MuscleDegreesFromValue(float value, float minDeg, float maxDeg) {
  return value >= 0 ? value * maxDeg : -value * minDeg;
}

}  // namespace orvane
