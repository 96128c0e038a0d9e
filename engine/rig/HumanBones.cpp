/*
 * Answers questions about humanoid bone ids: their names, their parents and whether a rig must
 * have them. Everything rests on the numeric order of the HumanBone enum, which indexes the name
 * table and lets finger parents be computed rather than listed. Body bones are handled case by
 * case, so a change to the enum has to be carried through the table, the finger arithmetic and
 * both switches.
 */
#include "engine/rig/HumanBones.h"

#include <array>

namespace orvane {
namespace {

// Must follow the enum order exactly. Too many entries fail to compile, but too few leave empty
// names at the end.
constexpr std::array<std::string_view, kHumanBoneCount> kNames = {
    "Hips",
    "Spine",
    "Chest",
    "Neck",
    "Head",
    "LeftShoulder",
    "LeftUpperArm",
    "LeftLowerArm",
    "LeftHand",
    "RightShoulder",
    "RightUpperArm",
    "RightLowerArm",
    "RightHand",
    "LeftUpperLeg",
    "LeftLowerLeg",
    "LeftFoot",
    "RightUpperLeg",
    "RightLowerLeg",
    "RightFoot",
    "LeftThumbProximal",
    "LeftThumbIntermediate",
    "LeftThumbDistal",
    "LeftIndexProximal",
    "LeftIndexIntermediate",
    "LeftIndexDistal",
    "LeftMiddleProximal",
    "LeftMiddleIntermediate",
    "LeftMiddleDistal",
    "LeftRingProximal",
    "LeftRingIntermediate",
    "LeftRingDistal",
    "LeftLittleProximal",
    "LeftLittleIntermediate",
    "LeftLittleDistal",
    "RightThumbProximal",
    "RightThumbIntermediate",
    "RightThumbDistal",
    "RightIndexProximal",
    "RightIndexIntermediate",
    "RightIndexDistal",
    "RightMiddleProximal",
    "RightMiddleIntermediate",
    "RightMiddleDistal",
    "RightRingProximal",
    "RightRingIntermediate",
    "RightRingDistal",
    "RightLittleProximal",
    "RightLittleIntermediate",
    "RightLittleDistal",
};

}  // namespace

std::string_view HumanBoneName(HumanBone bone) {
  const int i = static_cast<int>(bone);
  return IsValidHumanBone(i) ? kNames[i] : std::string_view();
}

// Exact, case-sensitive match by linear search.
std::optional<HumanBone> HumanBoneFromName(std::string_view name) {
  for (int i = 0; i < kHumanBoneCount; ++i) {
    if (kNames[i] == name) return static_cast<HumanBone>(i);
  }
  return std::nullopt;
}

// Knows nothing of a particular rig, so skipping an unmapped parent means calling again with the
// result: LeftUpperArm gives LeftShoulder, then Chest, then Spine.
std::optional<HumanBone> HumanBoneParent(HumanBone bone) {
  using B = HumanBone;
  const int i = static_cast<int>(bone);
  // The range test has to come first, because IsFingerBone checks only the lower bound and would
  // accept 60.
  if (!IsValidHumanBone(i) || bone == B::Hips) return std::nullopt;
  if (IsFingerBone(bone)) {
    const int f = i - kHumanBodyBoneCount;  // 0..29
    // LeftIndexIntermediate is 23, so f is 4 and the parent is 22, LeftIndexProximal.
    // RightThumbProximal is 34, so f is 15, a multiple of 3 and not below 15, which gives
    // RightHand.
    if (f % 3 != 0) return static_cast<B>(i - 1);
    return f < 15 ? B::LeftHand : B::RightHand;
  }
  switch (bone) {
    case B::Spine: return B::Hips;
    case B::Chest: return B::Spine;
    case B::Neck: return B::Chest;
    case B::Head: return B::Neck;
    case B::LeftShoulder: return B::Chest;
    case B::LeftUpperArm: return B::LeftShoulder;
    case B::LeftLowerArm: return B::LeftUpperArm;
    case B::LeftHand: return B::LeftLowerArm;
    case B::RightShoulder: return B::Chest;
    case B::RightUpperArm: return B::RightShoulder;
    case B::RightLowerArm: return B::RightUpperArm;
    case B::RightHand: return B::RightLowerArm;
    case B::LeftUpperLeg: return B::Hips;
    case B::LeftLowerLeg: return B::LeftUpperLeg;
    case B::LeftFoot: return B::LeftLowerLeg;
    case B::RightUpperLeg: return B::Hips;
    case B::RightLowerLeg: return B::RightUpperLeg;
    case B::RightFoot: return B::RightLowerLeg;
    default: return std::nullopt;
  }
}

bool IsRequiredHumanBone(HumanBone bone) {
  using B = HumanBone;
  switch (bone) {
    case B::Hips:
    case B::Spine:
    case B::Head:
    case B::LeftUpperArm:
    case B::LeftLowerArm:
    case B::LeftHand:
    case B::RightUpperArm:
    case B::RightLowerArm:
    case B::RightHand:
    case B::LeftUpperLeg:
    case B::LeftLowerLeg:
    case B::LeftFoot:
    case B::RightUpperLeg:
    case B::RightLowerLeg:
    case B::RightFoot:
      return true;
    // Chest, Neck, both shoulders and the fingers end up here, as do ids out of range.
    default:
      return false;
  }
}

}  // namespace orvane
