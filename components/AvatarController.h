#pragma once
// Makes a humanoid (garment) model follow one tracked user: every frame the model's bones are
// turned to the user's joint orientations and its root is moved with the user (in play mode to
// the replayed root position). It polls the tracking manager; nothing calls it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "components/AvatarBoneSlots.h"
#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/rig/HumanBones.h"
#include "kinect/KinectTypes.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector3.h"

namespace orvane {

class Camera;
class HumanoidRig;
class KinectManager;
class SceneObject;
class Transform;

struct AvatarControllerSettings {
  int playerIndex = 0;               // user slot whose user the model follows
  bool mirroredMovement = false;     // the model faces the user as a mirror image
  bool verticalMovement = false;     // follow the user's vertical movement
  bool externalRootMotion = false;   // root not moved; rotations relative to the current root rotation
  bool externalHeadRotation = false; // the Head slot is left to someone else
  bool externalHandRotations = false;  // wrists, hands and fingers are left to someone else
  bool fingerOrientations = false;   // drive the finger slots
  float moveRate = 1.0f;             // factor on the user's displacement; 0: no root movement
  float smoothFactor = 10.0f;        // per second, for root position and bone rotations; 0: none
  bool lateUpdateAvatar = false;     // update after all frame ticks
  SceneObject* offsetNode = nullptr; // anchor the model keeps its offset from
  ObjectRef<const Camera> posRelativeToCamera;
  bool posRelOverlayColor = false;   // with a camera: where the pelvis is seen on the color image
  Transform* backgroundPlane = nullptr;  // plane showing the color image
  bool posRelInvertedZ = false;
  bool groundedFeet = false;
  bool applyMuscleLimits = false;
  bool flipLeftRight = false;
  float horizontalOffset = 0.0f;     // along the body's left-to-right axis
  float verticalOffset = 0.0f;       // along hips-to-neck (only with vertical movement)
  float forwardOffset = 0.0f;
  Transform* fieldParent = nullptr;  // in play mode the replayed root is local to it
};

class AvatarController : public Cloneable<AvatarController>, public AvatarControllerSettings {
 public:
  using JointType = KinectInterop::JointType;

  // Grounding: feet within this of their initial height count as grounded; a larger offset held
  // this long is corrected.
  static constexpr float maxFootDistanceGround = 0.02f;
  static constexpr float maxFootDistanceTime = 0.2f;

  AvatarController() = default;
  // Copies the settings; the copy maps its own bones when it wakes up.
  AvatarController(const AvatarController& other) : Cloneable(other), AvatarControllerSettings(other) {}

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void RemapReferences(const ReferenceMap& map) override;

  // Slots: 25 once initialised, 0 before.
  int GetBoneTransformCount() const { return static_cast<int>(bones.size()); }
  Transform* GetBoneTransform(int index) const;
  int GetBoneIndexByJoint(KinectInterop::JointIndex joint, bool bMirrored) const;
  void DisableBone(int index, bool resetBone);
  void EnableBone(int index);
  bool IsBoneEnabled(int index) const;
  // Humanoid ids of the body slots that have one, in slot order.
  std::vector<HumanBone> GetHumanBones() const;

  void UpdateAvatar(uint64_t userId);
  virtual void ResetToInitialPosition();
  virtual void SuccessfulCalibration(uint64_t userId, bool resetInitialTransform);
  // `rotation` as Euler angles in degrees.
  void ResetInitialTransform(const Vector3& position, const Vector3& rotation);
  virtual void MapBones();
  // Negated world height of the transform; 0 without one.
  virtual float GetTransformDistanceToGround(const Transform* t) const;
  // Of the foot nearer to the ground plane; 0 without feet.
  virtual float GetDistanceToGround();

  // Curls (by `angle` degrees) or straightens the bones of a finger slot; no-ops for other slots
  // and on a model without a rig.
  void TransformSpecialBoneFist(int boneIndex, float angle);
  void TransformSpecialBoneUnfist(int boneIndex);

  bool IsInitialized() const { return !bones.empty(); }
  uint64_t GetPlayerId() const { return playerId; }
  HumanoidRig* GetRig() const { return rig; }

  // State the scaler touches.
  bool offsetCalibrated = false;
  Vector3 offsetPos = Vector3::zero;

  // The tracking manager to poll; none: the single instance.
  KinectManager* kinectManager = nullptr;

 protected:
  // The transform that carries the root: bodyRoot, else the model's own.
  Transform& RootTransform() const;

  uint64_t playerId = 0;
  Transform* bodyRoot = nullptr;
  HumanoidRig* rig = nullptr;
  std::vector<Transform*> bones;
  std::vector<Quaternion> initialRotations;
  std::vector<Quaternion> localRotations;
  std::vector<bool> isBoneDisabled;
  std::map<HumanBone, Quaternion> fingerBoneLocalRotations;
  std::map<HumanBone, Vector3> fingerBoneLocalAxes;
  Vector3 initialPosition = Vector3::zero;
  Quaternion initialRotation = Quaternion::identity;
  Vector3 initialHipsPosition = Vector3::zero;
  Quaternion initialHipsRotation = Quaternion::identity;
  Vector3 offsetNodePos = Vector3::zero;
  Quaternion offsetNodeRot = Quaternion::identity;
  Vector3 bodyRootPosition = Vector3::zero;
  Transform* leftFoot = nullptr;
  Transform* rightFoot = nullptr;
  float fFootDistanceInitial = 0.0f;
  float fFootDistance = 0.0f;
  float fFootDistanceTime = 0.0f;
  Rect planeRect;
  bool planeRectSet = false;

 private:
  void Initialize();
  void SetModelArmsInTpose();
  void TurnArmBoneTowards(int fromSlot, int toSlot, const Vector3& direction);
  void GetInitialRotations();
  // The manager set in kinectManager, else the single instance (looked up every time, so a
  // destroyed manager is never used).
  KinectManager* Manager() const;
  void UpdatePlaneRect();
  void TransformBone(uint64_t userId, JointType joint, int boneIndex, bool flip);
  void TransformSpecialBoneFingers(uint64_t userId, JointType joint, int boneIndex, bool flip);
  Quaternion Kinect2AvatarRot(const Quaternion& jointRotation, int boneIndex) const;
  void SetBoneRotation(Transform& bone, const Quaternion& target) const;
  void MoveAvatar(uint64_t userId);
  // The user's position (or the pelvis over the color image) for the root; false when the
  // overlay cannot be mapped.
  bool UserRootPosition(KinectManager& manager, uint64_t userId, Vector3& pos) const;
  Vector3 Kinect2AvatarPos(const Vector3& userPos, bool bMoveVertically) const;
  void ApplyBodyOffsets(Vector3& p) const;
  void ApplyGrounding(Vector3& p);
  void CheckMuscleLimits();
  void RestoreOffsetNode();
};

}  // namespace orvane
