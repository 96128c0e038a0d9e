/*
 * Fixed tables tie each avatar slot to a humanoid bone and to the tracked joint that drives it,
 * once for direct and once for mirrored movement. Lookups by slot test the slot range first and
 * then index a table, so a bad slot gives an empty result rather than a read past the end. Lookups
 * by joint go the other way and scan the body table. Finger slots follow the body slots, so their
 * tables are indexed by the slot minus kFirstFingerSlot.
 */
#include "components/AvatarBoneSlots.h"

#include <vector>

namespace orvane::AvatarBoneSlots {
namespace {

using B = HumanBone;
using J = JointType;

struct BodySlot {
  std::optional<B> bone;
  J direct;
  J mirrored;
};

// A row's position is its slot number, so rows must keep their order: the controllers address
// slots by plain numbers, such as 6 and 10 for the upper arms. The mirrored column swaps left and
// right, and joints on the body's midline are the same in both columns.
constexpr std::array<BodySlot, kBodySlotCount> kBodySlots = {{
    {B::Hips, J::Pelvis, J::Pelvis},
    {B::Spine, J::SpineNaval, J::SpineNaval},
    {B::Chest, J::SpineChest, J::SpineChest},
    {B::Neck, J::Neck, J::Neck},
    {B::Head, J::Head, J::Head},
    {B::LeftShoulder, J::ClavicleLeft, J::ClavicleRight},
    {B::LeftUpperArm, J::ShoulderLeft, J::ShoulderRight},
    {B::LeftLowerArm, J::ElbowLeft, J::ElbowRight},
    {B::LeftHand, J::WristLeft, J::WristRight},
    {B::RightShoulder, J::ClavicleRight, J::ClavicleLeft},
    {B::RightUpperArm, J::ShoulderRight, J::ShoulderLeft},
    {B::RightLowerArm, J::ElbowRight, J::ElbowLeft},
    {B::RightHand, J::WristRight, J::WristLeft},
    {B::LeftUpperLeg, J::HipLeft, J::HipRight},
    {B::LeftLowerLeg, J::KneeLeft, J::KneeRight},
    {B::LeftFoot, J::AnkleLeft, J::AnkleRight},
    {std::nullopt, J::FootLeft, J::FootRight},
    {B::RightUpperLeg, J::HipRight, J::HipLeft},
    {B::RightLowerLeg, J::KneeRight, J::KneeLeft},
    {B::RightFoot, J::AnkleRight, J::AnkleLeft},
    {std::nullopt, J::FootRight, J::FootLeft},
}};

constexpr std::array<BodySlot, kSlotCount - kFirstFingerSlot> kFingerSlots = {{
    {B::LeftIndexProximal, J::HandtipLeft, J::HandtipRight},
    {B::LeftThumbProximal, J::ThumbLeft, J::ThumbRight},
    {B::RightIndexProximal, J::HandtipRight, J::HandtipLeft},
    {B::RightThumbProximal, J::ThumbRight, J::ThumbLeft},
}};

// Three consecutive bones per finger, from the finger's proximal bone.
std::vector<B> Fingers(std::initializer_list<B> proximals) {
  std::vector<B> bones;
  for (B p : proximals) {
    for (int i = 0; i < 3; ++i) bones.push_back(static_cast<B>(static_cast<int>(p) + i));
  }
  return bones;
}

// Built on the first call and kept until the program ends, so the spans given out by
// boneIndex2MultiBoneMap stay valid. The index finger lists hold 12 bones, the thumb lists 3.
const std::array<std::vector<B>, kSlotCount - kFirstFingerSlot>& MultiBones() {
  static const std::array<std::vector<B>, kSlotCount - kFirstFingerSlot> bones = {
      Fingers({B::LeftIndexProximal, B::LeftMiddleProximal, B::LeftRingProximal, B::LeftLittleProximal}),
      Fingers({B::LeftThumbProximal}),
      Fingers({B::RightIndexProximal, B::RightMiddleProximal, B::RightRingProximal, B::RightLittleProximal}),
      Fingers({B::RightThumbProximal}),
  };
  return bones;
}

// The member pointer picks the column to search. No joint occurs twice in a column, so the first
// match is the only one: WristLeft gives slot 8 through direct and slot 12 through mirrored.
int SlotOf(KinectInterop::JointIndex joint, J BodySlot::*map) {
  if (!joint.IsValid()) return -1;
  for (int slot = 0; slot < kBodySlotCount; ++slot) {
    if (kBodySlots[slot].*map == joint.Type()) return slot;
  }
  return -1;
}

}  // namespace

std::optional<HumanBone> boneIndex2HumanBoneMap(int slot) {
  if (IsBodySlot(slot)) return kBodySlots[slot].bone;
  if (IsFingerSlot(slot)) return kFingerSlots[slot - kFirstFingerSlot].bone;
  return std::nullopt;
}

std::optional<JointType> boneIndex2JointMap(int slot) {
  return IsBodySlot(slot) ? std::optional(kBodySlots[slot].direct) : std::nullopt;
}

std::optional<JointType> boneIndex2MirrorJointMap(int slot) {
  return IsBodySlot(slot) ? std::optional(kBodySlots[slot].mirrored) : std::nullopt;
}

std::optional<JointType> boneIndex2FingerMap(int slot) {
  return IsFingerSlot(slot) ? std::optional(kFingerSlots[slot - kFirstFingerSlot].direct) : std::nullopt;
}

std::optional<JointType> boneIndex2MirrorFingerMap(int slot) {
  return IsFingerSlot(slot) ? std::optional(kFingerSlots[slot - kFirstFingerSlot].mirrored) : std::nullopt;
}

int jointMap2boneIndex(KinectInterop::JointIndex joint) { return SlotOf(joint, &BodySlot::direct); }

int mirrorJointMap2boneIndex(KinectInterop::JointIndex joint) { return SlotOf(joint, &BodySlot::mirrored); }

std::span<const HumanBone> boneIndex2MultiBoneMap(int slot) {
  if (!IsFingerSlot(slot)) return {};
  return MultiBones()[slot - kFirstFingerSlot];
}

bool IsLegJoint(JointType joint) {
  switch (joint) {
    case J::HipLeft:
    case J::KneeLeft:
    case J::AnkleLeft:
    case J::HipRight:
    case J::KneeRight:
    case J::AnkleRight:
      return true;
    default:
      return false;
  }
}

}  // namespace orvane::AvatarBoneSlots
