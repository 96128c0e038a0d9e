// Pins the engine's maths conventions with worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "math/Color.h"
#include "math/Format.h"
#include "math/Mathf.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector3.h"

using namespace orvane;

namespace {

// Compares component by component, so the tolerance bounds each axis and not the distance between
// the points. A failure prints five decimals, one more than the default tolerance of 1e-4 needs,
// so the offending difference shows in the text.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tol = 1.0e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tol) << actual.ToString(5) << " vs " << expected.ToString(5);
  EXPECT_NEAR(actual.y, expected.y, tol) << actual.ToString(5) << " vs " << expected.ToString(5);
  EXPECT_NEAR(actual.z, expected.z, tol) << actual.ToString(5) << " vs " << expected.ToString(5);
}

// Same rotation (q and -q are the same rotation).
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolDeg = 0.01f) {
  // Compares the angle between the rotations in degrees, which is why quaternions that differ only
  // in sign pass. A NaN angle fails as well, since NaN is not less than the tolerance.
  EXPECT_LT(Quaternion::Angle(a, b), tolDeg) << a.ToString() << " vs " << b.ToString();
}

}  // namespace

TEST(Euler, WorkedRotationsOfForward) {
  struct Case {
    Vector3 euler;
    Vector3 expected;
  } cases[] = {
      {{0, 90, 0}, Vector3::right},    // yaw right turns forward to the right
      {{90, 0, 0}, Vector3::down},     // pitch 90 turns forward down
      {{0, -90, 0}, Vector3::left},
      {{0, 180, 0}, Vector3::back},
      {{0, 0, 90}, Vector3::forward},  // roll keeps forward
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.euler.ToString());
    ExpectNear(Quaternion::Euler(c.euler) * Vector3::forward, c.expected);
  }
  // Roll of 90 turns up to the left (Z rotation, left-handed, Y up).
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::up, Vector3::left);
}

TEST(Euler, AppliedZThenXThenY) {
  const Quaternion q = Quaternion::Euler(30, 45, 60);
  // The product reads from right to left: the roll of 60 reaches a vector first, then the pitch of
  // 30, then the yaw of 45. Swapping two factors gives a different rotation.
  const Quaternion composed =
      Quaternion::AngleAxis(45, Vector3::up) * Quaternion::AngleAxis(30, Vector3::right) * Quaternion::AngleAxis(60, Vector3::forward);
  ExpectSameRotation(q, composed);
}

TEST(Euler, DecompositionRoundTripsIntoZeroTo360) {
  struct Case {
    Vector3 in;
    Vector3 out;
  } cases[] = {
      {{30, 45, 60}, {30, 45, 60}},
      {{0, 0, 0}, {0, 0, 0}},
      {{-30, -45, -60}, {330, 315, 300}},
      {{10, 200, 350}, {10, 200, 350}},
      {{0, 359.5f, 0}, {0, 359.5f, 0}},
  };
  // The angles are compared as plain numbers, so a result that is off by a full turn fails
  // although it is the same rotation. Negative inputs come back with 360 added: -30 becomes 330.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.ToString());
    ExpectNear(Quaternion::Euler(c.in).EulerAngles(), c.out, 2.0e-3f);
  }
  // Gimbal lock keeps the rotation itself.
  const Quaternion lock = Quaternion::Euler(90, 20, 30);
  // At a pitch of 90, yaw and roll turn about the same line, and only their difference counts,
  // here 20 - 30 = -10. The angles therefore need not come back as 20 and 30, so the rebuilt
  // rotation is compared instead.
  ExpectSameRotation(Quaternion::Euler(lock.EulerAngles()), lock, 0.05f);
  const Vector3 e = lock.EulerAngles();
  EXPECT_NEAR(e.x, 90.0f, 0.05f);
}

