/*
 * Works out world placement from the local values by walking up the parents on each call, since
 * nothing is cached, and turns world values being set back into local ones through the parent's
 * inverse. Hierarchy calls go to the owning scene object, whose answer is mapped to that object's
 * transform, with null passed through.
 */
#include "engine/Transform.h"

#include "engine/SceneObject.h"

namespace orvane {

Transform* Transform::Parent() const {
  SceneObject* p = owner_->Parent();
  return p ? &p->GetTransform() : nullptr;
}

bool Transform::SetParent(Transform* parent, bool keepWorldPlacement) {
  return owner_->SetParent(parent ? &parent->GetSceneObject() : nullptr, keepWorldPlacement);
}

Transform& Transform::Root() {
  Transform* t = this;
  while (Transform* p = t->Parent()) t = p;
  return *t;
}

int Transform::ChildCount() const { return owner_->ChildCount(); }

Transform* Transform::GetChild(int index) const {
  SceneObject* c = owner_->GetChild(index);
  return c ? &c->GetTransform() : nullptr;
}

Transform* Transform::Find(std::string_view path) const {
  SceneObject* o = owner_->Find(path);
  return o ? &o->GetTransform() : nullptr;
}

bool Transform::IsChildOf(const Transform& ancestor) const { return owner_->IsChildOf(ancestor.GetSceneObject()); }

Vector3 Transform::Position() const {
  const Transform* p = Parent();
  return p ? p->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(const Vector3& position) {
  const Transform* p = Parent();
  localPosition_ = p ? p->InverseTransformPoint(position) : position;
}

Quaternion Transform::Rotation() const {
  const Transform* p = Parent();
  return p ? p->Rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(const Quaternion& rotation) {
  const Transform* p = Parent();
  // World rotation is parent times local, so the parent's inverse goes on the left. With the
  // parent at 90 degrees about y and a wanted 120 about y, the local turn becomes 30.
  localRotation_ = p ? Quaternion::Inverse(p->Rotation()) * rotation : rotation;
}

void Transform::SetPositionAndRotation(const Vector3& position, const Quaternion& rotation) {
  SetPosition(position);
  SetRotation(rotation);
}

Vector3 Transform::LossyScale() const {
  // The world matrix with the world rotation taken out leaves the scale on its diagonal.
  const Matrix4x4 m = Matrix4x4::Rotate(Quaternion::Inverse(Rotation())) * LocalToWorldMatrix();
  return {m(0, 0), m(1, 1), m(2, 2)};
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
  const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  const Transform* p = Parent();
  // The local matrix sits on the right so that it is applied to a point first, then each
  // ancestor's outwards to the root.
  return p ? p->LocalToWorldMatrix() * local : local;
}

Matrix4x4 Transform::WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

void Transform::Translate(const Vector3& delta, Space relativeTo) {
  // A direction ignores scale: a delta of 2 along an own axis moves 2 world units even when the
  // object is scaled by 3.
  SetPosition(Position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(const Vector3& eulerDeg, Space relativeTo) {
  const Quaternion turn = Quaternion::Euler(eulerDeg);
  if (relativeTo == Space::Self) {
    // Multiplying on the right turns about the object's own axes; on the left, as in the other
    // branch, about the world's.
    localRotation_ = localRotation_ * turn;
  } else {
    SetRotation(turn * Rotation());
  }
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
  const Vector3 dir = target - Position();
  // Below about 1e-6 units apart there is no usable direction, so the rotation stays as it was.
  if (dir.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

}  // namespace orvane
