/*
 * Fits a model to the tracked user by scaling its body and then its arms and legs, so that segment
 * lengths match the user's. Awake records the model's own scales and world lengths once; later
 * scales are computed from that baseline. Update picks the user, measures the joints and passes
 * the lengths to ScaleAvatar, which turns them into user/model ratios and applies them. LateUpdate
 * fits the limbs again with the stored ratios, because the local scale a limb needs changes with
 * the pose. Zero carries "unknown" throughout: user id 0 is nobody, a zero position is an unseen
 * joint, and a zero length leaves the previous limb ratio standing.
 */
#include "components/AvatarScaler.h"

#include <algorithm>
#include <cmath>

#include "components/AvatarController.h"
#include "components/AvatarPlaneRect.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "engine/rig/HumanoidRig.h"
#include "kinect/KinectManager.h"
#include "math/Format.h"
#include "math/Mathf.h"

namespace orvane {

using B = HumanBone;
using J = KinectInterop::JointType;

namespace {

// Clears `ok` when an end is missing but never sets it, so the caller must start it at true. The 0
// returned then reads as "length unknown" further on.
float Distance(Transform* a, Transform* b, bool& ok) {
  if (!a || !b) {
    ok = false;
    return 0.0f;
  }
  return Vector3::Distance(a->Position(), b->Position());
}

// A missing bone gets scale one, so the recorded baseline is always usable as a factor.
Vector3 ScaleOf(const Transform* t) { return t ? t->LocalScale() : Vector3::one; }

// Smoothing closes a share of the remaining gap per frame: at 0.02 s and a factor of 10 the share
// is 0.2, so a scale of 1.0 heading for 1.5 goes to 1.1. A factor of 0 means jump to the target.
void ApplyScale(Transform& t, const Vector3& target, float fSmooth) {
  if (fSmooth == 0.0f) {
    t.SetLocalScale(target);
  } else {
    t.SetLocalScale(Vector3::Lerp(t.LocalScale(), target, static_cast<float>(Time::FrameDuration()) * fSmooth));
  }
}

// Gives the bone the local scale at which it is `ratio` x `modelLength` long (from the bone to
// `end`) under its parent's present scale and pose. The body's non-uniform scale reaches the
// limb through its parents, so the factor depends on the direction the limb points in: it is
// measured at the model's own local scale rather than taken from the parent's height ratio.
// Without an end (or a zero length there) the ratio is divided by the parent's.
bool FitBone(Transform& bone, Transform* end, const Vector3& modelScale, float modelLength, float parentScale,
             float ratio) {
  // Fallback without a measurable end: a ratio of 1.2 under a parent already scaled 1.1 leaves
  // about 1.09 for the bone itself.
  float factor = parentScale > 0.0f ? ratio / parentScale : ratio;
  if (end && modelLength > 0.0f) {
    // The bone is put back to its own scale before measuring, so repeated calls don't build on
    // their last result. Example: a 0.30 m bone under a body scaled 1.1 along it now measures 0.33
    // m; for a ratio of 1.2 the factor is 0.36 / 0.33, about 1.09. Pointing along an axis scaled
    // 1.5 it would measure 0.45 m and need 0.8.
    bone.SetLocalScale(modelScale);
    const float unscaled = Vector3::Distance(bone.Position(), end->Position());
    if (unscaled > 1e-6f) factor = ratio * modelLength / unscaled;
  }
  // Written as a negated comparison so that NaN is refused too. If the bone was measured above, it
  // stays at its model scale in that case.
  if (!(factor > 0.0f) || !std::isfinite(factor)) return false;
  bone.SetLocalScale(modelScale * factor);
  return true;
}

}  // namespace

// Looked up on every call, never stored; a manager set by hand takes precedence over the single
// instance.
KinectManager* AvatarScaler::Manager() const { return kinectManager ? kinectManager : KinectManager::Instance(); }

// Only the plane and the text are remapped here. The bone transforms are found by Awake on the
// object itself.
void AvatarScaler::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(backgroundPlane);
  map.RemapInPlace(debugText);
}