TEST(Quaternion, ProductRotatesByRightOperandFirst) {
  const Quaternion yaw = Quaternion::Euler(0, 90, 0);
  const Quaternion pitch = Quaternion::Euler(90, 0, 0);
  // pitch first (forward -> down), then yaw keeps down.
  ExpectNear((yaw * pitch) * Vector3::forward, Vector3::down);
  // yaw first (forward -> right), then pitch keeps right.
  ExpectNear((pitch * yaw) * Vector3::forward, Vector3::right);
}

TEST(Quaternion, LookRotationBaseOrientation) {
  // Forward left, up back.
  const Quaternion q = Quaternion::LookRotation(Vector3::left, Vector3::back);
  ExpectNear(q * Vector3::forward, {-1, 0, 0});
  ExpectNear(q * Vector3::up, {0, 0, -1});
  ExpectSameRotation(Quaternion::LookRotation(Vector3::forward), Quaternion::identity);
  // Up not perpendicular: forward is kept, up is the closest perpendicular direction.
  const Quaternion tilted = Quaternion::LookRotation({0, 0, 2}, {0, 1, 1});
  ExpectNear(tilted * Vector3::forward, Vector3::forward);
  // Taking the part along forward out of {0, 1, 1} leaves {0, 1, 0}. The length 2 of the forward
  // argument has no influence on the result.
  ExpectNear(tilted * Vector3::up, Vector3::up);
  // Degenerate inputs do not produce NaN.
  const Quaternion parallel = Quaternion::LookRotation(Vector3::up, Vector3::up);
  // Only forward is checked, because an up vector parallel to it leaves the roll undetermined.
  ExpectNear(parallel * Vector3::forward, Vector3::up);
  ExpectSameRotation(Quaternion::LookRotation(Vector3::zero), Quaternion::identity);
}

TEST(Quaternion, FromToRotationAndAngles) {
  // The pairs cover a plain quarter turn, inputs of unequal length, opposite vectors and equal
  // ones. Opposite and equal vectors both have a zero cross product, so that product can't supply
  // a rotation axis for them.
  struct Case {
    Vector3 from, to;
  } cases[] = {{Vector3::forward, Vector3::right}, {Vector3::up, {1, 1, 0}}, {Vector3::right, Vector3::left},
               {Vector3::forward, Vector3::forward}, {{0.3f, -2, 5}, {-1, 0.5f, 0.2f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.ToString() + " -> " + c.to.ToString());
    const Quaternion q = Quaternion::FromToRotation(c.from, c.to);
    ExpectNear(q * c.from.Normalized(), c.to.Normalized());
    // The turn must be no larger than the angle between the vectors. Without this check a rotation
    // with an extra twist about the target direction would still pass the line above.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, q), Vector3::Angle(c.from, c.to), 0.01f);
  }
  EXPECT_NEAR(Vector3::Angle(Vector3::up, {1, 1, 0}), 45.0f, 1e-4f);
  // The sign follows the axis in the same sense as yaw: forward to right about up is positive.
  EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::up), 90.0f, 1e-4f);
  EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::left, Vector3::up), -90.0f, 1e-4f);
  // A zero vector has no direction, and the angle is then exactly 0 instead of NaN.
  EXPECT_EQ(Vector3::Angle(Vector3::zero, Vector3::up), 0.0f);
}

