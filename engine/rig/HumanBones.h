#pragma once
// Humanoid bone ids: 19 body bones, then 30 finger bones (five fingers per hand, three bones
// each, proximal first).
#include <optional>
#include <string_view>

namespace orvane {

enum class HumanBone : int {
  Hips = 0,
  Spine,
  Chest,
  Neck,
  Head,
  LeftShoulder,
  LeftUpperArm,
  LeftLowerArm,
  LeftHand,
  RightShoulder,
  RightUpperArm,
  RightLowerArm,
  RightHand,
  LeftUpperLeg,
  LeftLowerLeg,
  LeftFoot,
  RightUpperLeg,
  RightLowerLeg,
  RightFoot,
  LeftThumbProximal,
  LeftThumbIntermediate,
  LeftThumbDistal,
  LeftIndexProximal,
  LeftIndexIntermediate,
  LeftIndexDistal,
  LeftMiddleProximal,
  LeftMiddleIntermediate,
  LeftMiddleDistal,
  LeftRingProximal,
  LeftRingIntermediate,
  LeftRingDistal,
  LeftLittleProximal,
  LeftLittleIntermediate,
  LeftLittleDistal,
  RightThumbProximal,
  RightThumbIntermediate,
  RightThumbDistal,
  RightIndexProximal,
  RightIndexIntermediate,
  RightIndexDistal,
  RightMiddleProximal,
  RightMiddleIntermediate,
  RightMiddleDistal,
  RightRingProximal,
  RightRingIntermediate,
  RightRingDistal,
  RightLittleProximal,
  RightLittleIntermediate,
  RightLittleDistal,
};

inline constexpr int kHumanBodyBoneCount = 19;
inline constexpr int kHumanBoneCount = 49;

constexpr bool IsValidHumanBone(int id) { return id >= 0 && id < kHumanBoneCount; }
constexpr bool IsFingerBone(HumanBone b) { return static_cast<int>(b) >= kHumanBodyBoneCount; }

// "Hips", "LeftUpperArm", ... ("" for an id out of range).
std::string_view HumanBoneName(HumanBone bone);
std::optional<HumanBone> HumanBoneFromName(std::string_view name);

// The bone a bone hangs from in the humanoid hierarchy; nullopt for Hips. A missing
// parent bone of a rig is skipped over (the nearest mapped ancestor counts).
std::optional<HumanBone> HumanBoneParent(HumanBone bone);

// Bones a rig must map to be a humanoid.
bool IsRequiredHumanBone(HumanBone bone);

}  // namespace orvane