void AvatarScaler::Awake() {
  // Measuring a second time would take an already scaled model as the baseline, and later ratios
  // would come out wrong.
  if (scalerInited) return;
  avtController = GetComponent<AvatarController>();
  bodyScaleTransform = &GetTransform();
  const HumanoidRig* rig = GetComponent<HumanoidRig>();
  // The rig counts as usable only if it yields a hips bone; otherwise the bones come from the
  // controller's slots.
  if (rig && rig->GetBoneTransform(B::Hips)) {
    leftShoulderScaleTransform = rig->GetBoneTransform(B::LeftUpperArm);
    leftElbowScaleTransform = rig->GetBoneTransform(B::LeftLowerArm);
    rightShoulderScaleTransform = rig->GetBoneTransform(B::RightUpperArm);
    rightElbowScaleTransform = rig->GetBoneTransform(B::RightLowerArm);
    leftHipScaleTransform = rig->GetBoneTransform(B::LeftUpperLeg);
    leftKneeScaleTransform = rig->GetBoneTransform(B::LeftLowerLeg);
    rightHipScaleTransform = rig->GetBoneTransform(B::RightUpperLeg);
    rightKneeScaleTransform = rig->GetBoneTransform(B::RightLowerLeg);
    // Hands and feet are never scaled themselves. They are the end points that give the lower arms
    // and lower legs a length.
    leftHandTransform = rig->GetBoneTransform(B::LeftHand);
    rightHandTransform = rig->GetBoneTransform(B::RightHand);
    leftFootTransform = rig->GetBoneTransform(B::LeftFoot);
    rightFootTransform = rig->GetBoneTransform(B::RightFoot);
  } else if (avtController) {
    // Cleared so that the length measurements below also take the controller's branch; lengths and
    // transforms must come from the same source.
    rig = nullptr;
    // Uses the unmirrored joint map: these are the model's own left and right. Mirroring comes in
    // later, when ScaleAvatar chooses which user side feeds which limb. The slots exist only once
    // the controller is initialised.
    auto slot = [this](J joint) { return avtController->GetBoneTransform(avtController->GetBoneIndexByJoint(joint, false)); };
    leftShoulderScaleTransform = slot(J::ShoulderLeft);
    leftElbowScaleTransform = slot(J::ElbowLeft);
    rightShoulderScaleTransform = slot(J::ShoulderRight);
    rightElbowScaleTransform = slot(J::ElbowRight);
    leftHipScaleTransform = slot(J::HipLeft);
    leftKneeScaleTransform = slot(J::KneeLeft);
    rightHipScaleTransform = slot(J::HipRight);
    rightKneeScaleTransform = slot(J::KneeRight);
    leftHandTransform = slot(J::WristLeft);
    rightHandTransform = slot(J::WristRight);
    leftFootTransform = slot(J::AnkleLeft);
    rightFootTransform = slot(J::AnkleRight);
  } else {
    // scalerInited stays false on this path, so Update looks for no user and LateUpdate fits no
    // limbs.
    bodyScaleTransform = nullptr;
    return;  // nothing to measure: never scaled
  }

  // These local scales must be read before anything is scaled: each later scale is one of them
  // times a factor, not a change to the present scale.
  modelBodyScale = ScaleOf(bodyScaleTransform);
  modelLeftShoulderScale = ScaleOf(leftShoulderScaleTransform);
  modelLeftElbowScale = ScaleOf(leftElbowScaleTransform);
  modelRightShoulderScale = ScaleOf(rightShoulderScaleTransform);
  modelRightElbowScale = ScaleOf(rightElbowScaleTransform);
  modelLeftHipScale = ScaleOf(leftHipScaleTransform);
  modelLeftKneeScale = ScaleOf(leftKneeScaleTransform);
  modelRightHipScale = ScaleOf(rightHipScaleTransform);
  modelRightKneeScale = ScaleOf(rightKneeScaleTransform);

  // World lengths in the pose and scale the model has on waking. A length that can't be measured
  // is left at 0, which later keeps its ratio from being computed; the returned flags are not
  // needed for that.
  if (rig) {
    GetModelBodyHeight(*rig, modelBodyHeight, modelBodyWidth);
    GetModelBoneLength(*rig, B::LeftUpperArm, B::LeftLowerArm, modelLeftUpperArmLength);
    GetModelBoneLength(*rig, B::LeftLowerArm, B::LeftHand, modelLeftLowerArmLength);
    GetModelBoneLength(*rig, B::RightUpperArm, B::RightLowerArm, modelRightUpperArmLength);
    GetModelBoneLength(*rig, B::RightLowerArm, B::RightHand, modelRightLowerArmLength);
    GetModelBoneLength(*rig, B::LeftUpperLeg, B::LeftLowerLeg, modelLeftUpperLegLength);
    GetModelBoneLength(*rig, B::LeftLowerLeg, B::LeftFoot, modelLeftLowerLegLength);
    GetModelBoneLength(*rig, B::RightUpperLeg, B::RightLowerLeg, modelRightUpperLegLength);
    GetModelBoneLength(*rig, B::RightLowerLeg, B::RightFoot, modelRightLowerLegLength);
  } else {
    const AvatarController& c = *avtController.Get();
    GetModelBodyHeight(c, modelBodyHeight, modelBodyWidth);
    GetModelBoneLength(c, J::ShoulderLeft, J::ElbowLeft, modelLeftUpperArmLength);
    GetModelBoneLength(c, J::ElbowLeft, J::WristLeft, modelLeftLowerArmLength);
    GetModelBoneLength(c, J::ShoulderRight, J::ElbowRight, modelRightUpperArmLength);
    GetModelBoneLength(c, J::ElbowRight, J::WristRight, modelRightLowerArmLength);
    GetModelBoneLength(c, J::HipLeft, J::KneeLeft, modelLeftUpperLegLength);
    GetModelBoneLength(c, J::KneeLeft, J::AnkleLeft, modelLeftLowerLegLength);
    GetModelBoneLength(c, J::HipRight, J::KneeRight, modelRightUpperLegLength);
    GetModelBoneLength(c, J::KneeRight, J::AnkleRight, modelRightLowerLegLength);
  }
  scalerInited = true;
}