TEST(Quaternion, InterpolationAndRotateTowards) {
  const Quaternion a = Quaternion::identity;
  const Quaternion b = Quaternion::Euler(0, 90, 0);
  ExpectSameRotation(Quaternion::Slerp(a, b, 0.5f), Quaternion::Euler(0, 45, 0));
  ExpectSameRotation(Quaternion::Slerp(a, b, 2.0f), b);                        // clamped
  // A factor of 2 goes on past b: twice 90 degrees is 180.
  ExpectSameRotation(Quaternion::SlerpUnclamped(a, b, 2.0f), Quaternion::Euler(0, 180, 0));
  ExpectSameRotation(Quaternion::Lerp(a, b, 0.5f), Quaternion::Euler(0, 45, 0));  // symmetric case
  ExpectSameRotation(Quaternion::Lerp(a, b, -1.0f), a);
  // Shortest path even when the second operand has the other sign.
  const Quaternion negB{-b.x, -b.y, -b.z, -b.w};
  // A blend that ignored the sign would take the 270 degree way round and end at a yaw of -135
  // instead of 45.
  ExpectSameRotation(Quaternion::Slerp(a, negB, 0.5f), Quaternion::Euler(0, 45, 0));
  // The third argument is a limit in degrees. With 30 the turn stops on the way at 30, with 120 it
  // ends at b and doesn't overshoot the 90 between the two.
  ExpectSameRotation(Quaternion::RotateTowards(a, b, 30.0f), Quaternion::Euler(0, 30, 0));
  ExpectSameRotation(Quaternion::RotateTowards(a, b, 120.0f), b);
  EXPECT_NEAR(Quaternion::Angle(a, b), 90.0f, 1e-3f);
}

TEST(Quaternion, InverseAndAngleAxis) {
  const Quaternion q = Quaternion::Euler(12, 140, -33);
  ExpectSameRotation(q * Quaternion::Inverse(q), Quaternion::identity);
  float angle = 0;
  Vector3 axis;
  // The axis has length 2 on purpose: the angle must stay 70 and the axis must come back with
  // length 1.
  Quaternion::AngleAxis(70, {0, 0, 2}).ToAngleAxis(angle, axis);
  EXPECT_NEAR(angle, 70.0f, 1e-3f);
  ExpectNear(axis, Vector3::forward);
  // Its length is the root of 0.25 + 0.25, about 0.71. The dot product of a quaternion with itself
  // is the squared length, hence the root in the check.
  const Quaternion unnormalised{0, 0.5f, 0, 0.5f};
  EXPECT_NEAR(std::sqrt(Quaternion::Dot(unnormalised.Normalized(), unnormalised.Normalized())), 1.0f, 1e-6f);
}

TEST(Matrix, TrsInverseColumnsAndRotation) {
  const Vector3 pos{1, 2, 3};
  const Quaternion rot = Quaternion::Euler(20, 30, 40);
  const Vector3 scale{2, 3, 4};
  const Matrix4x4 m = Matrix4x4::TRS(pos, rot, scale);
  const Vector3 p{0.5f, -1, 2};
  // Scale acts first, then rotation, then translation: p becomes {1, -3, 8} before it is rotated
  // and moved.
  ExpectNear(m.MultiplyPoint3x4(p), pos + rot * Vector3::Scale(scale, p));
  // A vector is a direction, so the translation must not appear in the result.
  ExpectNear(m.MultiplyVector(p), rot * Vector3::Scale(scale, p));
  ExpectNear(m.Inverse().MultiplyPoint3x4(m.MultiplyPoint3x4(p)), p);
  ExpectNear(m.GetPosition(), pos);
  ExpectNear(m.LossyScale(), scale);
  ExpectSameRotation(m.Rotation(), rot);
  // Column 0 is the image of the x axis: the rotated right vector times the x scale of 2.
  ExpectNear(m.GetColumn(0).XYZ(), rot * Vector3::right * 2.0f);
  // A matrix of zeros has no inverse. The result is the zero matrix, compared exactly, so no
  // infinity or NaN may get in.
  EXPECT_EQ(Matrix4x4::zero.Inverse(), Matrix4x4::zero);
  const Matrix4x4 product = Matrix4x4::Translate(pos) * Matrix4x4::Rotate(rot) * Matrix4x4::Scale(scale);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], m.m[i], 1e-5f);
}

