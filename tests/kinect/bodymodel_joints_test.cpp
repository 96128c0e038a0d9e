// Joint tables, body records and joint directions.
#include <gtest/gtest.h>

#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {
namespace {

JointType J(int i) { return static_cast<JointType>(i); }

// Checks rules that hold between the mirror, parent and next tables for each joint, so a wrong
// entry in one table shows up against the others.
TEST(BodyModelJointTables, RelationsAreConsistent) {
  for (int i = 0; i < kJointCount; ++i) {
    const JointType j = J(i);
    SCOPED_TRACE(ToString(j));
    // Mirroring twice gives the joint back, and mirroring commutes with the parent relation.
    EXPECT_EQ(GetMirrorJoint(GetMirrorJoint(j)), j);
    // For example, the left thumb's parent is the left wrist, and the right thumb's parent is the
    // right wrist.
    EXPECT_EQ(GetParentJoint(GetMirrorJoint(j)), GetMirrorJoint(GetParentJoint(j)));
    EXPECT_EQ(GetNextJoint(GetMirrorJoint(j)), GetMirrorJoint(GetNextJoint(j)));
    // The next joint is a child, or the joint itself for a leaf.
    const JointType next = GetNextJoint(j);
    EXPECT_TRUE(next == j || GetParentJoint(next) == j);
    // Walking to the parent reaches the root without a cycle.
    JointType p = j;
    // The limit ends the walk after `kJointCount` steps, so a cycle in the table fails the check
    // below instead of hanging the test.
    int steps = 0;
    while (p != JointType::Pelvis && steps++ < kJointCount) p = GetParentJoint(p);
    EXPECT_EQ(p, JointType::Pelvis);
  }
  // The root is its own parent, so code that climbs the tree must stop at the pelvis and not wait
  // for an invalid joint.
  EXPECT_EQ(GetParentJoint(JointType::Pelvis), JointType::Pelvis);
}

TEST(BodyModelJointTables, LeavesCentralJointsAndThumbs) {
  for (JointType leaf : {JointType::Head, JointType::FootLeft, JointType::HandtipRight, JointType::ThumbLeft,
                         JointType::Nose, JointType::EarRight}) {
    // A leaf is its own next joint, so callers compare the result with the joint they passed in.
    EXPECT_EQ(GetNextJoint(leaf), leaf) << ToString(leaf);
  }
  for (JointType central :
       {JointType::Pelvis, JointType::SpineNaval, JointType::SpineChest, JointType::Neck, JointType::Head,
        JointType::Nose}) {
    // Joints on the body's middle line have no left or right partner and mirror to themselves.
    EXPECT_EQ(GetMirrorJoint(central), central) << ToString(central);
  }
  EXPECT_EQ(GetMirrorJoint(JointType::ShoulderLeft), JointType::ShoulderRight);
  EXPECT_EQ(GetMirrorJoint(JointType::EyeRight), JointType::EyeLeft);
  // The thumb branches off at the wrist, while the hand tip below hangs on the hand.
  EXPECT_EQ(GetParentJoint(JointType::ThumbLeft), JointType::WristLeft);
  EXPECT_EQ(GetParentJoint(JointType::ThumbRight), JointType::WristRight);
  EXPECT_EQ(GetParentJoint(JointType::HandtipLeft), JointType::HandLeft);
  EXPECT_EQ(GetNextJoint(JointType::Pelvis), JointType::SpineNaval);
  EXPECT_EQ(GetParentJoint(JointType::HipRight), JointType::Pelvis);
  EXPECT_EQ(GetParentJoint(JointType::EarLeft), JointType::EyeLeft);
  // Count has no entry.
  EXPECT_EQ(GetParentJoint(JointType::Count), JointType::Count);
}

TEST(BodyModelNames, EnumerationAndRecordTexts) {
  EXPECT_EQ(ToString(JointType::Pelvis), "Pelvis");
  EXPECT_EQ(ToString(JointType::ThumbRight), "ThumbRight");
  EXPECT_EQ(ToString(DepthSensorPlatform::Kinect4Azure), "Kinect4Azure");
  EXPECT_EQ(ToString(DepthSensorPlatform::DummyK4A), "DummyK4A");
  // A value without an enumerator is printed as its number.
  EXPECT_EQ(ToString(static_cast<DepthSensorPlatform>(7)), "7");

  BodyData body(kJointCount);
  body.iBodyIndex = 3;
  // The largest 64-bit unsigned value; printing it through a signed type would give -1.
  body.liTrackingID = 18446744073709551615ull;
  EXPECT_EQ(body.ToString(), "Body3: 18446744073709551615");
  // The constructor has already given each joint its type, so the text is right before any
  // tracking data arrives.
  EXPECT_EQ(body.joint[11].ToString(), "ShoulderRight");
}

TEST(BodyModelBodyData, ConstructorGivesEmptyBody) {
  const BodyData body(kJointCount);
  EXPECT_EQ(body.liTrackingID, 0u);
  EXPECT_FALSE(body.bIsTracked);
  EXPECT_EQ(body.orientation, Quaternion::identity);
  EXPECT_EQ(body.mirroredRotation, Quaternion::identity);
  EXPECT_EQ(body.leftHandState, HandState::NotTracked);
  EXPECT_EQ(body.rightHandState, HandState::NotTracked);
  ASSERT_EQ(body.joint.size(), 32u);
  for (int i = 0; i < kJointCount; ++i) {
    const JointData& j = body.joint[static_cast<size_t>(i)];
    // The position in the list equals the joint type's number; other code relies on this when it
    // indexes joints by type.
    EXPECT_EQ(j.jointType, J(i));
    EXPECT_EQ(j.trackingState, TrackingState::NotTracked);
    EXPECT_EQ(j.position, Vector3::zero);
    EXPECT_EQ(j.normalRotation, Quaternion::identity);
    EXPECT_EQ(j.lastAngle, 0.0f);
  }
}

// A tracked body with joint i at (i, 0, 0), so offsets between joints are easy to work out by
// hand. Fields not set here keep the constructor's values.
BodyData SampleBody() {
  BodyData b(kJointCount);
  b.liTrackingID = 42;
  b.iBodyIndex = 2;
  b.bIsTracked = true;
  b.position = {1, 2, 3};
  b.sensorIndex = 1;
  b.leftHandState = HandState::Closed;
  b.normalRotation = Quaternion::Euler(10, 20, 30);
  for (size_t i = 0; i < b.joint.size(); ++i) {
    b.joint[i].trackingState = TrackingState::Tracked;
    b.joint[i].position = {static_cast<float>(i), 0, 0};
    // Neither the starting value 0 nor the 77 used in the copy test, so a copied angle would be
    // noticed.
    b.joint[i].lastAngle = 5.0f;
  }
  return b;
}

TEST(BodyModelBodyData, CopyToReallocatesOnlyForAnotherJointCount) {
  const BodyData src = SampleBody();

  // Twenty joints instead of 32 make `CopyTo` replace the joint list.
  BodyData shortTarget(20);
  src.CopyTo(shortTarget);
  ASSERT_EQ(shortTarget.joint.size(), 32u);
  EXPECT_EQ(shortTarget.joint[31].position, src.joint[31].position);
  EXPECT_EQ(shortTarget.joint[31].lastAngle, 0.0f);  // new joints start at 0
  EXPECT_EQ(shortTarget.liTrackingID, 42u);
  EXPECT_EQ(shortTarget.leftHandState, HandState::Closed);
  EXPECT_EQ(shortTarget.sensorIndex, 1);
  EXPECT_EQ(shortTarget.normalRotation, src.normalRotation);

  BodyData target(kJointCount);
  for (auto& j : target.joint) j.lastAngle = 77.0f;
  // The address of the joint list shows below whether the copy kept the storage.
  const JointData* storage = target.joint.data();
  src.CopyTo(target);
  EXPECT_EQ(target.joint.data(), storage);
  EXPECT_EQ(target.joint[7].position, src.joint[7].position);
  EXPECT_EQ(target.joint[7].trackingState, TrackingState::Tracked);
  // `lastAngle` belongs to the target: the copy brings neither the source's 5 nor a reset to 0.
  EXPECT_EQ(target.joint[7].lastAngle, 77.0f);

  BodyData noJoints(0);
  src.CopyTo(noJoints);
  // An empty joint list is handled like any other wrong length.
  EXPECT_EQ(noJoints.joint.size(), 32u);
}

TEST(BodyModelBodyData, AverageToBlendsOnlyRotations) {
  JointData a, b;
  a.orientation = Quaternion::identity;
  a.normalRotation = Quaternion::Euler(0, 0, 0);
  a.mirroredRotation = Quaternion::Euler(0, 0, 0);
  b.orientation = Quaternion::Euler(0, 90, 0);
  b.normalRotation = Quaternion::Euler(80, 0, 0);
  b.mirroredRotation = Quaternion::Euler(0, 0, 40);
  b.trackingState = TrackingState::Inferred;
  b.kinectPos = {1, 2, 3};
  b.position = {4, 5, 6};
  b.direction = {7, 8, 9};
  // The result is written into the argument `b`, and `a` is the other input. Halfway from 0 to 90
  // degrees is 45.
  a.AverageTo(b);
  EXPECT_NEAR(Quaternion::Angle(b.orientation, Quaternion::Euler(0, 45, 0)), 0.0f, 0.05f);
  EXPECT_NEAR(Quaternion::Angle(b.normalRotation, Quaternion::Euler(40, 0, 0)), 0.0f, 0.05f);
  EXPECT_NEAR(Quaternion::Angle(b.mirroredRotation, Quaternion::Euler(0, 0, 20)), 0.0f, 0.05f);
  // The tracking state, positions and direction stay as `b` had them; only the three rotations are
  // blended.
  EXPECT_EQ(b.trackingState, TrackingState::Inferred);
  EXPECT_EQ(b.kinectPos, Vector3(1, 2, 3));
  EXPECT_EQ(b.position, Vector3(4, 5, 6));
  EXPECT_EQ(b.direction, Vector3(7, 8, 9));
}

TEST(BodyModelJointDirs, DirectionsNeedJointAndParentTracked) {
  BodyData body = SampleBody();
  // A marker that no pair of positions here produces, so an unchanged direction can be told from a
  // computed one.
  for (auto& j : body.joint) j.direction = {9, 9, 9};
  // This takes out the clavicle itself and also its child, the left shoulder, whose parent is now
  // untracked.
  body.joint[static_cast<size_t>(JointType::ClavicleLeft)].trackingState = TrackingState::NotTracked;
  body.joint[static_cast<size_t>(JointType::ElbowRight)].position = {5, 1, 2};
  body.joint[static_cast<size_t>(JointType::WristRight)].position = {6, 3, 2};

  BodyData untracked = body;
  untracked.bIsTracked = false;
  CalcBodyJointDirs(untracked);
  // With an untracked body the function changes nothing; for a tracked one this joint would become
  // zero, as below.
  EXPECT_EQ(untracked.joint[0].direction, Vector3(9, 9, 9));

  CalcBodyJointDirs(body);
  // The pelvis is its own parent, so the difference is zero.
  EXPECT_EQ(body.joint[0].direction, Vector3::zero);
  // Wrist minus elbow: (6, 3, 2) - (5, 1, 2) = (1, 2, 0).
  EXPECT_EQ(body.joint[static_cast<size_t>(JointType::WristRight)].direction, Vector3(1, 2, 0));
  // Parent not tracked, and joint not tracked: both keep their previous direction.
  EXPECT_EQ(body.joint[static_cast<size_t>(JointType::ShoulderLeft)].direction, Vector3(9, 9, 9));
  EXPECT_EQ(body.joint[static_cast<size_t>(JointType::ClavicleLeft)].direction, Vector3(9, 9, 9));
  // SpineNaval (index 1) relative to Pelvis (index 0).
  EXPECT_EQ(body.joint[1].direction, Vector3(1, 0, 0));
}

}  // namespace
}  // namespace orvane::KinectInterop