namespace {

// Height between the shoulders' and the hips' midpoints, width between the shoulders.
bool BodyHeightAndWidth(Transform* leftShoulder, Transform* rightShoulder, Transform* leftHip, Transform* rightHip,
                        float& height, float& width) {
  // Both results are zeroed first, so a missing bone can't leave an old value behind.
  height = width = 0.0f;
  if (!leftShoulder || !rightShoulder || !leftHip || !rightHip) return false;
  // Midpoints make the height independent of which side is measured. With shoulders at y 1.4 and
  // hips at y 0.9, one above the other, the height is 0.5.
  const Vector3 shoulders = (leftShoulder->Position() + rightShoulder->Position()) * 0.5f;
  const Vector3 hips = (leftHip->Position() + rightHip->Position()) * 0.5f;
  height = Vector3::Distance(shoulders, hips);
  width = Vector3::Distance(leftShoulder->Position(), rightShoulder->Position());
  return true;
}

}  // namespace

bool AvatarScaler::GetModelBodyHeight(const HumanoidRig& rig, float& height, float& width) const {
  return BodyHeightAndWidth(rig.GetBoneTransform(B::LeftUpperArm), rig.GetBoneTransform(B::RightUpperArm),
                            rig.GetBoneTransform(B::LeftUpperLeg), rig.GetBoneTransform(B::RightUpperLeg), height,
                            width);
}

bool AvatarScaler::GetModelBodyHeight(const AvatarController& c, float& height, float& width) const {
  auto slot = [&c](J joint) { return c.GetBoneTransform(c.GetBoneIndexByJoint(joint, false)); };
  return BodyHeightAndWidth(slot(J::ShoulderLeft), slot(J::ShoulderRight), slot(J::HipLeft), slot(J::HipRight),
                            height, width);
}

// Gives length 0 and false when either bone is missing.
bool AvatarScaler::GetModelBoneLength(const HumanoidRig& rig, HumanBone baseBone, HumanBone endBone,
                                      float& length) const {
  bool ok = true;
  length = Distance(rig.GetBoneTransform(baseBone), rig.GetBoneTransform(endBone), ok);
  return ok;
}

bool AvatarScaler::GetModelBoneLength(const AvatarController& c, J baseJoint, J endJoint, float& length) const {
  bool ok = true;
  length = Distance(c.GetBoneTransform(c.GetBoneIndexByJoint(baseJoint, false)),
                    c.GetBoneTransform(c.GetBoneIndexByJoint(endJoint, false)), ok);
  return ok;
}


