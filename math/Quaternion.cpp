/*
 * Implements the rotation math behind Quaternion, plus the two Matrix4x4 conversions that need it.
 * Rotations are built either from an axis and half angle in AngleAxis, or from three basis columns
 * in FromBasis, which LookRotation and Matrix4x4::Rotation share. The interpolators end in
 * Normalize, so small errors don't build up over repeated use. Zero-length axes, directions and
 * quaternions give identity instead of a division by zero.
 */
#include "math/Quaternion.h"

#include <algorithm>
#include <cmath>

#include "math/Matrix4x4.h"

namespace orvane {
namespace {

// Brings the signed results of asin and atan2 into the [0, 360) range that the header promises for
// Euler angles.
float WrapDegrees(float deg) {
  float r = Mathf::Repeat(deg, 360.0f);
  // Values that round to 360 are 0.
  return r >= 359.9999f ? 0.0f : r;
}

// Rotation from an orthonormal basis given as the columns of a 3x3 matrix.
Quaternion FromBasis(const Vector3& c0, const Vector3& c1, const Vector3& c2) {
  // mRC is row R, column C, so each input vector fills the entries that share its column digit.
  const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
  const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
  const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
  const float trace = m00 + m11 + m22;
  Quaternion q;
  // For a unit quaternion the trace is 4w² - 1, so a positive trace means |w| is above 0.5 and can
  // be divided by. Here s is 4w: the identity has trace 3, giving s = 4 and w = 1. The other
  // branches do the same with the largest of x, y and z, picked by the largest diagonal entry. A
  // half turn about X has diagonal (1, -1, -1), so s = 4 and x = 1.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  // Columns taken from a general matrix need not be exactly perpendicular, so the result may be
  // off unit length.
  return Quaternion::Normalize(q);
}

}  // namespace

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // Z first, then X, then Y: q = qy * qx * qz.
  return AngleAxis(yDeg, Vector3::up) * AngleAxis(xDeg, Vector3::right) * AngleAxis(zDeg, Vector3::forward);
}

Vector3 Quaternion::EulerAngles() const {
  // The element formulas below hold for unit quaternions only.
  const Quaternion q = Normalize(*this);
  // Matrix elements of q = Ry * Rx * Rz.
  const float m02 = 2.0f * (q.x * q.z + q.w * q.y);
  const float m22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  const float m12 = 2.0f * (q.y * q.z - q.w * q.x);
  const float m10 = 2.0f * (q.x * q.y + q.w * q.z);
  const float m11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  const float m00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  const float m20 = 2.0f * (q.x * q.z - q.w * q.y);
  // Rounding can push -m12, the sine of the X angle, just past 1, where asin returns NaN.
  const float sx = std::clamp(-m12, -1.0f, 1.0f);
  float ex, ey, ez;
  // m02, m22, m10 and m11 all carry the factor cos(x), which vanishes near 90 degrees and leaves
  // atan2 nothing but noise. The limit switches over within about 0.26 degrees of the pole.
  if (std::fabs(sx) < 0.99999f) {
    ex = std::asin(sx);
    ey = std::atan2(m02, m22);
    ez = std::atan2(m10, m11);
  } else {
    // Gimbal lock: all of the remaining turn goes to Y.
    ex = sx > 0.0f ? Mathf::PI * 0.5f : -Mathf::PI * 0.5f;
    // Only the combined turn of Y and Z can be recovered here. Euler(90, 30, 10) comes back as
    // about (90, 20, 0), which is the same rotation.
    ey = std::atan2(-m20, m00);
    ez = 0.0f;
  }
  return {WrapDegrees(ex * Mathf::Rad2Deg), WrapDegrees(ey * Mathf::Rad2Deg), WrapDegrees(ez * Mathf::Rad2Deg)};
}

