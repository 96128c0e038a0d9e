/*
 * Records the model's bones in a T-pose and then turns them each frame to the joint orientations
 * of the followed user. Awake does the setup, and the rest rotations stored there are the base
 * that joint rotations are applied to. Update watches the user id, calibrates or resets when it
 * changes, and poses the model unless that is left to LateUpdate. UpdateAvatar moves the root,
 * then turns the bones slot by slot, and applies muscle limits last because they read back the
 * finished pose. An empty bones list means setup has not run, and posing and resetting then leave
 * the model alone.
 */
#include "components/AvatarController.h"

#include <cmath>
#include <string>

#include "components/AvatarPlaneRect.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/rig/HumanoidRig.h"
#include "kinect/KinectManager.h"
#include "math/Mathf.h"

namespace orvane {

namespace Slots = AvatarBoneSlots;
using J = KinectInterop::JointType;

void AvatarController::Awake() {
  // The test for empty bones keeps a second call from recording the current pose as the rest pose.
  if (GetSceneObject()->ActiveInHierarchy() && bones.empty()) Initialize();
}

void AvatarController::Initialize() {
  // The list must have its full size before MapBones, which writes by slot index, as does the
  // classic override.
  bones.assign(Slots::kSlotCount, nullptr);
  rig = GetComponent<HumanoidRig>();
  MapBones();
  if (rig && rig->MappedBoneCount() == 0) {
    Log::Warning("The rig of " + Name() + " maps no bones (no rig definition yet?): its avatar controller moves none.");
  }
  // Straightening comes before GetInitialRotations so that the recorded rest rotations are those
  // of the T-pose.
  SetModelArmsInTpose();

  initialRotations.assign(Slots::kSlotCount, Quaternion::identity);
  localRotations.assign(Slots::kSlotCount, Quaternion::identity);
  isBoneDisabled.assign(Slots::kSlotCount, false);
  GetInitialRotations();

  fFootDistanceInitial = GetDistanceToGround();
  fFootDistance = 0.0f;
  fFootDistanceTime = 0.0f;

  // The pose is relative to the model's root, so a turned model reads the same hips.
  HumanPose pose;
  if (rig && rig->GetPose(pose)) {
    initialHipsPosition = pose.bodyPosition;
    initialHipsRotation = pose.bodyRotation;
  }
}

// Unmapped slots hold null, which the loops over bones skip. A finger slot gets the first bone of
// its group, whose rest rotation later serves the whole group.
void AvatarController::MapBones() {
  for (int slot = 0; slot < Slots::kSlotCount; ++slot) {
    const auto bone = Slots::boneIndex2HumanBoneMap(slot);
    bones[slot] = bone && rig ? rig->GetBoneTransform(*bone) : nullptr;
  }
}

// Each arm is straightened from the shoulder outward, because turning the upper arm also moves the
// elbow and wrist. An arm without an upper or lower arm bone is left as it is; without a wrist
// only the upper arm is turned.
void AvatarController::SetModelArmsInTpose() {
  const Vector3 right = GetTransform().Right();
  const int leftArm[] = {GetBoneIndexByJoint(J::ShoulderLeft, false), GetBoneIndexByJoint(J::ElbowLeft, false),
                         GetBoneIndexByJoint(J::WristLeft, false)};
  const int rightArm[] = {GetBoneIndexByJoint(J::ShoulderRight, false), GetBoneIndexByJoint(J::ElbowRight, false),
                          GetBoneIndexByJoint(J::WristRight, false)};
  for (const auto& [arm, direction] : {std::pair{leftArm, -right}, std::pair{rightArm, right}}) {
    if (!GetBoneTransform(arm[0]) || !GetBoneTransform(arm[1])) continue;
    TurnArmBoneTowards(arm[0], arm[1], direction);
    if (GetBoneTransform(arm[2])) TurnArmBoneTowards(arm[1], arm[2], direction);
  }
}

// Both slots must hold a bone; the caller checks this.
void AvatarController::TurnArmBoneTowards(int fromSlot, int toSlot, const Vector3& direction) {
  Transform* from = GetBoneTransform(fromSlot);
  const Vector3 along = GetBoneTransform(toSlot)->Position() - from->Position();
  // An arm within 5 degrees of the target is left alone. The turn is multiplied on the left
  // because it is a world rotation: an arm hanging straight down is turned by 90 degrees and keeps
  // its twist relative to that turn.
  if (Vector3::Angle(along, direction) >= 5.0f) {
    from->SetRotation(Quaternion::FromToRotation(along, direction) * from->Rotation());
  }
}

// The model is turned to identity while the bones are read, so the stored rotations do not contain
// its heading; Kinect2AvatarRot puts the heading back. The last line restores it, so a return
// added in between would leave the model turned.
void AvatarController::GetInitialRotations() {
  if (offsetNode) {
    offsetNodePos = offsetNode->GetTransform().Position();
    offsetNodeRot = offsetNode->GetTransform().Rotation();
  }
  Transform& model = GetTransform();
  initialPosition = model.Position();
  initialRotation = model.Rotation();
  model.SetRotation(Quaternion::identity);

  bodyRootPosition = (bodyRoot ? *bodyRoot : model).Position();
  // Kept relative to the anchor, whose current position Kinect2AvatarPos adds back. A model at x =
  // 3 with its anchor at x = 1 stores 2, and an anchor moved to x = 5 then puts the root at 7.
  if (offsetNode) bodyRootPosition -= offsetNodePos;

  for (int slot = 0; slot < Slots::kSlotCount; ++slot) {
    if (!bones[slot]) continue;
    initialRotations[slot] = bones[slot]->Rotation();
    localRotations[slot] = bones[slot]->LocalRotation();
  }

  for (int slot = Slots::kFirstFingerSlot; slot < Slots::kSlotCount && rig; ++slot) {
    const auto list = Slots::boneIndex2MultiBoneMap(slot);
    for (std::size_t i = 0; i < list.size(); ++i) {
      Transform* bone = rig->GetBoneTransform(list[i]);
      if (!bone) continue;
      // Rounds down to the first bone of the same finger: for i = 7 this is list[6]. The three
      // bones of a finger thus share one direction.
      const Transform* proximal = rig->GetBoneTransform(list[i - i % 3]);
      Vector3 along = Vector3::zero;
      if (proximal && proximal->ChildCount() > 0) {
        along = (proximal->GetChild(0)->Position() - proximal->Position()).Normalized();
      }
      const Vector3 axis = Vector3::Cross(along, Vector3::up).Normalized();
      fingerBoneLocalRotations[list[i]] = bone->LocalRotation();
      // The axis is stored in the bone's own frame, so the curl can be multiplied onto the local
      // rotation. A zero axis marks a finger whose direction could not be measured, and
      // TransformSpecialBoneFist skips it.
      fingerBoneLocalAxes[list[i]] = along != Vector3::zero ? bone->InverseTransformDirection(axis).Normalized()
                                                            : Vector3::zero;
    }
  }
  model.SetRotation(initialRotation);
}

KinectManager* AvatarController::Manager() const {
  return kinectManager ? kinectManager : KinectManager::Instance();
}

// An id of 0 stands for no user. Calibration stores the new id and the reset clears it, so each
// runs once per change; a switch straight from one user to another calibrates without a reset.
// This happens here even when the posing is done in LateUpdate.
void AvatarController::Update() {
  KinectManager* manager = Manager();
  const uint64_t userId = manager ? manager->GetUserIdByIndex(playerIndex) : 0;
  if (userId != playerId) {
    if (userId != 0) {
      SuccessfulCalibration(userId, false);
    } else {
      ResetToInitialPosition();
    }
  }
  if (!lateUpdateAvatar && playerId != 0) UpdateAvatar(playerId);
}

void AvatarController::LateUpdate() {
  if (lateUpdateAvatar && playerId != 0) UpdateAvatar(playerId);
}

void AvatarController::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(offsetNode);
  map.RemapInPlace(backgroundPlane);
  map.RemapInPlace(fieldParent);
}

