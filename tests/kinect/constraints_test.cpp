// Bone orientation constraints on scripted joint rotations.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kinect/BodyData.h"
#include "kinect/BoneOrientationConstraints.h"
#include "kinect/KinectInterop.h"

using namespace orvane;
using namespace orvane::KinectInterop;
using CT = BoneOrientationConstraints::CT;

namespace {

// Every joint starts tracked because Constrain leaves a joint alone when it or its parent is not,
// so a test would otherwise pass without reaching any limit.
BodyData TrackedBody() {
  BodyData body;
  body.liTrackingID = 7;
  body.bIsTracked = true;
  for (JointData& j : body.joint) j.trackingState = TrackingState::Tracked;
  return body;
}

JointData& Joint(BodyData& body, JointType j) { return body.joint[static_cast<int>(j)]; }

// Rotation of `child` relative to its parent joint.
Quaternion Local(BodyData& body, JointType child) {
  // Solves child = parent * local for local. The inverse has to stand on the left, as quaternion
  // products do not commute.
  return Quaternion::Inverse(Joint(body, GetParentJoint(child)).normalRotation) * Joint(body, child).normalRotation;
}

// A turn about `axis` leaves `axis` where it is, so only the swing part of `local` shows up in
// this angle.
float SwingAngle(const Quaternion& local, const Vector3& axis) { return Vector3::Angle(axis, local * axis); }

// Rotation about `axis` left once the swing of `axis` is taken out.
float TwistAngle(const Quaternion& local, const Vector3& axis) {
  // The shortest arc holds no turn about `axis`, so with local = swing * twist, multiplying by the
  // inverse swing leaves the twist alone. A swing of 180 degrees has no unique shortest arc, so
  // keep test poses away from it.
  const Quaternion swing = Quaternion::FromToRotation(axis, local * axis);
  return Quaternion::Angle(Quaternion::identity, Quaternion::Inverse(swing) * local);
}

// Signed hinge angle about +X.
float HingeAngleX(const Quaternion& local) {
  // A turn by a about +X carries up to (0, cos a, sin a), so atan2(z, y) gives a back with its
  // sign: 90 degrees gives (0, 0, 1) and reads 90. Quaternion::Angle would lose the sign, and a
  // knee bent backwards would look like one bent forwards.
  const Vector3 up = local * Vector3::up;
  return std::atan2(up.z, up.y) * Mathf::Rad2Deg;
}

class DefaultConstraints : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts with only the default limits
  // and an unused frame counter.
  void SetUp() override { constraints.AddDefaultConstraints(); }
  BoneOrientationConstraints constraints;
};

}  // namespace

// The twist is the rightmost factor and leaves the up axis in place, so the incoming swing is
// exactly the 20 degree bend. Constrain has to bring the twist to about 0 and the swing from 20
// down to 5.
TEST_F(DefaultConstraints, TwistedSpineLosesTwistAndKeepsAtMostFiveDegreesOfSwing) {
  BodyData body = TrackedBody();
  // A turned pelvis makes the local and world rotations of the spine differ, so a limit applied in
  // the wrong frame would show.
  const Quaternion pelvis = Quaternion::Euler(0.0f, 40.0f, 0.0f);
  Joint(body, JointType::Pelvis).normalRotation = pelvis;
  // 30 degrees of twist about the spine's own up axis, with 20 degrees of forward bend.
  Joint(body, JointType::SpineNaval).normalRotation =
      pelvis * Quaternion::AngleAxis(20.0f, Vector3::right) * Quaternion::AngleAxis(30.0f, Vector3::up);

  constraints.Constrain(body);

  const Quaternion local = Local(body, JointType::SpineNaval);
  EXPECT_LT(TwistAngle(local, Vector3::up), 0.1f);
  // The margin above 5 only absorbs float rounding. Together with the lower bound it pins the
  // result to the limit itself.
  EXPECT_LE(SwingAngle(local, Vector3::up), 5.01f);
  EXPECT_GT(SwingAngle(local, Vector3::up), 4.9f);  // limited, not removed
  EXPECT_EQ(constraints.frameNum, 1);
}