TEST(Matrix, PerspectiveMapsFrustumToClipCube) {
  const Matrix4x4 p = Matrix4x4::Perspective(60, 16.0f / 9.0f, 0.3f, 100);
  // The view looks along -Z, and depth runs from -1 at the near plane to 1 at the far plane.
  ExpectNear(p.MultiplyPoint({0, 0, -0.3f}), {0, 0, -1});
  ExpectNear(p.MultiplyPoint({0, 0, -100}), {0, 0, 1}, 1e-3f);
  // Half of the 60 degree field of view is 30, so the upper edge at distance 10 lies at tan(30) *
  // 10, about 5.77, and must map to y = 1. The expected z comes from the point on the axis at the
  // same distance.
  const float top = std::tan(30 * Mathf::Deg2Rad) * 10;
  ExpectNear(p.MultiplyPoint({0, top, -10}), {0, 1, p.MultiplyPoint({0, 0, -10}).z});
}

TEST(Formatting, VectorTextIsFixedTwoDecimals) {
  EXPECT_EQ(Vector3(1, -2.345f, 0).ToString(), "(1.00, -2.35, 0.00)");
  // A small negative value that rounds to zero loses its minus sign.
  EXPECT_EQ(Vector3(-0.001f, 1234.5f, 0.006f).ToString(), "(0.00, 1234.50, 0.01)");
  EXPECT_EQ(Vector3(0.5f, 0, 0).ToString(3), "(0.500, 0.000, 0.000)");
}

TEST(Formatting, FixedTextRoundsTiesAwayFromZero) {
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  // Values such as 0.25, 0.125 and 2.5 are exact in binary and so are true ties, where rounding to
  // even would give 0.2, 0.12 and 2. The value 1/1024 is 0.0009765625, a tie at the ninth decimal,
  // and 3e9 doesn't fit a signed 32-bit integer.
  const Case cases[] = {
      {0.25f, 1, "0.3"},     {-0.25f, 1, "-0.3"},   {0.35f, 1, "0.3"},  // 0.35f lies below 0.35
      {2.5f, 0, "3"},        {0.5f, 0, "1"},        {-1.5f, 0, "-2"},   {149.5f, 0, "150"},
      {0.125f, 2, "0.13"},   {1.0f / 1024, 9, "0.000976563"},           {-0.04f, 1, "0.0"},
      {-0.4f, 0, "0"},       {0.0f, 2, "0.00"},     {3e9f, 1, "3000000000.0"},
      {7.0f, 12, "7.000000000"},  // at most nine decimals
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
  EXPECT_EQ(FormatFixed(std::nanf(""), 1), "nan");
  EXPECT_EQ(FormatFixed(-INFINITY, 0), "-inf");
  EXPECT_EQ(Vector3(0.125f, -0.375f, 2.5f).ToString(2), "(0.13, -0.38, 2.50)");
}

TEST(Scalars, AnglesRectsAndColours) {
  // The difference takes the short way across zero: from 350 to 10 is +20, not -340.
  EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350, 10), 20);
  EXPECT_FLOAT_EQ(Mathf::DeltaAngle(10, 350), -20);
  // The result lies in the range from 0 up to the length, unlike std::fmod, which would keep -30.
  EXPECT_FLOAT_EQ(Mathf::Repeat(-30, 360), 330);
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(2, 4, 3), 0.5f);
  // An empty range has nothing to divide by, and the result is 0.
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(2, 2, 3), 0.0f);
  const Rect r{10, 20, 100, 50};
  // The left and top edges belong to the rectangle. The right edge at 10 + 100 = 110 doesn't, so
  // the next point is outside, and rectangles that merely touch there don't overlap.
  EXPECT_TRUE(r.Contains({10, 20}));
  EXPECT_FALSE(r.Contains({110, 20}));
  EXPECT_EQ(r.Center(), Vector2(60, 45));
  EXPECT_TRUE(r.Overlaps({100, 60, 5, 5}));
  EXPECT_FALSE(r.Overlaps({110, 20, 5, 5}));
  const Color32 c = Color{1.2f, 0.5f, -1, 1};
  // Channels are clamped to 0..1 first and then rounded: 0.5 * 255 = 127.5 gives 128.
  EXPECT_EQ(c, Color32(255, 128, 0, 255));
  EXPECT_FLOAT_EQ(Color(Color32(255, 0, 51, 255)).b, 0.2f);
}
