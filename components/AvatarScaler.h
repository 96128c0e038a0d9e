#pragma once
// Scales a humanoid (garment) model to the tracked user: its own transform to the user's torso
// height and shoulder width, the upper and lower arm and leg bones to the user's limb lengths.
// The model is measured once when the component wakes up (in the T-pose its controller gave
// it); a new user is measured and applied at once, then (with continuous scaling) every frame,
// smoothed. After every frame's posing the limb bones are fitted again, so that each keeps the
// user's length in whatever direction it points (the body's x takes the width ratio, y and z
// the height ratio, and a limb inherits that from its parent).
#include <cstdint>

#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/rig/HumanBones.h"
#include "kinect/KinectTypes.h"
#include "math/Rect.h"
#include "math/Vector3.h"

namespace orvane {

class AvatarController;
class Camera;
class HumanoidRig;
class KinectManager;
class TextLabel;
class Transform;

struct AvatarScalerSettings {
  int playerIndex = 0;
  bool mirroredAvatar = false;   // the model's left limbs take the user's right-limb lengths
  float minUserDistance = 1.0f;  // metres; 0 or less: no distance and wrist checks
  float bodyScaleFactor = 1.0f;  // 0 or less: no body scaling
  float bodyWidthFactor = 0.0f;  // 0: the width follows the height ratio
  float armScaleFactor = 0.0f;   // above 0: arm scaling
  float legScaleFactor = 0.0f;   // above 0: leg scaling
  bool continuousScaling = true;
  float smoothFactor = 5.0f;     // per second, for continuous rescaling
  ObjectRef<const Camera> foregroundCamera;
  Transform* backgroundPlane = nullptr;
  int sensorIndex = 0;           // sensor of the color image for overlay positions
  TextLabel* debugText = nullptr;
};

class AvatarScaler : public Cloneable<AvatarScaler>, public AvatarScalerSettings {
 public:
  using JointType = KinectInterop::JointType;

  AvatarScaler() = default;
  // Copies the settings; the copy measures its own model.
  AvatarScaler(const AvatarScaler& other) : Cloneable(other), AvatarScalerSettings(other) {}

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void RemapReferences(const ReferenceMap& map) override;

  bool IsMeasured() const { return scalerInited; }
  uint64_t GetCurrentUserId() const { return currentUserId; }

  void GetUserBodySize(bool bBody, bool bArms, bool bLegs);
  // fSmooth 0 applies at once, otherwise as a rate per second. bInitialScale has no effect.
  void ScaleAvatar(float fSmooth, bool bInitialScale);

  // Model measures from the rig (by humanoid bone) or from the controller's slots (by joint);
  // false and 0 when a bone is missing.
  bool GetModelBodyHeight(const HumanoidRig& rig, float& height, float& width) const;
  bool GetModelBodyHeight(const AvatarController& controller, float& height, float& width) const;
  bool GetModelBoneLength(const HumanoidRig& rig, HumanBone baseBone, HumanBone endBone, float& length) const;
  bool GetModelBoneLength(const AvatarController& controller, JointType baseJoint, JointType endJoint,
                          float& length) const;
  // User measures; false and 0 when a joint position is zero.
  bool GetUserBodyHeight(const KinectManager& manager, float scaleFactor, float widthFactor, float& height,
                         float& width) const;
  bool GetUserBoneLength(const KinectManager& manager, JointType baseJoint, JointType endJoint, float scaleFactor,
                         float& length) const;
  // The joint position measured: on the background plane, over the color image through the
  // foreground camera, else in the world; zero when the joint is not tracked.
  Vector3 GetJointPosition(const KinectManager& manager, JointType joint) const;