TEST_F(DefaultConstraints, PureTwistOfTheSpineIsRemovedEntirely) {
  BodyData body = TrackedBody();
  Joint(body, JointType::SpineNaval).normalRotation = Quaternion::AngleAxis(30.0f, Vector3::up);
  constraints.Constrain(body);
  EXPECT_LT(Quaternion::Angle(Joint(body, JointType::SpineNaval).normalRotation, Quaternion::identity), 0.05f);
}

// At a half turn, a vector perpendicular to the bone points exactly opposite to where it started,
// so a shortest arc worked out from the two directions has no unique axis. The cases sit on 180
// degrees and just to either side of it, with and without a bend.
TEST_F(DefaultConstraints, HalfTurnTwistIsRemovedAboutTheBoneAxisWithoutSwingingTheBone) {
  // Near 180 degrees the turn that removes the twist must stay about the bone axis.
  struct Case {
    JointType joint;
    Vector3 axis;   // bone axis in the parent's frame
    float bend;     // swing about +X first, within the joint's swing limit
    float twist;    // then twist about the bone axis
  };
  for (const Case& c : {Case{JointType::SpineNaval, Vector3::up, 0.0f, 180.0f},
                        Case{JointType::SpineNaval, Vector3::up, 0.0f, -179.97f},
                        Case{JointType::SpineNaval, Vector3::up, 3.0f, 179.95f},
                        Case{JointType::HipLeft, Vector3::down, 0.0f, 180.0f},
                        Case{JointType::HipLeft, Vector3::down, 40.0f, 180.0f}}) {
    SCOPED_TRACE(std::string(ToString(c.joint)) + " bend " + std::to_string(c.bend) + " twist " +
                 std::to_string(c.twist));
    BodyData body = TrackedBody();
    const Quaternion parent = Quaternion::Euler(0.0f, 25.0f, 0.0f);
    Joint(body, GetParentJoint(c.joint)).normalRotation = parent;
    const Quaternion swing = Quaternion::AngleAxis(c.bend, Vector3::right);
    // Read from the right: the twist turns about the bone axis and leaves it in place, then the
    // swing tilts it. The bone direction expected below is therefore swing * axis, whatever the
    // twist.
    Joint(body, c.joint).normalRotation = parent * swing * Quaternion::AngleAxis(c.twist, c.axis);

    constraints.Constrain(body);

    const Quaternion local = Local(body, c.joint);
    // Catches a correction made about the wrong axis. Undoing 180 degrees by a half turn about X,
    // for instance, would flip the bone end to end.
    EXPECT_LT(Vector3::Angle(local * c.axis, swing * c.axis), 0.1f);  // the bone points where it did
    EXPECT_LT(TwistAngle(local, c.axis), 0.1f);
  }
}

// The first two cases lie outside the range and land on its nearer end: -30 becomes 0 and 170
// becomes 150. The values 90 and 149 lie inside and must come through unchanged.
TEST_F(DefaultConstraints, KneeHingeIsClampedToZeroAndOneHundredFiftyDegrees) {
  struct Case {
    float bend, expected;
  };
  for (const Case c : {Case{-30.0f, 0.0f}, Case{170.0f, 150.0f}, Case{90.0f, 90.0f}, Case{149.0f, 149.0f}}) {
    SCOPED_TRACE(c.bend);
    BodyData body = TrackedBody();
    // The hip is bent within its own limit and checked to be unmoved, so the knee angle is
    // measured against the parent rotation that was set here.
    const Quaternion hip = Quaternion::AngleAxis(20.0f, Vector3::right);
    Joint(body, JointType::HipRight).normalRotation = hip;
    Joint(body, JointType::KneeRight).normalRotation = hip * Quaternion::AngleAxis(c.bend, Vector3::right);

    constraints.Constrain(body);

    EXPECT_NEAR(Quaternion::Angle(Joint(body, JointType::HipRight).normalRotation, hip), 0.0f, 0.05f);
    EXPECT_NEAR(HingeAngleX(Local(body, JointType::KneeRight)), c.expected, 0.1f);
  }
}