// Accepts the -1 that GetBoneIndexByJoint gives for an unmapped joint, and any index before setup,
// and returns null for both.
Transform* AvatarController::GetBoneTransform(int index) const {
  return index >= 0 && index < GetBoneTransformCount() ? bones[index] : nullptr;
}

int AvatarController::GetBoneIndexByJoint(KinectInterop::JointIndex joint, bool bMirrored) const {
  return bMirrored ? Slots::mirrorJointMap2boneIndex(joint) : Slots::jointMap2boneIndex(joint);
}

// The flag makes UpdateAvatar pass over the bone, which then only follows its parent. With
// resetBone it first returns to its rest rotation relative to that parent. Before setup the flag
// list is empty, so the call does nothing.
void AvatarController::DisableBone(int index, bool resetBone) {
  if (index < 0 || index >= static_cast<int>(isBoneDisabled.size())) return;
  isBoneDisabled[index] = true;
  if (resetBone && bones[index]) bones[index]->SetLocalRotation(localRotations[index]);
}

void AvatarController::EnableBone(int index) {
  if (index >= 0 && index < static_cast<int>(isBoneDisabled.size())) isBoneDisabled[index] = false;
}

bool AvatarController::IsBoneEnabled(int index) const {
  return index >= 0 && index < static_cast<int>(isBoneDisabled.size()) && !isBoneDisabled[index];
}

