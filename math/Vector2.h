/*
 * Provides a two-component float vector as a plain value type, with all of its math inline except
 * ToString. The operators do the component work, and the named functions build on them: Distance
 * uses subtraction and Magnitude, and Lerp passes its clamped factor to LerpUnclamped.
 */
#pragma once
#include <cmath>
#include <string>

#include "math/Mathf.h"

namespace orvane {

struct Vector2 {
  float x = 0.0f, y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  static const Vector2 zero;
  static const Vector2 one;

  // Index 0 is x and any other value gives y, so callers must keep to 0 and 1.
  float& operator[](int i) { return i == 0 ? x : y; }
  float operator[](int i) const { return i == 0 ? x : y; }

  // Avoids the square root, which makes it the cheaper choice for comparing lengths.
  float SqrMagnitude() const { return x * x + y * y; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  Vector2 Normalized() const;
  void Normalize() { *this = Normalized(); }
  std::string ToString(int decimals = 2) const;

  static float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
  static float Distance(const Vector2& a, const Vector2& b);
  static Vector2 LerpUnclamped(const Vector2& a, const Vector2& b, float t);
  static Vector2 Lerp(const Vector2& a, const Vector2& b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
  static Vector2 Scale(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }
  // Works per component, so the result may equal neither input: (1, 5) and (3, 2) give (1, 2).
  // When one operand is NaN, fmin returns the other.
  static Vector2 Min(const Vector2& a, const Vector2& b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y)}; }
  static Vector2 Max(const Vector2& a, const Vector2& b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y)}; }
};

// Defined after the struct because a constexpr member of the type itself needs the complete type.
inline constexpr Vector2 Vector2::zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::one{1.0f, 1.0f};

constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }
constexpr Vector2 operator*(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator*(float s, const Vector2& a) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator/(const Vector2& a, float s) { return {a.x / s, a.y / s}; }
inline Vector2& operator+=(Vector2& a, const Vector2& b) { return a = a + b; }
inline Vector2& operator-=(Vector2& a, const Vector2& b) { return a = a - b; }
inline Vector2& operator*=(Vector2& a, float s) { return a = a * s; }
inline Vector2& operator/=(Vector2& a, float s) { return a = a / s; }
// Exact comparison; values that went through arithmetic may differ in the last bits.
constexpr bool operator==(const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(const Vector2& a, const Vector2& b) { return !(a == b); }

inline Vector2 Vector2::Normalized() const {
  float m = Magnitude();
  // Vectors of length 1e-5 or less become zero instead of being divided by a tiny number, so
  // callers can detect them by comparing with zero.
  return m > 1.0e-5f ? *this / m : zero;
}
inline float Vector2::Distance(const Vector2& a, const Vector2& b) { return (a - b).Magnitude(); }
// t outside [0, 1] extrapolates: from 2 to 4, t = 1.5 gives 5.
inline Vector2 Vector2::LerpUnclamped(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }

}  // namespace orvane
