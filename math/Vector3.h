/*
 * Provides the three-component float vector that the quaternion and matrix code builds on,
 * together with named axes for the coordinate convention stated below. Short operations are
 * inline, while those with thresholds or several steps live in the source file. Functions return
 * new values; only Normalize, the compound operators and writes through the index operator change
 * a vector in place.
 */
#pragma once
#include <cmath>
#include <string>

#include "math/Mathf.h"

namespace orvane {

// World space is metres, left-handed, Y up, Z forward.
struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // Declared here and defined below the struct, where the type is complete and can be constexpr.
  static const Vector3 zero;
  static const Vector3 one;
  static const Vector3 up;
  static const Vector3 down;
  static const Vector3 left;
  static const Vector3 right;
  static const Vector3 forward;
  static const Vector3 back;

  // Indices 0 and 1 give x and y, and any other value gives z, so callers must stay within 0 to 2.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  float SqrMagnitude() const { return x * x + y * y + z * z; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  Vector3 Normalized() const;
  // A vector too short to normalize becomes zero, not unit length.
  void Normalize() { *this = Normalized(); }
  // "(x.xx, y.yy, z.zz)" with the given number of decimals, locale independent.
  std::string ToString(int decimals = 2) const;

  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Order matters, since swapping the arguments flips the sign. With these axes Cross(right, up)
  // is forward and Cross(up, forward) is right; Quaternion::LookRotation relies on this to build
  // its basis.
  static Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(const Vector3& a, const Vector3& b);
  static Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t);
  // The clamped factor keeps the result between a and b; use LerpUnclamped to extrapolate.
  static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
  // Unsigned angle in degrees; 0 when either vector is (nearly) zero.
  static float Angle(const Vector3& from, const Vector3& to);
  // Angle in degrees, negative when the rotation from `from` to `to` is clockwise about `axis`.
  static float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
  static Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  // The part of v along onNormal, which need not be of unit length because the result is divided
  // by its squared length. A nearly zero onNormal gives zero.
  static Vector3 Project(const Vector3& v, const Vector3& onNormal);
  // What remains of v after removing its part along the normal; with a nearly zero normal, v comes
  // back unchanged.
  static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal);
  // Returns target itself once it is within maxDistance, so repeated calls arrive exactly and
  // don't oscillate. From the origin to (10, 0, 0) with a step of 3, the result is (3, 0, 0). A
  // negative step moves away from the target.
  static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance);
  static Vector3 ClampMagnitude(const Vector3& v, float maxLength);
  // Taken per component, which makes Min and Max of two points the corners of their bounding box.
  static Vector3 Min(const Vector3& a, const Vector3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
  }
  static Vector3 Max(const Vector3& a, const Vector3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
  }
};

inline constexpr Vector3 Vector3::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::back{0.0f, 0.0f, -1.0f};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator*(float s, const Vector3& a) { return {a.x * s, a.y * s, a.z * s}; }
// No check for zero: s = 0 gives infinities or NaN, so callers guard it as Normalized does.
constexpr Vector3 operator/(const Vector3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline Vector3& operator+=(Vector3& a, const Vector3& b) { return a = a + b; }
inline Vector3& operator-=(Vector3& a, const Vector3& b) { return a = a - b; }
inline Vector3& operator*=(Vector3& a, float s) { return a = a * s; }
inline Vector3& operator/=(Vector3& a, float s) { return a = a / s; }
// Exact comparison without a tolerance; a vector with a NaN component is not even equal to itself.
constexpr bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }

inline Vector3 Vector3::Normalized() const {
  float m = Magnitude();
  // The zero result for lengths up to 1e-5 is something callers depend on: the quaternion code
  // tests for it to recognize a missing direction.
  return m > 1.0e-5f ? *this / m : zero;
}
inline float Vector3::Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
inline Vector3 Vector3::LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }

}  // namespace orvane
