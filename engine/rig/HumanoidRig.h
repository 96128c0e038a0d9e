#pragma once
// The humanoid rig of a model: on the model's root object, it maps humanoid bone ids to the
// model's bone transforms through a RigDefinition (resolved by node name over the hierarchy
// below the root) and reads and writes the model's pose in muscle space.
#include <array>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/rig/HumanBones.h"
#include "engine/rig/RigDefinition.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

// A pose relative to the rig's root object: the Hips bone's position and rotation in the
// root's local space, and one value per muscle of MuscleTable() (-1..1 spans its limits).
struct HumanPose {
  Vector3 bodyPosition = Vector3::zero;
  Quaternion bodyRotation = Quaternion::identity;
  std::vector<float> muscles;
};

// When the model's bones are updated; stored for the renderer, never blocks bone writes.
enum class RigCulling { AlwaysUpdate = 0, SkipWhenInvisible = 1, SkipAllWhenInvisible = 2 };

class HumanoidRig : public Cloneable<HumanoidRig> {
 public:
  HumanoidRig() = default;
  explicit HumanoidRig(std::shared_ptr<const RigDefinition> definition) : definition_(std::move(definition)) {}

  // Binds at once when the component is on an object, else when it is added.
  void SetDefinition(std::shared_ptr<const RigDefinition> definition);
  const std::shared_ptr<const RigDefinition>& Definition() const { return definition_; }
  // Resolves the definition's node names below the root object (depth first, the first match
  // wins) and takes the bones' current local rotations as the rest pose. False without a
  // definition or when the result is not a humanoid.
  bool Rebind();

  // A definition is bound, every required bone is found and the found bones nest as the
  // humanoid hierarchy does.
  bool IsHuman() const { return human_; }
  // The bone's transform; nullptr when the bone is not mapped (or nothing is bound).
  Transform* GetBoneTransform(HumanBone bone) const;
  int MappedBoneCount() const;
  const Quaternion& RestLocalRotation(HumanBone bone) const { return rest_[static_cast<int>(bone)]; }

  // False (pose untouched) when the rig is not human.
  bool GetPose(HumanPose& pose) const;
  // Muscles that are NaN leave their rotation part as it is; a bone whose rotation would not
  // change is not written. False when the rig is not human or the muscle count is wrong.
  bool SetPose(const HumanPose& pose);

  // Rig settings: stored flags for the animation and render passes.
  bool applyRootMotion = false;
  RigCulling culling = RigCulling::AlwaysUpdate;

  void Awake() override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  bool CheckHierarchy() const;

  std::shared_ptr<const RigDefinition> definition_;
  std::array<Transform*, kHumanBoneCount> bones_{};
  std::array<Quaternion, kHumanBoneCount> rest_{};
  bool human_ = false;
};

// Rotation vectors (axis x angle in degrees) and back; the angle is taken in 0..180.
Vector3 RotationVectorDegrees(const Quaternion& q);
Quaternion FromRotationVectorDegrees(const Vector3& v);

}  // namespace orvane