Quaternion Quaternion::AngleAxis(float angleDeg, const Vector3& axis) {
  const Vector3 n = axis.Normalized();
  // Normalized returns exactly zero for very short vectors, so the exact comparison is enough.
  if (n.SqrMagnitude() == 0.0f) return identity;
  const float half = angleDeg * Mathf::Deg2Rad * 0.5f;
  const float s = std::sin(half);
  // 90 degrees about up gives about (0, 0.7071, 0, 0.7071).
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

void Quaternion::ToAngleAxis(float& angleDeg, Vector3& axis) const {
  Quaternion q = Normalize(*this);
  // q and -q are the same rotation. Choosing w >= 0 keeps the angle within [0, 180], so 270
  // degrees about up is reported as 90 degrees about down.
  if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
  const float w = std::clamp(q.w, -1.0f, 1.0f);
  angleDeg = 2.0f * std::acos(w) * Mathf::Rad2Deg;
  const float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
  // s is the sine of the half angle. Near zero turn the axis is undefined, and right stands in so
  // that it still has unit length.
  axis = s < 1.0e-6f ? Vector3::right : Vector3{q.x / s, q.y / s, q.z / s};
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
  const Vector3 a = from.Normalized();
  const Vector3 b = to.Normalized();
  if (a.SqrMagnitude() == 0.0f || b.SqrMagnitude() == 0.0f) return identity;
  const float d = Vector3::Dot(a, b);
  if (d >= 1.0f - 1.0e-6f) return identity;
  if (d <= -1.0f + 1.0e-6f) {
    // Half turn about any axis perpendicular to `a`.
    Vector3 axis = Vector3::Cross(Vector3::right, a);
    // The first cross product vanishes when `a` lies along X; up is then perpendicular to it.
    if (axis.SqrMagnitude() < 1.0e-6f) axis = Vector3::Cross(Vector3::up, a);
    return AngleAxis(180.0f, axis);
  }
  const Vector3 c = Vector3::Cross(a, b);
  // The cross product has length sin(angle) and w is 1 + cos(angle). Normalizing that pair gives
  // the sine and cosine of the half angle without any trigonometry. Opposite vectors would make
  // all four parts vanish, hence the separate branch above.
  return Normalize({c.x, c.y, c.z, 1.0f + d});
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
  const Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0.0f) return identity;
  Vector3 r = Vector3::Cross(up, f);
  if (r.SqrMagnitude() < 1.0e-12f) {
    // Up parallel to forward: turn the forward axis onto `forward` by the shortest rotation.
    return FromToRotation(Vector3::forward, f);
  }
  r = r.Normalized();
  // f and r are perpendicular unit vectors, so u has unit length already. r, u and f are where the
  // X, Y and Z axes end up.
  const Vector3 u = Vector3::Cross(f, r);
  return FromBasis(r, u, f);
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
  const float angle = Angle(from, to);
  // Avoids dividing by zero below. Angle also reports 0 for nearly equal rotations, which makes
  // the last step land exactly on `to`.
  if (angle == 0.0f) return to;
  // The cap at 1 prevents overshoot. With 90 degrees to go and a limit of 30, t is 1/3.
  return SlerpUnclamped(from, to, std::min(1.0f, maxDegreesDelta / angle));
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
  const float n = Dot(q, q);
  if (n < 1.0e-30f) return identity;
  // Dividing by the squared length makes this a true inverse even when q is not of unit length.
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  // The absolute value treats q and -q as equal, so the angle never exceeds 180 degrees.
  const float d = std::min(std::fabs(Dot(Normalize(a), Normalize(b))), 1.0f);
  // Rotations less than about 0.16 degrees apart count as equal, because acos is imprecise close
  // to 1.
  return d > 1.0f - 1.0e-6f ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& bIn, float t) {
  Quaternion b = bIn;
  float cosom = Dot(a, b);
  // Flipping b keeps its rotation but makes the path take the shorter way round.
  if (cosom < 0.0f) {
    cosom = -cosom;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  float s0, s1;
  // For nearly equal inputs sinom approaches zero, so linear weights replace the spherical ones.
  // Both inputs should be of unit length, since their dot product is read as a cosine.
  if (cosom < 0.9995f) {
    const float omega = std::acos(std::min(cosom, 1.0f));
    const float sinom = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  } else {
    s0 = 1.0f - t;
    s1 = t;
  }
  return Normalize({s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w});
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

// Blends the components along a straight line and renormalizes. It follows the same path as
// SlerpUnclamped, without trigonometry but at an uneven angular speed.
Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  const float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
  const float s0 = 1.0f - t, s1 = t * sign;
  return Normalize({s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w});
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
  return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::Normalize(const Quaternion& q) {
  const float n = std::sqrt(Dot(q, q));
  if (n < 1.0e-15f) return identity;
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Matrix4x4 pieces that need the quaternion.

Matrix4x4 Matrix4x4::Rotate(const Quaternion& qIn) {
  // The entries below are a pure rotation only for a unit quaternion; another length would add
  // scale or skew.
  const Quaternion q = Quaternion::Normalize(qIn);
  Matrix4x4 r = identity;
  r(0, 0) = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  r(0, 1) = 2.0f * (q.x * q.y - q.w * q.z);
  r(0, 2) = 2.0f * (q.x * q.z + q.w * q.y);
  r(1, 0) = 2.0f * (q.x * q.y + q.w * q.z);
  r(1, 1) = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  r(1, 2) = 2.0f * (q.y * q.z - q.w * q.x);
  r(2, 0) = 2.0f * (q.x * q.z - q.w * q.y);
  r(2, 1) = 2.0f * (q.y * q.z + q.w * q.x);
  r(2, 2) = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return r;
}

Quaternion Matrix4x4::Rotation() const {
  // Normalizing each column strips its scale. A column collapsed to zero has no direction left, so
  // the method falls back to identity.
  const Vector3 c0 = GetColumn(0).XYZ().Normalized();
  const Vector3 c1 = GetColumn(1).XYZ().Normalized();
  const Vector3 c2 = GetColumn(2).XYZ().Normalized();
  if (c0.SqrMagnitude() == 0.0f || c1.SqrMagnitude() == 0.0f || c2.SqrMagnitude() == 0.0f) return Quaternion::identity;
  return FromBasis(c0, c1, c2);
}

}  // namespace orvane