  bool SetupBodyScale(Transform* scaleTrans, const Vector3& modelBodyScale, float modelHeight, float modelWidth,
                      float userHeight, float userWidth, float fSmooth, float& heightScale, float& widthScale) const;
  // boneScale = user / model length (kept when either is 0); `shownScale` moves towards it at
  // fSmooth per second (at once with 0) and is the length ratio the bone is given: the bone's
  // local scale is set so that the distance from it to `endTrans` is `shownScale` x the model's
  // length under the parent's present scale and pose (without `endTrans`: shownScale divided by
  // `parentScale`).
  bool SetupBoneScale(Transform* scaleTrans, Transform* endTrans, const Vector3& modelBoneScale, float modelBoneLen,
                      float userBoneLen, float parentScale, float fSmooth, float& boneScale, float& shownScale) const;

  // The tracking manager to poll; none: the single instance.
  KinectManager* kinectManager = nullptr;

  // Measures and ratios, readable for reports and tests.
  float modelBodyHeight = 0, modelBodyWidth = 0;
  float modelLeftUpperArmLength = 0, modelLeftLowerArmLength = 0, modelRightUpperArmLength = 0,
        modelRightLowerArmLength = 0;
  float modelLeftUpperLegLength = 0, modelLeftLowerLegLength = 0, modelRightUpperLegLength = 0,
        modelRightLowerLegLength = 0;
  float userBodyHeight = 0, userBodyWidth = 0;
  float leftUpperArmLength = 0, leftLowerArmLength = 0, rightUpperArmLength = 0, rightLowerArmLength = 0;
  float leftUpperLegLength = 0, leftLowerLegLength = 0, rightUpperLegLength = 0, rightLowerLegLength = 0;
  float fScaleBodyHeight = 0, fScaleBodyWidth = 0;
  float fScaleLeftUpperArm = 0, fScaleLeftLowerArm = 0, fScaleRightUpperArm = 0, fScaleRightLowerArm = 0;
  float fScaleLeftUpperLeg = 0, fScaleLeftLowerLeg = 0, fScaleRightUpperLeg = 0, fScaleRightLowerLeg = 0;

 private:
  KinectManager* Manager() const;
  // The user of the slot, or 0 when too near or reaching towards the sensor.
  uint64_t AcceptedUser(const KinectManager& manager) const;
  void WriteDebugText() const;
  // Fits every scaled limb bone to its shown ratio in the present pose, upper bones first.
  void FitLimbs() const;

  uint64_t currentUserId = 0;
  bool scalerInited = false;
  ObjectRef<AvatarController> avtController;  // on this object, but it may be destroyed alone

  Transform* bodyScaleTransform = nullptr;
  Transform* leftShoulderScaleTransform = nullptr;
  Transform* leftElbowScaleTransform = nullptr;
  Transform* rightShoulderScaleTransform = nullptr;
  Transform* rightElbowScaleTransform = nullptr;
  Transform* leftHipScaleTransform = nullptr;
  Transform* leftKneeScaleTransform = nullptr;
  Transform* rightHipScaleTransform = nullptr;
  Transform* rightKneeScaleTransform = nullptr;
  // Where the lower limbs end (hands, feet): what the lower bones' lengths are measured to.
  Transform* leftHandTransform = nullptr;
  Transform* rightHandTransform = nullptr;
  Transform* leftFootTransform = nullptr;
  Transform* rightFootTransform = nullptr;
  // The length ratio each limb bone shows now (0: not scaled yet), in the order left upper arm,
  // left lower arm, right upper arm, right lower arm, then the legs alike.
  float shownLimbScale[8] = {};

  Vector3 modelBodyScale = Vector3::one;
  Vector3 modelLeftShoulderScale = Vector3::one;
  Vector3 modelLeftElbowScale = Vector3::one;
  Vector3 modelRightShoulderScale = Vector3::one;
  Vector3 modelRightElbowScale = Vector3::one;
  Vector3 modelLeftHipScale = Vector3::one;
  Vector3 modelLeftKneeScale = Vector3::one;
  Vector3 modelRightHipScale = Vector3::one;
  Vector3 modelRightKneeScale = Vector3::one;

  Rect planeRect;
  bool planeRectSet = false;
};

}  // namespace orvane