// Returns the user at playerIndex, or 0 when there is none or when that user stands or reaches so
// that the measurements would be poor. It runs each Update, so a user who is refused for a moment
// and then accepted again counts as new and is measured and fitted afresh.
uint64_t AvatarScaler::AcceptedUser(const KinectManager& manager) const {
  const uint64_t userId = manager.GetUserIdByIndex(playerIndex);
  // A minimum distance of 0 or less turns off the wrist checks as well, not just the distance
  // check.
  if (userId == 0 || minUserDistance <= 0.0f) return userId;
  const Vector3 user = manager.GetUserPosition(userId);
  if (user.z < minUserDistance) return 0;
  for (J wrist : {J::WristLeft, J::WristRight}) {
    // With the checks on, both wrists must be tracked, as a missing one can't be shown to be out
    // of the way. For a body at z 2.0, a wrist at 1.6 (-0.4) is refused and one at 1.8 (-0.2)
    // passes.
    if (!manager.IsJointTracked(userId, wrist)) return 0;
    // A wrist far in front of the body: the arms reach towards the sensor and measure short.
    if (manager.GetJointPosition(userId, wrist).z - user.z <= -0.3f) return 0;
  }
  return userId;
}

// Two paths lead to scaling: a change of user fits at once, and continuous scaling follows the
// current user with smoothing.
void AvatarScaler::Update() {
  KinectManager* manager = Manager();
  if (scalerInited && manager && manager->IsInitialized()) {
    // The rectangle is taken once and kept, so moving or resizing the plane afterwards doesn't
    // change it.
    if (backgroundPlane && !planeRectSet) {
      planeRect = BackgroundPlaneRect(*backgroundPlane);
      planeRectSet = true;
    }
    const uint64_t userId = AcceptedUser(*manager);
    if (userId != currentUserId) {
      // Must be set before measuring, since GetJointPosition reads the joints of currentUserId.
      currentUserId = userId;
      // When the user leaves, nothing is reset: the model keeps the scale of the last user.
      if (userId != 0) {
        GetUserBodySize(true, true, true);
        ScaleAvatar(0.0f, false);  // a new user is fitted at once
      }
    }
  }
  // Runs every frame while there is a user. Joints lost in the meantime give zero lengths, and the
  // limbs go on towards their last known ratios.
  if (currentUserId != 0 && continuousScaling) {
    GetUserBodySize(true, true, true);
    ScaleAvatar(smoothFactor, false);
  }
}

// Prefers the place where the joint is seen over the color image, on the plane or through the
// camera, so that the model fits the picture of the user. Vector3::zero means no position, and
// callers test for it.
Vector3 AvatarScaler::GetJointPosition(const KinectManager& manager, J joint) const {
  if (!manager.IsJointTracked(currentUserId, joint)) return Vector3::zero;
  Vector3 pos = Vector3::zero;
  if (backgroundPlane && planeRectSet) {
    const Vector2 o = manager.GetJointPosColorOverlay(currentUserId, joint, sensorIndex, planeRect);
    // The joints share the plane's z, so distances between them are those seen in the image,
    // without depth.
    pos = {o.x, o.y, backgroundPlane->Position().z};
  } else if (const Camera* camera = foregroundCamera.Get()) {
    const CameraView view = camera->View();
    pos = manager.GetJointPosColorOverlay(currentUserId, joint, sensorIndex, &view,
                                          PortraitBackground::OverlayRect(view.PixelRect()));
  }
  // The tracked position serves when neither plane nor camera is set, or when the camera overlay
  // gave zero.
  return pos != Vector3::zero ? pos : manager.GetJointPosition(currentUserId, joint);
}

// Needs both hips and both shoulders; with one missing, height and width are both 0. The factors
// are applied to the user's size here, so a height factor of 1.1 turns a 0.50 m torso into 0.55 m
// and the model comes out a tenth larger.
bool AvatarScaler::GetUserBodyHeight(const KinectManager& manager, float scaleFactor, float widthFactor,
                                     float& height, float& width) const {
  height = width = 0.0f;
  const Vector3 hipLeft = GetJointPosition(manager, J::HipLeft);
  const Vector3 hipRight = GetJointPosition(manager, J::HipRight);
  const Vector3 shoulderLeft = GetJointPosition(manager, J::ShoulderLeft);
  const Vector3 shoulderRight = GetJointPosition(manager, J::ShoulderRight);
  if (hipLeft == Vector3::zero || hipRight == Vector3::zero || shoulderLeft == Vector3::zero ||
      shoulderRight == Vector3::zero) {
    return false;
  }
  height = Vector3::Distance((shoulderLeft + shoulderRight) * 0.5f, (hipLeft + hipRight) * 0.5f) * scaleFactor;
  width = Vector3::Distance(shoulderLeft, shoulderRight) * widthFactor;
  return true;
}

