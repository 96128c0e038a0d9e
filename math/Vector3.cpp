/*
 * Implements the Vector3 operations that measure angles, project, and limit lengths, each with a
 * guard for vectors too short to divide by.
 */
#include "math/Vector3.h"

#include <algorithm>
#include <cmath>

namespace orvane {

float Vector3::Angle(const Vector3& from, const Vector3& to) {
  const float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
  if (denom < 1.0e-15f) return 0.0f;
  // Rounding may leave the cosine slightly outside [-1, 1], where acos returns NaN.
  const float c = std::clamp(Dot(from, to) / denom, -1.0f, 1.0f);
  return std::acos(c) * Mathf::Rad2Deg;
}

float Vector3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
  const float angle = Angle(from, to);
  // Turning from right to forward about up gives -90, as their cross product points down.
  return Dot(axis, Cross(from, to)) < 0.0f ? -angle : angle;
}

Vector3 Vector3::Project(const Vector3& v, const Vector3& onNormal) {
  const float sqr = onNormal.SqrMagnitude();
  if (sqr < 1.0e-15f) return zero;
  return onNormal * (Dot(v, onNormal) / sqr);
}

Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) { return v - Project(v, planeNormal); }

Vector3 Vector3::MoveTowards(const Vector3& current, const Vector3& target, float maxDistance) {
  const Vector3 d = target - current;
  const float dist = d.Magnitude();
  if (dist <= maxDistance || dist == 0.0f) return target;
  return current + d / dist * maxDistance;
}

Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) {
  const float sqr = v.SqrMagnitude();
  if (sqr <= maxLength * maxLength) return v;
  // Scales down to maxLength and keeps the direction: (3, 4, 0) limited to 2.5 becomes (1.5, 2,
  // 0).
  return v / std::sqrt(sqr) * maxLength;
}

}  // namespace orvane
