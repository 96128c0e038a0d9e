#pragma once
// The avatar controller's 25 bone slots: 0..20 are body slots driven by a body joint, 21..24
// finger slots. Fixed tables shared by every controller, filled before first use.
#include <array>
#include <optional>
#include <span>

#include "engine/rig/HumanBones.h"
#include "kinect/KinectTypes.h"

namespace orvane::AvatarBoneSlots {

using JointType = KinectInterop::JointType;

inline constexpr int kSlotCount = 25;
inline constexpr int kBodySlotCount = 21;  // slots 0..20
inline constexpr int kFirstFingerSlot = 21;

constexpr bool IsValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }
constexpr bool IsBodySlot(int slot) { return slot >= 0 && slot < kBodySlotCount; }
constexpr bool IsFingerSlot(int slot) { return slot >= kFirstFingerSlot && slot < kSlotCount; }

// Humanoid bone id of a slot; none for the foot-end slots 16 and 20 and for bad slots.
std::optional<HumanBone> boneIndex2HumanBoneMap(int slot);
// Joint of a body slot (direct or mirrored); of a finger slot (direct or mirrored). A slot of the
// other kind gives none.
std::optional<JointType> boneIndex2JointMap(int slot);
std::optional<JointType> boneIndex2MirrorJointMap(int slot);
std::optional<JointType> boneIndex2FingerMap(int slot);
std::optional<JointType> boneIndex2MirrorFingerMap(int slot);
// The body slot a joint drives through the direct or the mirrored map; -1 for a joint that
// drives none (the hand, face and finger joints, numbers outside the joints).
int jointMap2boneIndex(KinectInterop::JointIndex joint);
int mirrorJointMap2boneIndex(KinectInterop::JointIndex joint);
// The humanoid bones a finger slot moves together, three per finger, proximal first; empty for
// any other slot.
std::span<const HumanBone> boneIndex2MultiBoneMap(int slot);

// HipLeft, KneeLeft, AnkleLeft and the right ones (not the feet).
bool IsLegJoint(JointType joint);

}  // namespace orvane::AvatarBoneSlots