// Leaves length at 0 when either joint has no position, which lets the other side's length win in
// GetUserBodySize.
bool AvatarScaler::GetUserBoneLength(const KinectManager& manager, J baseJoint, J endJoint, float scaleFactor,
                                     float& length) const {
  length = 0.0f;
  const Vector3 a = GetJointPosition(manager, baseJoint);
  const Vector3 b = GetJointPosition(manager, endJoint);
  if (a == Vector3::zero || b == Vector3::zero) return false;
  length = Vector3::Distance(a, b) * scaleFactor;
  return true;
}

// Only measures and stores; nothing on the model changes until ScaleAvatar runs. Without a manager
// the earlier measurements stay.
void AvatarScaler::GetUserBodySize(bool bBody, bool bArms, bool bLegs) {
  const KinectManager* manager = Manager();
  if (!manager) return;
  if (bBody) GetUserBodyHeight(*manager, bodyScaleFactor, bodyWidthFactor, userBodyHeight, userBodyWidth);
  // Both sides take the longer of the two: one side is often foreshortened.
  auto limbs = [&](J root, J mid, J end, J rootR, J midR, J endR, float factor, float& upperL, float& lowerL,
                   float& upperR, float& lowerR) {
    GetUserBoneLength(*manager, root, mid, factor, upperL);
    GetUserBoneLength(*manager, mid, end, factor, lowerL);
    GetUserBoneLength(*manager, rootR, midR, factor, upperR);
    GetUserBoneLength(*manager, midR, endR, factor, lowerR);
    // An untracked side measured 0, so the tracked one supplies both: 0 and 0.29 give 0.29 twice.
    // With both untracked the result is 0 and the limb keeps its ratio.
    upperL = upperR = std::max(upperL, upperR);
    lowerL = lowerR = std::max(lowerL, lowerR);
  };
  if (bArms) {
    limbs(J::ShoulderLeft, J::ElbowLeft, J::WristLeft, J::ShoulderRight, J::ElbowRight, J::WristRight, armScaleFactor,
          leftUpperArmLength, leftLowerArmLength, rightUpperArmLength, rightLowerArmLength);
  }
  if (bLegs) {
    limbs(J::HipLeft, J::KneeLeft, J::AnkleLeft, J::HipRight, J::KneeRight, J::AnkleRight, legScaleFactor,
          leftUpperLegLength, leftLowerLegLength, rightUpperLegLength, rightLowerLegLength);
  }
}

