/*
 * Provides a four-component float vector, used for matrix rows and columns and for homogeneous
 * coordinates. All four components are treated alike, so w counts in lengths, dot products and
 * interpolation.
 */
#pragma once
#include <cmath>
#include <string>

#include "math/Vector3.h"

namespace orvane {

struct Vector4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // Under an affine matrix, w = 1 lets the translation apply to v, and w = 0 leaves it out.
  constexpr Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  static const Vector4 zero;
  static const Vector4 one;

  // Indices 0 to 2 give x, y and z; any other value gives w.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  // Drops w without dividing by it, so a projected point needs its divide done separately.
  constexpr Vector3 XYZ() const { return {x, y, z}; }

  float SqrMagnitude() const { return x * x + y * y + z * z + w * w; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  // Scales by the length of all four components, which generally does not leave XYZ at unit
  // length.
  Vector4 Normalized() const;
  void Normalize() { *this = Normalized(); }
  std::string ToString(int decimals = 2) const;

  static float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static Vector4 LerpUnclamped(const Vector4& a, const Vector4& b, float t);
  static Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
  static Vector4 Scale(const Vector4& a, const Vector4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
};

inline constexpr Vector4 Vector4::zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::one{1.0f, 1.0f, 1.0f, 1.0f};

constexpr Vector4 operator+(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vector4 operator-(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vector4 operator-(const Vector4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
constexpr Vector4 operator*(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vector4 operator*(float s, const Vector4& a) { return a * s; }
constexpr Vector4 operator/(const Vector4& a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
// Exact comparison, with w included.
constexpr bool operator==(const Vector4& a, const Vector4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr bool operator!=(const Vector4& a, const Vector4& b) { return !(a == b); }

inline Vector4 Vector4::Normalized() const {
  float m = Magnitude();
  // Lengths up to 1e-5 give zero, as in Vector3, and avoid dividing by almost nothing.
  return m > 1.0e-5f ? *this / m : zero;
}
// The factor is not limited; 0 gives a, and values beyond 1 run past b.
inline Vector4 Vector4::LerpUnclamped(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }

}  // namespace orvane