// The 15 degree turn about forward tilts the hinge axis away from +X. Uncorrected, the hinge angle
// would read about 60.9, still within its tolerance, so the check on the right axis is the one
// that detects a leftover sideways bend.
TEST_F(DefaultConstraints, KneeSidewaysBendIsTakenOutOfTheHinge) {
  BodyData body = TrackedBody();
  Joint(body, JointType::KneeLeft).normalRotation =
      Quaternion::AngleAxis(15.0f, Vector3::forward) * Quaternion::AngleAxis(60.0f, Vector3::right);
  constraints.Constrain(body);
  const Quaternion local = Local(body, JointType::KneeLeft);
  EXPECT_LT(Vector3::Angle(local * Vector3::right, Vector3::right), 0.1f);
  EXPECT_NEAR(HingeAngleX(local), 60.0f, 1.0f);
}

// The knee goes in at 170 degrees, beyond its limit of 150, so that Constrain has to change it.
// The mirrored rotation must then match the new normal rotation, with the x angle kept and y and z
// negated.
TEST_F(DefaultConstraints, MirroredRotationFollowsAChangedJoint) {
  BodyData body = TrackedBody();
  Joint(body, JointType::KneeLeft).normalRotation = Quaternion::AngleAxis(170.0f, Vector3::right);
  const Quaternion oldMirror = Joint(body, JointType::KneeLeft).mirroredRotation;

  constraints.Constrain(body);

  const JointData& knee = Joint(body, JointType::KneeLeft);
  EXPECT_NE(knee.mirroredRotation, oldMirror);
  const Vector3 n = knee.normalRotation.EulerAngles();
  const Vector3 m = knee.mirroredRotation.EulerAngles();
  EXPECT_NEAR(m.x, n.x, 0.05f);
  // DeltaAngle compares modulo 360, so 350 and -10 count as equal. A plain difference would fail
  // on the wrap.
  EXPECT_NEAR(Mathf::DeltaAngle(m.y, -n.y), 0.0f, 0.05f);
  EXPECT_NEAR(Mathf::DeltaAngle(m.z, -n.z), 0.0f, 0.05f);
}

TEST_F(DefaultConstraints, LeavesUnconstrainableJointsAlone) {
  BodyData body = TrackedBody();
  const Quaternion arm = Quaternion::Euler(70.0f, 120.0f, -40.0f);
  const Quaternion backwards = Quaternion::AngleAxis(-40.0f, Vector3::right);
  // Shoulders and elbows have no limits.
  Joint(body, JointType::ShoulderLeft).normalRotation = arm;
  Joint(body, JointType::ElbowRight).normalRotation = arm;
  // Bent backwards, but the parent is not tracked.
  Joint(body, JointType::KneeLeft).normalRotation = backwards;
  // The left hip is the parent of the left knee, whose -40 degrees would otherwise be clamped to
  // 0.
  Joint(body, JointType::HipLeft).trackingState = TrackingState::NotTracked;
  // Bent backwards, but the joint itself is not tracked.
  Joint(body, JointType::KneeRight).normalRotation = backwards;
  Joint(body, JointType::KneeRight).trackingState = TrackingState::NotTracked;
  // Identity under a rotated parent: skipped, although its local rotation is a twist.
  Joint(body, JointType::SpineNaval).normalRotation = Quaternion::identity;
  // Turning only the pelvis gives the spine a local twist of -45 degrees, which would be removed
  // if the identity rotation did not make Constrain skip the joint.
  Joint(body, JointType::Pelvis).normalRotation = Quaternion::AngleAxis(45.0f, Vector3::up);
  // A full copy, taken once the whole pose is set. Comparing all joints with it also catches
  // changes to joints this test never posed.
  const BodyData before = body;

  constraints.Constrain(body);

  for (int j = 0; j < kJointCount; ++j) {
    EXPECT_EQ(body.joint[j].normalRotation, before.joint[j].normalRotation) << ToString(static_cast<JointType>(j));
    EXPECT_EQ(body.joint[j].mirroredRotation, before.joint[j].mirroredRotation) << ToString(static_cast<JointType>(j));
  }
}