// The order matters: body first, then each upper segment before its lower one. FitBone measures a
// limb under the scale its parents have at that moment, so a parent scaled later would make the
// result wrong. A body, arm or leg factor of 0 or less skips that group.
void AvatarScaler::ScaleAvatar(float fSmooth, bool bInitialScale) {
  (void)bInitialScale;
  if (bodyScaleFactor > 0.0f) {
    SetupBodyScale(bodyScaleTransform, modelBodyScale, modelBodyHeight, modelBodyWidth, userBodyHeight, userBodyWidth,
                   fSmooth, fScaleBodyHeight, fScaleBodyWidth);
    if (avtController) {
      // The root offset is captured again on the controller's next moved frame.
      avtController->offsetCalibrated = false;
      // 0 means no smoothing to the controller, so the root goes straight to its place instead of
      // drifting there after the change of size. The value is not put back here.
      avtController->smoothFactor = 0.0f;
    }
  }
  // For a mirrored avatar the model's left limbs take the user's right lengths and the other way
  // round.
  const bool m = mirroredAvatar;
  // Slots of the shown ratios: 0 and 1 are the left upper and lower arm, 2 and 3 the right, 4 to 7
  // the legs in the same order. FitLimbs reads them by the same numbers.
  float* shown = shownLimbScale;
  if (armScaleFactor > 0.0f) {
    SetupBoneScale(leftShoulderScaleTransform, leftElbowScaleTransform, modelLeftShoulderScale,
                   modelLeftUpperArmLength, m ? rightUpperArmLength : leftUpperArmLength, fScaleBodyHeight, fSmooth,
                   fScaleLeftUpperArm, shown[0]);
    SetupBoneScale(leftElbowScaleTransform, leftHandTransform, modelLeftElbowScale, modelLeftLowerArmLength,
                   m ? rightLowerArmLength : leftLowerArmLength, fScaleLeftUpperArm, fSmooth, fScaleLeftLowerArm,
                   shown[1]);
    SetupBoneScale(rightShoulderScaleTransform, rightElbowScaleTransform, modelRightShoulderScale,
                   modelRightUpperArmLength, m ? leftUpperArmLength : rightUpperArmLength, fScaleBodyHeight, fSmooth,
                   fScaleRightUpperArm, shown[2]);
    SetupBoneScale(rightElbowScaleTransform, rightHandTransform, modelRightElbowScale, modelRightLowerArmLength,
                   m ? leftLowerArmLength : rightLowerArmLength, fScaleRightUpperArm, fSmooth, fScaleRightLowerArm,
                   shown[3]);
  }
  if (legScaleFactor > 0.0f) {
    SetupBoneScale(leftHipScaleTransform, leftKneeScaleTransform, modelLeftHipScale, modelLeftUpperLegLength,
                   m ? rightUpperLegLength : leftUpperLegLength, fScaleBodyHeight, fSmooth, fScaleLeftUpperLeg,
                   shown[4]);
    SetupBoneScale(leftKneeScaleTransform, leftFootTransform, modelLeftKneeScale, modelLeftLowerLegLength,
                   m ? rightLowerLegLength : leftLowerLegLength, fScaleLeftUpperLeg, fSmooth, fScaleLeftLowerLeg,
                   shown[5]);
    SetupBoneScale(rightHipScaleTransform, rightKneeScaleTransform, modelRightHipScale, modelRightUpperLegLength,
                   m ? leftUpperLegLength : rightUpperLegLength, fScaleBodyHeight, fSmooth, fScaleRightUpperLeg,
                   shown[6]);
    SetupBoneScale(rightKneeScaleTransform, rightFootTransform, modelRightKneeScale, modelRightLowerLegLength,
                   m ? leftLowerLegLength : rightLowerLegLength, fScaleRightUpperLeg, fSmooth, fScaleRightLowerLeg,
                   shown[7]);
  }
  WriteDebugText();
}

// Shows the target ratios, not the smoothed ones, so with smoothing on the model may still be on
// its way to the numbers displayed.
void AvatarScaler::WriteDebugText() const {
  if (!debugText) return;
  auto f = [](float v, int decimals) { return FormatFixed(v, decimals); };
  debugText->SetText("BW: " + f(userBodyWidth, 2) + "/" + f(fScaleBodyWidth, 3) + ", BH: " + f(userBodyHeight, 2) +
                     "/" + f(fScaleBodyHeight, 3) + "\nLUA: " + f(fScaleLeftUpperArm, 3) +
                     ", LLA: " + f(fScaleLeftLowerArm, 3) + "; RUA: " + f(fScaleRightUpperArm, 3) +
                     ", RLA: " + f(fScaleRightLowerArm, 3) + "\nLUL: " + f(fScaleLeftUpperLeg, 3) +
                     ", LLL: " + f(fScaleLeftLowerLeg, 3) + "; RUL: " + f(fScaleRightUpperLeg, 3) +
                     ", RLL: " + f(fScaleRightLowerLeg, 3));
}

