/*
 * Binds humanoid bone ids to a model's transforms by node name and converts the model's pose to
 * and from muscle values. Rebind fills bones_, rest_ and human_, and GetPose and SetPose return
 * false until it has accepted the rig. A muscle value stands for one component of the rotation
 * vector of a bone's turn away from rest_, so reading goes through RotationVectorDegrees and
 * writing back through FromRotationVectorDegrees.
 */
#include "engine/rig/HumanoidRig.h"

#include <cmath>
#include <deque>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/rig/Muscles.h"
#include "math/Mathf.h"

namespace orvane {
namespace {

constexpr float kRadToDeg = 57.29577951308232f;
constexpr float kDegToRad = 0.017453292519943295f;

// The first object of that name below `root` (not `root` itself), breadth first so that a
// name used again deeper down does not shadow a bone near the root.
Transform* FindNode(SceneObject& root, const std::string& name) {
  std::deque<SceneObject*> queue;
  for (int i = 0; i < root.ChildCount(); ++i) queue.push_back(root.GetChild(i));
  while (!queue.empty()) {
    SceneObject* o = queue.front();
    queue.pop_front();
    if (!o) continue;
    if (o->Name() == name) return &o->GetTransform();
    for (int i = 0; i < o->ChildCount(); ++i) queue.push_back(o->GetChild(i));
  }
  return nullptr;
}

}  // namespace

Vector3 RotationVectorDegrees(const Quaternion& qIn) {
  Quaternion q = Quaternion::Normalize(qIn);
  // q and -q are the same rotation; taking w >= 0 picks the shorter turn. 240 degrees about z, (0,
  // 0, 0.866, -0.5), becomes (0, 0, -0.866, 0.5) and is read as -120 about z.
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  // Close to no rotation the axis is undefined and the divisions below would blow up.
  if (s < 1e-12f) return Vector3::zero;
  const float angle = 2.0f * std::atan2(s, q.w) * kRadToDeg;
  return {q.x / s * angle, q.y / s * angle, q.z / s * angle};
}

Quaternion FromRotationVectorDegrees(const Vector3& v) {
  const float angle = v.Magnitude();
  if (angle < 1e-9f) return Quaternion::identity;
  const float half = 0.5f * angle * kDegToRad;
  // v is axis times angle, so dividing by the angle here leaves axis times sin(half). For (0, 0,
  // 90) this gives z = w = 0.707.
  const float k = std::sin(half) / angle;
  return {v.x * k, v.y * k, v.z * k, std::cos(half)};
}

void HumanoidRig::SetDefinition(std::shared_ptr<const RigDefinition> definition) {
  definition_ = std::move(definition);
  if (GetSceneObject()) Rebind();
}

void HumanoidRig::Awake() {
  // Rebinding takes the current local rotations as the rest pose, so bones that are already mapped
  // keep the rest they have.
  if (definition_ && MappedBoneCount() == 0) Rebind();
}

bool HumanoidRig::Rebind() {
  // Cleared first, so that an early return leaves the rig unbound instead of holding bones of the
  // previous definition.
  bones_.fill(nullptr);
  human_ = false;
  SceneObject* root = GetSceneObject();
  if (!definition_ || !root) return false;
  for (int i = 0; i < kHumanBoneCount; ++i) {
    const std::string& name = definition_->boneNames[i];
    if (name.empty()) continue;
    bones_[i] = FindNode(*root, name);
    // The rest is whatever rotation the bone has now: call Rebind while the model stands in its
    // rest pose, or every muscle value is measured from the wrong zero.
    rest_[i] = bones_[i] ? bones_[i]->LocalRotation() : Quaternion::identity;
  }
  bool required = true;
  for (int i = 0; i < kHumanBoneCount; ++i) {
    if (IsRequiredHumanBone(static_cast<HumanBone>(i)) && !bones_[i]) required = false;
  }
  // The size test lets GetPose and SetPose index muscleLimits by table position. Bones that were
  // found stay mapped even when the rig is refused.
  human_ = required && definition_->muscleLimits.size() == MuscleTable().size() && CheckHierarchy();
  if (!human_) Log::Warning("The rig of " + root->Name() + " is not a humanoid.");
  return human_;
}

bool HumanoidRig::CheckHierarchy() const {
  for (int i = 0; i < kHumanBoneCount; ++i) {
    if (!bones_[i]) continue;
    // The nearest mapped humanoid ancestor must be an ancestor in the scene too.
    std::optional<HumanBone> p = HumanBoneParent(static_cast<HumanBone>(i));
    while (p && !bones_[static_cast<int>(*p)]) p = HumanBoneParent(*p);
    if (!p) continue;
    const Transform* parent = bones_[static_cast<int>(*p)];
    // The equality test refuses a bone mapped to the same node as its nearest mapped ancestor.
    if (parent == bones_[i] || !bones_[i]->IsChildOf(*parent)) return false;
  }
  return true;
}

Transform* HumanoidRig::GetBoneTransform(HumanBone bone) const {
  const int i = static_cast<int>(bone);
  return IsValidHumanBone(i) ? bones_[i] : nullptr;
}

int HumanoidRig::MappedBoneCount() const {
  int n = 0;
  for (Transform* t : bones_) n += t != nullptr;
  return n;
}

bool HumanoidRig::GetPose(HumanPose& pose) const {
  if (!human_ || !GetSceneObject()) return false;
  const Transform& root = GetTransform();
  const Transform* hips = bones_[static_cast<int>(HumanBone::Hips)];
  pose.bodyPosition = root.InverseTransformPoint(hips->Position());
  pose.bodyRotation = Quaternion::Inverse(root.Rotation()) * hips->Rotation();
  const auto table = MuscleTable();
  // Muscles of unmapped bones keep this 0, the rest value.
  pose.muscles.assign(table.size(), 0.0f);
  for (std::size_t m = 0; m < table.size(); ++m) {
    const int b = static_cast<int>(table[m].bone);
    if (!bones_[b]) continue;
    const Vector3 v = RotationVectorDegrees(Quaternion::Inverse(rest_[b]) * bones_[b]->LocalRotation());
    const MuscleLimit& lim = definition_->muscleLimits[m];
    // Not clamped: with limits of -40..40, a turn of 20 degrees gives 0.5 and one of 60 gives 1.5.
    pose.muscles[m] = MuscleValueFromDegrees(v[table[m].axis], lim.minDeg, lim.maxDeg);
  }
  return true;
}

bool HumanoidRig::SetPose(const HumanPose& pose) {
  const auto table = MuscleTable();
  // Tested before the first write, so a refused pose leaves the model as it was.
  if (!human_ || !GetSceneObject() || pose.muscles.size() != table.size()) return false;
  Transform& root = GetTransform();
  Transform* hips = bones_[static_cast<int>(HumanBone::Hips)];
  const Vector3 position = root.TransformPoint(pose.bodyPosition);
  const Quaternion rotation = root.Rotation() * Quaternion::Normalize(pose.bodyRotation);
  if (Vector3::Distance(position, hips->Position()) > 1e-6f) hips->SetPosition(position);
  if (Quaternion::Angle(rotation, hips->Rotation()) > 1e-3f) hips->SetRotation(rotation);

  // The muscles of one bone are consecutive in the table.
  std::size_t m = 0;
  while (m < table.size()) {
    const int b = static_cast<int>(table[m].bone);
    const Vector3 current =
        bones_[b] ? RotationVectorDegrees(Quaternion::Inverse(rest_[b]) * bones_[b]->LocalRotation()) : Vector3::zero;
    // Starting from the current turn keeps the components that no muscle drives or whose value is
    // NaN, such as the other two axes of a finger bone that can only curl.
    Vector3 target = current;
    // Advances m even for an unmapped bone, which is what ends the outer loop. The components are
    // gathered first because together they form a single rotation.
    for (; m < table.size() && static_cast<int>(table[m].bone) == b; ++m) {
      const float value = pose.muscles[m];
      if (std::isnan(value)) continue;
      const MuscleLimit& lim = definition_->muscleLimits[m];
      target[table[m].axis] = MuscleDegreesFromValue(value, lim.minDeg, lim.maxDeg);
    }
    if (!bones_[b] || Vector3::Distance(target, current) < 1e-4f) continue;
    // Undoes the Inverse(rest) * local of GetPose, so the rest must stay on the left.
    bones_[b]->SetLocalRotation(rest_[b] * FromRotationVectorDegrees(target));
  }
  return true;
}

void HumanoidRig::RemapReferences(const ReferenceMap& map) {
  // The pointers are swapped in place; rest_ and human_ hold plain values and stay valid.
  for (Transform*& t : bones_) map.RemapInPlace(t);
}

}  // namespace orvane
