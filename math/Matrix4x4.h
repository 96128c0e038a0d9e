#pragma once
#include <string>

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace orvane {

// 4x4 matrix, column-major storage: m[col * 4 + row]. Points are column vectors (M * p).
struct Matrix4x4 {
  float m[16] = {0};

  static const Matrix4x4 identity;
  static const Matrix4x4 zero;

  float& operator()(int row, int col) { return m[col * 4 + row]; }
  float operator()(int row, int col) const { return m[col * 4 + row]; }

  static Matrix4x4 TRS(const Vector3& pos, const Quaternion& rot, const Vector3& scale);
  static Matrix4x4 Translate(const Vector3& v);
  static Matrix4x4 Rotate(const Quaternion& q);
  static Matrix4x4 Scale(const Vector3& v);
  // Perspective projection (clip space z in [-1, 1]) for a camera looking down -Z of its view space.
  static Matrix4x4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);

  Vector3 MultiplyPoint(const Vector3& p) const;     // with the projective divide
  Vector3 MultiplyPoint3x4(const Vector3& p) const;  // affine
  Vector3 MultiplyVector(const Vector3& v) const;    // no translation
  Vector4 operator*(const Vector4& v) const;

  // General inverse; the zero matrix when singular.
  Matrix4x4 Inverse() const;
  Matrix4x4 Transpose() const;
  Vector4 GetColumn(int i) const { return {m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3]}; }
  void SetColumn(int i, const Vector4& c);
  Vector4 GetRow(int i) const { return {m[i], m[4 + i], m[8 + i], m[12 + i]}; }
  void SetRow(int i, const Vector4& r);
  // Rotation of the upper 3x3 part with its scale removed.
  Quaternion Rotation() const;
  Vector3 GetPosition() const { return {m[12], m[13], m[14]}; }
  Vector3 LossyScale() const;
  std::string ToString(int decimals = 5) const;
};

inline constexpr Matrix4x4 Matrix4x4::identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
inline constexpr Matrix4x4 Matrix4x4::zero{};

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
bool operator==(const Matrix4x4& a, const Matrix4x4& b);
inline bool operator!=(const Matrix4x4& a, const Matrix4x4& b) { return !(a == b); }

}  // namespace orvane