bool AvatarScaler::SetupBodyScale(Transform* scaleTrans, const Vector3& modelScale, float modelHeight,
                                  float modelWidth, float userHeight, float userWidth, float fSmooth,
                                  float& heightScale, float& widthScale) const {
  // Without a measurement the last height ratio stays in force.
  if (modelHeight > 0.0f && userHeight > 0.0f) heightScale = userHeight / modelHeight;
  // The width has no memory of its own: unmeasured, it follows the height ratio, which scales the
  // body evenly. For a model of 0.50 x 0.36 (height x width) and a user of 0.55 x 0.45, the ratios
  // are 1.1 and 1.25, and the scale is (1.25, 1.1, 1.1) times the model's.
  widthScale = modelWidth > 0.0f && userWidth > 0.0f ? userWidth / modelWidth : heightScale;
  if (!scaleTrans || heightScale <= 0.0f || widthScale <= 0.0f) return false;
  // Only the model's x axis takes the width ratio.
  ApplyScale(*scaleTrans, {modelScale.x * widthScale, modelScale.y * heightScale, modelScale.z * heightScale},
             fSmooth);
  return true;
}

// `boneScale` holds the target ratio and `shownScale` the ratio now on the model. Both persist
// between calls, so a lost limb keeps its size.
bool AvatarScaler::SetupBoneScale(Transform* scaleTrans, Transform* endTrans, const Vector3& modelBoneScale,
                                  float modelBoneLen, float userBoneLen, float parentScale, float fSmooth,
                                  float& boneScale, float& shownScale) const {
  if (modelBoneLen > 0.0f && userBoneLen > 0.0f) boneScale = userBoneLen / modelBoneLen;
  if (boneScale <= 0.0f || !scaleTrans) return false;
  // With no ratio shown yet there is nothing to smooth from, so the first fit takes the target
  // directly.
  if (fSmooth == 0.0f || shownScale <= 0.0f) {
    shownScale = boneScale;
  } else {
    // The ratio is smoothed rather than the transform, because FitBone resets the bone's local
    // scale each time. With 0.02 s and a factor of 5, a ratio of 1.0 heading for 1.2 becomes 1.02.
    shownScale = Mathf::Lerp(shownScale, boneScale, static_cast<float>(Time::FrameDuration()) * fSmooth);
  }
  return FitBone(*scaleTrans, endTrans, modelBoneScale, modelBoneLen, parentScale, shownScale);
}

// Runs whether or not continuous scaling is on: with a body wider than it is high in scale, a
// raised arm needs another local scale than a hanging one to keep its length.
void AvatarScaler::LateUpdate() {
  // After the frame's posing (the controller's update, late or not, comes first).
  if (scalerInited) FitLimbs();
}

// Neither measures the user nor advances the smoothing; it only applies the shown ratios to the
// present pose. Upper segments come before lower ones here too, as the lower ones are measured
// under them.
void AvatarScaler::FitLimbs() const {
  const float* shown = shownLimbScale;
  auto fit = [](Transform* bone, Transform* end, const Vector3& modelScale, float modelLength, float parentScale,
                float ratio) {
    // A ratio of 0 means the limb was never fitted, and the bone is then left as it is.
    if (bone && ratio > 0.0f) FitBone(*bone, end, modelScale, modelLength, parentScale, ratio);
  };
  if (armScaleFactor > 0.0f) {
    fit(leftShoulderScaleTransform, leftElbowScaleTransform, modelLeftShoulderScale, modelLeftUpperArmLength,
        fScaleBodyHeight, shown[0]);
    fit(leftElbowScaleTransform, leftHandTransform, modelLeftElbowScale, modelLeftLowerArmLength, shown[0], shown[1]);
    fit(rightShoulderScaleTransform, rightElbowScaleTransform, modelRightShoulderScale, modelRightUpperArmLength,
        fScaleBodyHeight, shown[2]);
    fit(rightElbowScaleTransform, rightHandTransform, modelRightElbowScale, modelRightLowerArmLength, shown[2],
        shown[3]);
  }
  if (legScaleFactor > 0.0f) {
    fit(leftHipScaleTransform, leftKneeScaleTransform, modelLeftHipScale, modelLeftUpperLegLength, fScaleBodyHeight,
        shown[4]);
    fit(leftKneeScaleTransform, leftFootTransform, modelLeftKneeScale, modelLeftLowerLegLength, shown[4], shown[5]);
    fit(rightHipScaleTransform, rightKneeScaleTransform, modelRightHipScale, modelRightUpperLegLength,
        fScaleBodyHeight, shown[6]);
    fit(rightKneeScaleTransform, rightFootTransform, modelRightKneeScale, modelRightLowerLegLength, shown[6],
        shown[7]);
  }
}

}  // namespace orvane
