#pragma once
#include <string>

#include "math/Vector3.h"

namespace orvane {

// Rotation quaternion. a * b rotates by b, then by a. Euler angles are degrees applied
// Z, then X, then Y, and decomposed into [0, 360).
struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static const Quaternion identity;

  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
  static Quaternion Euler(const Vector3& deg) { return Euler(deg.x, deg.y, deg.z); }
  Vector3 EulerAngles() const;

  static Quaternion AngleAxis(float angleDeg, const Vector3& axis);
  void ToAngleAxis(float& angleDeg, Vector3& axis) const;
  static Quaternion FromToRotation(const Vector3& from, const Vector3& to);
  // Rotation whose forward (+Z) is `forward` and whose up lies in the plane of forward and `up`.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up);
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta);

  static Quaternion Inverse(const Quaternion& q);
  static float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float Angle(const Quaternion& a, const Quaternion& b);

  static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);

  static Quaternion Normalize(const Quaternion& q);
  Quaternion Normalized() const { return Normalize(*this); }
  std::string ToString(int decimals = 5) const;
};

inline constexpr Quaternion Quaternion::identity{0.0f, 0.0f, 0.0f, 1.0f};

constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

constexpr Vector3 operator*(const Quaternion& q, const Vector3& v) {
  // v + 2w (u x v) + 2 u x (u x v), u = (x, y, z)
  const float tx = 2.0f * (q.y * v.z - q.z * v.y);
  const float ty = 2.0f * (q.z * v.x - q.x * v.z);
  const float tz = 2.0f * (q.x * v.y - q.y * v.x);
  return {v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
          v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

constexpr bool operator==(const Quaternion& a, const Quaternion& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr bool operator!=(const Quaternion& a, const Quaternion& b) { return !(a == b); }

}  // namespace orvane
