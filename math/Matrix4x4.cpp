/*
 * Builds, combines and inverts 4x4 transforms that act on column vectors, so translation sits in
 * column 3 and the right-hand factor of a product is applied first. The sixteen floats are stored
 * column by column: element (row, col) is m[col * 4 + row]. Points, directions and full
 * four-component vectors have separate multiply methods, which differ in how they treat
 * translation and the bottom row.
 */
#include "math/Matrix4x4.h"

#include <cmath>

namespace orvane {

Matrix4x4 Matrix4x4::Translate(const Vector3& v) {
  Matrix4x4 r = identity;
  r(0, 3) = v.x;
  r(1, 3) = v.y;
  r(2, 3) = v.z;
  return r;
}

Matrix4x4 Matrix4x4::Scale(const Vector3& v) {
  Matrix4x4 r = identity;
  r(0, 0) = v.x;
  r(1, 1) = v.y;
  r(2, 2) = v.z;
  return r;
}

// Gives Translate * Rotate * Scale without the two matrix products: scaling the columns of the
// rotation applies scale first, and position is written last, so it is neither scaled nor rotated.
// With no rotation, scale 2 and position (10, 0, 0), the point (1, 0, 0) lands at (12, 0, 0).
Matrix4x4 Matrix4x4::TRS(const Vector3& pos, const Quaternion& rot, const Vector3& scale) {
  Matrix4x4 r = Rotate(rot);
  for (int row = 0; row < 3; ++row) {
    r(row, 0) *= scale.x;
    r(row, 1) *= scale.y;
    r(row, 2) *= scale.z;
  }
  r(0, 3) = pos.x;
  r(1, 3) = pos.y;
  r(2, 3) = pos.z;
  return r;
}

// The camera looks along negative z, and depth after the divide by w runs from -1 at zNear to 1 at
// zFar. The field of view is the full vertical angle in degrees; 90 gives f = 1. The planes must
// differ and aspect must not be zero, since both are divided by.
Matrix4x4 Matrix4x4::Perspective(float fovYDeg, float aspect, float zNear, float zFar) {
  Matrix4x4 r = zero;
  const float f = 1.0f / std::tan(fovYDeg * Mathf::Deg2Rad * 0.5f);
  r(0, 0) = f / aspect;
  r(1, 1) = f;
  r(2, 2) = -(zFar + zNear) / (zFar - zNear);
  r(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
  // Puts -z into w, so that the later division shrinks distant points.
  r(3, 2) = -1.0f;
  return r;
}

// Skips the bottom row and the division, so it agrees with MultiplyPoint only while that row is
// (0, 0, 0, 1). A projection matrix needs MultiplyPoint.
Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
  const Matrix4x4& a = *this;
  return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
          a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
          a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
}

Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
  const Vector4 r = *this * Vector4(p, 1.0f);
  // A point with w = 0 has no finite image; its undivided coordinates are returned.
  if (r.w == 0.0f) return r.XYZ();
  return r.XYZ() / r.w;
}

// For directions: column 3 is left out, so translation has no effect, but scale still changes the
// length.
Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
  const Matrix4x4& a = *this;
  return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z, a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
          a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
}

Vector4 Matrix4x4::operator*(const Vector4& v) const {
  const Matrix4x4& a = *this;
  Vector4 r;
  for (int row = 0; row < 4; ++row) {
    r[row] = a(row, 0) * v.x + a(row, 1) * v.y + a(row, 2) * v.z + a(row, 3) * v.w;
  }
  return r;
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a(row, k) * b(k, col);
      r(row, col) = s;
    }
  }
  return r;
}

// Exact comparison element by element; a matrix containing NaN is unequal even to itself.
bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
  for (int i = 0; i < 16; ++i) {
    if (a.m[i] != b.m[i]) return false;
  }
  return true;
}

// Divides the adjugate by the determinant, so it also handles projections and other matrices whose
// bottom row is not (0, 0, 0, 1). A matrix counted as singular yields the zero matrix, which
// callers have to check for if that can occur.
Matrix4x4 Matrix4x4::Inverse() const {
  // Cofactor expansion in double precision.
  double s[16];
  for (int i = 0; i < 16; ++i) s[i] = m[i];
  double inv[16];
  // The cofactors are stored already transposed, in the same layout as m, so dividing by the
  // determinant is all that remains.
  inv[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] + s[9] * s[7] * s[14] +
           s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
  inv[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] - s[8] * s[7] * s[14] -
           s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
  inv[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] + s[8] * s[7] * s[13] +
           s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
  inv[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] - s[8] * s[6] * s[13] -
            s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
  inv[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] - s[9] * s[3] * s[14] -
           s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
  inv[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] + s[8] * s[3] * s[14] +
           s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
  inv[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] - s[8] * s[3] * s[13] -
           s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
  inv[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] + s[8] * s[2] * s[13] +
            s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
  inv[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] + s[5] * s[3] * s[14] +
           s[13] * s[2] * s[7] - s[13] * s[3] * s[6];
  inv[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] - s[4] * s[3] * s[14] -
           s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
  inv[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] + s[4] * s[3] * s[13] +
            s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
  inv[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] - s[4] * s[2] * s[13] -
            s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
  inv[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] - s[5] * s[3] * s[10] -
           s[9] * s[2] * s[7] + s[9] * s[3] * s[6];
  inv[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] + s[4] * s[3] * s[10] +
           s[8] * s[2] * s[7] - s[8] * s[3] * s[6];
  inv[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] - s[4] * s[3] * s[9] -
            s[8] * s[1] * s[7] + s[8] * s[3] * s[5];
  inv[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] + s[4] * s[2] * s[9] +
            s[8] * s[1] * s[6] - s[8] * s[2] * s[5];
  // The first column of the matrix times the first row of the adjugate, which reuses cofactors
  // computed above.
  const double det = s[0] * inv[0] + s[1] * inv[4] + s[2] * inv[8] + s[3] * inv[12];
  // The limit is absolute, not relative to the size of the elements: a uniform scale of 1e-8 has
  // determinant 1e-24 and is still inverted.
  if (std::fabs(det) < 1.0e-30) return zero;
  Matrix4x4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = static_cast<float>(inv[i] / det);
  return r;
}

Matrix4x4 Matrix4x4::Transpose() const {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) r(row, col) = (*this)(col, row);
  }
  return r;
}

void Matrix4x4::SetColumn(int i, const Vector4& c) {
  m[i * 4] = c.x;
  m[i * 4 + 1] = c.y;
  m[i * 4 + 2] = c.z;
  m[i * 4 + 3] = c.w;
}

// The elements of a row lie four apart because storage runs down the columns.
void Matrix4x4::SetRow(int i, const Vector4& r) {
  m[i] = r.x;
  m[4 + i] = r.y;
  m[8 + i] = r.z;
  m[12 + i] = r.w;
}

// Measures the lengths of the first three columns, which undoes the column scaling in TRS. Signs
// are lost, so a scale of -2 is reported as 2.
Vector3 Matrix4x4::LossyScale() const {
  return {GetColumn(0).XYZ().Magnitude(), GetColumn(1).XYZ().Magnitude(), GetColumn(2).XYZ().Magnitude()};
}

}  // namespace orvane
