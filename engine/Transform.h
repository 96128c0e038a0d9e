#pragma once
// Placement of a scene object: local position, rotation and scale relative to the parent
// object, and the world placement derived from them (computed on demand).
#include <string_view>

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

class SceneObject;

enum class Space { World = 0, Self = 1 };

class Transform {
 public:
  explicit Transform(SceneObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  SceneObject& GetSceneObject() const { return *owner_; }

  // Hierarchy (the children live in the scene object).
  Transform* Parent() const;
  // keepWorldPlacement: the world position, rotation and (as far as possible) scale stay;
  // otherwise the local values stay. False when the parent is this object or below it.
  bool SetParent(Transform* parent, bool keepWorldPlacement = true);
  Transform& Root();
  int ChildCount() const;
  Transform* GetChild(int index) const;
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& ancestor) const;  // true for itself too

  // Local placement.
  const Vector3& LocalPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& p) { localPosition_ = p; }
  const Quaternion& LocalRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& q) { localRotation_ = q; }
  const Vector3& LocalScale() const { return localScale_; }
  void SetLocalScale(const Vector3& s) { localScale_ = s; }
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(const Vector3& deg) { localRotation_ = Quaternion::Euler(deg); }
  void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
    localPosition_ = p;
    localRotation_ = q;
  }

  // World placement.
  Vector3 Position() const;
  void SetPosition(const Vector3& p);
  Quaternion Rotation() const;
  void SetRotation(const Quaternion& q);
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(const Vector3& deg) { SetRotation(Quaternion::Euler(deg)); }
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
  // World scale; exact without rotated, non-uniformly scaled parents.
  Vector3 LossyScale() const;

  Matrix4x4 LocalToWorldMatrix() const;
  Matrix4x4 WorldToLocalMatrix() const;

  // Local to world and back: points (placement and scale), directions (rotation only)
  // and vectors (rotation and scale).
  Vector3 TransformPoint(const Vector3& p) const { return LocalToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(const Vector3& p) const { return WorldToLocalMatrix().MultiplyPoint3x4(p); }
  Vector3 TransformDirection(const Vector3& d) const { return Rotation() * d; }
  Vector3 InverseTransformDirection(const Vector3& d) const { return Quaternion::Inverse(Rotation()) * d; }
  Vector3 TransformVector(const Vector3& v) const { return LocalToWorldMatrix().MultiplyVector(v); }
  Vector3 InverseTransformVector(const Vector3& v) const { return WorldToLocalMatrix().MultiplyVector(v); }

  Vector3 Forward() const { return Rotation() * Vector3::forward; }
  Vector3 Up() const { return Rotation() * Vector3::up; }
  Vector3 Right() const { return Rotation() * Vector3::right; }

  // Moves by `delta` given in world axes or in this object's own axes.
  void Translate(const Vector3& delta, Space relativeTo = Space::Self);
  // Turns by Euler angles about world axes or about this object's own axes.
  void Rotate(const Vector3& eulerDeg, Space relativeTo = Space::Self);
  // Turns so that forward points at the world point `target`.
  void LookAt(const Vector3& target, const Vector3& worldUp = Vector3::up);

 private:
  SceneObject* owner_;
  Vector3 localPosition_ = Vector3::zero;
  Quaternion localRotation_ = Quaternion::identity;
  Vector3 localScale_ = Vector3::one;
};

}  // namespace orvane