std::vector<HumanBone> AvatarController::GetHumanBones() const {
  std::vector<HumanBone> ids;
  for (int slot = 0; slot < Slots::kBodySlotCount; ++slot) {
    if (const auto bone = Slots::boneIndex2HumanBoneMap(slot)) ids.push_back(*bone);
  }
  return ids;
}

// The rectangle is measured once, when both the plane and an initialised manager are there, so
// later changes to the plane are not picked up. Until then UserRootPosition maps the overlay
// through the camera instead.
void AvatarController::UpdatePlaneRect() {
  KinectManager* manager = Manager();
  if (planeRectSet || !backgroundPlane || !manager || !manager->IsInitialized()) return;
  planeRect = BackgroundPlaneRect(*backgroundPlane);
  planeRectSet = true;
}

void AvatarController::UpdateAvatar(uint64_t userId) {
  if (!GetSceneObject()->ActiveInHierarchy() || !IsInitialized()) return;
  KinectManager* manager = Manager();
  UpdatePlaneRect();
  if (!externalRootMotion) MoveAvatar(userId);

  // Equal options select the direct map, so setting both gives the same joints as setting neither.
  // With only one set, slot 6 (the left upper arm) follows ShoulderRight.
  const bool flip = mirroredMovement == flipLeftRight;
  // Slots run outward along each limb. World rotations are written, so a bone turned after its
  // parent ends at its own target.
  for (int slot = 0; slot < Slots::kSlotCount; ++slot) {
    if (!bones[slot] || isBoneDisabled[slot]) continue;
    if (Slots::IsBodySlot(slot)) {
      // The slot test above guarantees a value, so the optional can be dereferenced; the finger
      // branch relies on its range in the same way.
      const J joint = *(flip ? Slots::boneIndex2JointMap(slot) : Slots::boneIndex2MirrorJointMap(slot));
      if (externalHeadRotation && joint == J::Head) continue;
      if (externalHandRotations &&
          (joint == J::WristLeft || joint == J::HandLeft || joint == J::WristRight || joint == J::HandRight)) {
        continue;
      }
      TransformBone(userId, joint, slot, flip);
    } else if (fingerOrientations && !externalHandRotations) {
      const J joint = *(flip ? Slots::boneIndex2FingerMap(slot) : Slots::boneIndex2MirrorFingerMap(slot));
      TransformSpecialBoneFingers(userId, joint, slot, flip);
    }
  }

  if (applyMuscleLimits && manager && manager->IsUserTracked(userId)) CheckMuscleLimits();
}

// Read from right to left: the rest rotation, then the joint's rotation, then the model's heading.
// With an identity joint rotation the bone gets its rest rotation turned with the model. Under
// external root motion the current heading is used, since initialRotation would ignore turns made
// elsewhere.
Quaternion AvatarController::Kinect2AvatarRot(const Quaternion& jointRotation, int boneIndex) const {
  const Quaternion r = jointRotation * initialRotations[boneIndex];
  return (externalRootMotion ? GetTransform().Rotation() : initialRotation) * r;
}