// Angles are clamped as signed values and returned in 0 to 360: 350 counts as -10, is raised to -5
// and comes back as 355, while 200 counts as -160 and ends as 270. For the axis (0, -1, 1) only y
// is clamped, from 100 to 90, and its sign does not matter. A zero axis returns the input
// unchanged.
TEST(BoneOrientationConstraints, LimitAnglesClampsTheComponentOfTheFirstNonZeroAxis) {
  struct Case {
    Vector3 axis;
    float lo, hi;
    Vector3 expected;
  };
  const Vector3 e{350.0f, 100.0f, 200.0f};
  for (const Case& c : {Case{Vector3::right, -5.0f, 5.0f, {355.0f, 100.0f, 200.0f}},
                        Case{{0.0f, -1.0f, 1.0f}, 0.0f, 90.0f, {350.0f, 90.0f, 200.0f}},
                        Case{Vector3::forward, -90.0f, 90.0f, {350.0f, 100.0f, 270.0f}},
                        Case{Vector3::zero, 0.0f, 0.0f, e}}) {
    SCOPED_TRACE(c.axis.ToString());
    const Vector3 r = BoneOrientationConstraints::LimitAngles(e, c.axis, c.lo, c.hi);
    EXPECT_FLOAT_EQ(r.x, c.expected.x);
    EXPECT_FLOAT_EQ(r.y, c.expected.y);
    EXPECT_FLOAT_EQ(r.z, c.expected.z);
  }
}

TEST(BoneOrientationConstraints, LimAConstraintClampsAnEulerAngle) {
  BoneOrientationConstraints constraints;
  // No default constraints are added here, so this limit alone brings the neck from 40 to 10
  // degrees.
  constraints.AddBoneOrientationConstraint(static_cast<int>(JointType::Neck), CT::LimA, Vector3::right, -10.0f, 10.0f);
  BodyData body = TrackedBody();
  Joint(body, JointType::Neck).normalRotation = Quaternion::Euler(40.0f, 0.0f, 0.0f);
  constraints.Constrain(body);
  EXPECT_NEAR(Local(body, JointType::Neck).EulerAngles().x, 10.0f, 0.05f);
}

// Entries keep the order in which joints are first added, so the knee is 0 and the neck 1. The
// second knee constraint joins entry 0, and a joint without constraints is found at -1.
TEST(BoneOrientationConstraints, AxisConstraintsOfOneJointShareItsEntry) {
  BoneOrientationConstraints constraints;
  const int neck = static_cast<int>(JointType::Neck), knee = static_cast<int>(JointType::KneeLeft);
  constraints.AddBoneOrientationConstraint(knee, CT::LimH, Vector3::right, 0.0f, 150.0f);
  constraints.AddBoneOrientationConstraint(neck, CT::LimST, Vector3::up, 50.0f, 80.0f);
  constraints.AddBoneOrientationConstraint(knee, CT::None, Vector3::up, 0.0f, 0.0f);
  // ASSERT ends the test on a wrong size, before the element access below.
  ASSERT_EQ(constraints.jointConstraints.size(), 2u);
  EXPECT_EQ(constraints.FindBoneOrientationConstraint(knee), 0);
  EXPECT_EQ(constraints.FindBoneOrientationConstraint(neck), 1);
  EXPECT_EQ(constraints.FindBoneOrientationConstraint(static_cast<int>(JointType::Pelvis)), -1);
  EXPECT_EQ(constraints.jointConstraints[0].axisConstrainrs.size(), 2u);
}

TEST(BoneOrientationConstraints, UnknownConstraintTypeRaisesAnError) {
  BoneOrientationConstraints constraints;
  // Adding accepts a value outside the enumerators; the error is raised only when Constrain comes
  // to apply it.
  constraints.AddBoneOrientationConstraint(static_cast<int>(JointType::Neck), static_cast<CT>(7), Vector3::up, 0.0f,
                                           0.0f);
  BodyData body = TrackedBody();
  // The rotation must differ from identity, or the joint would be skipped and nothing thrown.
  Joint(body, JointType::Neck).normalRotation = Quaternion::AngleAxis(10.0f, Vector3::right);
  try {
    constraints.Constrain(body);
    FAIL() << "no error raised";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Undefined constraint type found: 7");
  }
}