void AvatarController::SetBoneRotation(Transform& bone, const Quaternion& target) const {
  if (smoothFactor == 0.0f) {
    bone.SetRotation(target);
  } else {
    // The share of the way covered this frame: a factor of 10 and a frame of 0.02 s give 0.2.
    // Frames of 0.1 s or longer reach the target at once.
    const float t = Mathf::Clamp01(smoothFactor * static_cast<float>(Time::FrameDuration()));
    bone.SetRotation(Quaternion::Slerp(bone.Rotation(), target, t));
  }
}

namespace {
// The dot product is the cosine of half the angle, so rotations below about 0.16 degrees count as
// identity.
bool IsIdentity(const Quaternion& q) { return Quaternion::Dot(q, Quaternion::identity) > 0.999999f; }
}  // namespace

// A bone whose joint is untracked, or has no computed orientation, keeps its last rotation.
void AvatarController::TransformBone(uint64_t userId, J joint, int boneIndex, bool flip) {
  Transform* bone = GetBoneTransform(boneIndex);
  KinectManager* manager = Manager();
  if (!bone || !manager || static_cast<int>(joint) < 0 || !manager->IsJointTracked(userId, joint)) return;
  const Quaternion q = manager->GetJointOrientation(userId, joint, flip);
  // An identity orientation means none was computed; leg bones take it (a straight leg).
  if (IsIdentity(q) && !Slots::IsLegJoint(joint)) return;
  SetBoneRotation(*bone, Kinect2AvatarRot(q, boneIndex));
}

// The bones of the group all get the same world target, built from the rest rotation of the slot's
// own bone, so the fingers move as one straight piece.
void AvatarController::TransformSpecialBoneFingers(uint64_t userId, J joint, int boneIndex, bool flip) {
  KinectManager* manager = Manager();
  if (!rig || !manager || !manager->IsJointTracked(userId, joint)) return;
  const Quaternion q = manager->GetJointOrientation(userId, joint, flip);
  if (IsIdentity(q)) return;
  const Quaternion r = Kinect2AvatarRot(q, boneIndex);
  for (HumanBone id : Slots::boneIndex2MultiBoneMap(boneIndex)) {
    if (Transform* bone = rig->GetBoneTransform(id)) SetBoneRotation(*bone, r);
  }
}

// The curl starts from the recorded rest rotation rather than the current one, so repeating a call
// with the same angle does not add up.
void AvatarController::TransformSpecialBoneFist(int boneIndex, float angle) {
  if (!rig) return;
  const auto list = Slots::boneIndex2MultiBoneMap(boneIndex);
  // The thumb's first bone stays.
  const std::size_t first = boneIndex == 22 || boneIndex == 24 ? 1 : 0;
  for (std::size_t i = first; i < list.size(); ++i) {
    Transform* bone = rig->GetBoneTransform(list[i]);
    const auto axis = fingerBoneLocalAxes.find(list[i]);
    // GetInitialRotations fills both finger maps together, so an axis found here means the
    // rotation lookup below finds its entry too.
    if (!bone || axis == fingerBoneLocalAxes.end() || axis->second == Vector3::zero) continue;
    bone->SetLocalRotation(fingerBoneLocalRotations[list[i]] * Quaternion::AngleAxis(angle, axis->second));
  }
}

void AvatarController::TransformSpecialBoneUnfist(int boneIndex) {
  if (!rig) return;
  for (HumanBone id : Slots::boneIndex2MultiBoneMap(boneIndex)) {
    Transform* bone = rig->GetBoneTransform(id);
    const auto local = fingerBoneLocalRotations.find(id);
    if (bone && local != fingerBoneLocalRotations.end()) bone->SetLocalRotation(local->second);
  }
}

// Muscle values are held to -1..1, so 1.3 becomes 1. The pose is written back only if a value
// changed, with the hips position recorded at setup.
void AvatarController::CheckMuscleLimits() {
  HumanPose pose;
  if (!rig || !rig->GetPose(pose)) return;
  bool changed = false;
  for (float& value : pose.muscles) {
    // NaN compares unequal to everything, so without this skip it would count as a change.
    if (std::isnan(value)) continue;
    const float clamped = Mathf::Clamp(value, -1.0f, 1.0f);
    changed |= clamped != value;
    value = clamped;
  }
  if (!changed) return;
  // Read and written relative to the model's root: the hips keep the rotation just read, so a
  // turned model does not turn over when a limit applies.
  pose.bodyPosition = initialHipsPosition;
  rig->SetPose(pose);
}

void AvatarController::RestoreOffsetNode() {
  if (offsetNode) offsetNode->GetTransform().SetPositionAndRotation(offsetNodePos, offsetNodeRot);
}

// Clearing offsetCalibrated makes the next MoveAvatar take this user's position as the new zero
// point. With resetInitialTransform the model's present place becomes its start, which has to be
// read before the model is moved back.
void AvatarController::SuccessfulCalibration(uint64_t userId, bool resetInitialTransform) {
  playerId = userId;
  Log::Info("SuccessfulCalibration. UserId: " + std::to_string(userId));
  RestoreOffsetNode();
  Transform& model = GetTransform();
  if (resetInitialTransform) {
    bodyRootPosition = initialPosition = model.Position();
    initialRotation = model.Rotation();
  }
  model.SetPositionAndRotation(initialPosition, initialRotation);
  offsetCalibrated = false;
}

// The user is forgotten even when setup has not run.
void AvatarController::ResetToInitialPosition() {
  playerId = 0;
  if (!IsInitialized()) return;
  Transform& model = GetTransform();
  // The rest rotations were recorded with the model at identity, so it must stand that way while
  // they are written back. Its heading returns on the last line.
  model.SetRotation(Quaternion::identity);
  // Twice: a child set before its parent is moved again by the parent.
  for (int pass = 0; pass < 2; ++pass) {
    for (int slot = 0; slot < Slots::kSlotCount; ++slot) {
      if (bones[slot]) bones[slot]->SetRotation(initialRotations[slot]);
    }
  }
  for (const auto& [id, local] : fingerBoneLocalRotations) {
    if (Transform* bone = rig ? rig->GetBoneTransform(id) : nullptr) bone->SetLocalRotation(local);
  }
  RestoreOffsetNode();
  model.SetPositionAndRotation(initialPosition, initialRotation);
}

// Bone rotations stay as they are; only the root's start changes, and the next move measures the
// user's displacement afresh.
void AvatarController::ResetInitialTransform(const Vector3& position, const Vector3& rotation) {
  bodyRootPosition = initialPosition = position;
  initialRotation = Quaternion::Euler(rotation);
  GetTransform().SetPositionAndRotation(initialPosition, initialRotation);
  offsetCalibrated = false;
}

Transform& AvatarController::RootTransform() const { return bodyRoot ? *bodyRoot : GetTransform(); }

// The sign gives the shift needed to reach the plane: a foot at height 0.05 gives -0.05, one below
// the plane a positive value.
float AvatarController::GetTransformDistanceToGround(const Transform* t) const {
  return t ? -t->Position().y : 0.0f;
}

float AvatarController::GetDistanceToGround() {
  // The feet are looked up until one is found and then kept. MapBones leaves the foot-end slots
  // empty, so the ankles are used, and both sides switch together to avoid comparing a foot with
  // an ankle.
  if (!leftFoot && !rightFoot) {
    leftFoot = GetBoneTransform(GetBoneIndexByJoint(J::FootLeft, false));
    rightFoot = GetBoneTransform(GetBoneIndexByJoint(J::FootRight, false));
    if (!leftFoot || !rightFoot) {
      leftFoot = GetBoneTransform(GetBoneIndexByJoint(J::AnkleLeft, false));
      rightFoot = GetBoneTransform(GetBoneIndexByJoint(J::AnkleRight, false));
    }
  }
  constexpr float kNone = 1000.0f;
  const float left = leftFoot ? GetTransformDistanceToGround(leftFoot) : kNone;
  const float right = rightFoot ? GetTransformDistanceToGround(rightFoot) : kNone;
  // Compares sizes but keeps the sign: -0.02 and -0.30 give -0.02. A missing foot counts as 1000,
  // so a present one nearer than that wins.
  const float nearer = std::fabs(left) < std::fabs(right) ? left : right;
  return nearer == kNone ? 0.0f : nearer;
}

}  // namespace orvane
