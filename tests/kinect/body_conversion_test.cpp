/*
 * Checks how tracker skeletons become BodyData records and how the Mahony filter estimates
 * orientation. Most conversion tests take the skeleton from Standing, change a few joints, run
 * ConvertBodies and compare joint states, positions or rotations. The body list passed to
 * ConvertBodies carries state from one call to the next, so the tests of reuse and hand states
 * depend on the order of their calls. The filter test feeds constant samples in a loop and
 * compares the result with angles known in advance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kinect/sensors/BodyTrackingConversion.h"
#include "kinect/sensors/MahonyAHRS.h"

namespace orvane {
namespace {

using namespace BodyTracking;
using KinectInterop::BodyData;
using KinectInterop::HandState;
using KinectInterop::JointType;
using KinectInterop::TrackingState;

// Tracker joint indexes used below.
constexpr int kPelvis = 0, kElbowLeft = 6, kWristLeft = 7, kHandLeft = 8, kHandtipLeft = 9, kElbowRight = 13,
              kWristRight = 14, kHandRight = 15, kHead = 26;

// Gives each joint its own position in millimeters, so that a mixed-up joint index shows: joint 8
// lies at (80, -160, 2008) and joint 26 at (260, -520, 2026).
SdkSkeleton Standing(int confidence = 2) {
  SdkSkeleton s;
  for (int k = 0; k < kSdkJointCount; ++k) {
    s[k].position[0] = 10.0f * k;
    s[k].position[1] = -20.0f * k;
    s[k].position[2] = 2000.0f + k;
    s[k].confidence = confidence;
  }
  return s;
}


// The scale is not ordered: 0 means Inferred while 1 means NotTracked. Values outside 0 to 3 must
// give NotTracked as well.
TEST(BodyConversion, ConfidenceLevelsMapToTrackingStates) {
  const struct {
    int confidence;
    TrackingState state;
  } cases[] = {{0, TrackingState::Inferred},   {1, TrackingState::NotTracked}, {2, TrackingState::Tracked},
               {3, TrackingState::HighConf},   {4, TrackingState::NotTracked}, {-1, TrackingState::NotTracked},
               {1000, TrackingState::NotTracked}};
  for (const auto& c : cases) EXPECT_EQ(BtConf2TrackingState(c.confidence), c.state) << c.confidence;
}

TEST(BodyConversion, UntrackedHandsAreInferredFromTheElbowOrExtrapolatedFromTheWrist) {
  const struct {
    int elbow, wrist, hand;
    TrackingState wristState, handState;
    bool extrapolated;
  } cases[] = {
      // Tracked elbow: wrist and hand become Inferred; an inferred hand is reported as Tracked.
      {2, 1, 1, TrackingState::Inferred, TrackingState::Tracked, false},
      // Confidence 0 is Inferred already, reported as Tracked.
      {2, 2, 0, TrackingState::Tracked, TrackingState::Tracked, false},
      // Untracked elbow: the hand stays untracked and is placed beyond the wrist, in its state.
      {1, 0, 1, TrackingState::Inferred, TrackingState::Inferred, true},
      {1, 3, 1, TrackingState::HighConf, TrackingState::HighConf, true},
      {1, 1, 1, TrackingState::NotTracked, TrackingState::NotTracked, true},
      {3, 3, 3, TrackingState::HighConf, TrackingState::HighConf, false},
  };
  for (const auto& c : cases) {
    // Both arms run through the same cases, since left and right use separate joint indexes.
    for (const bool left : {true, false}) {
      SdkSkeleton s = Standing();
      const int e = left ? kElbowLeft : kElbowRight, w = left ? kWristLeft : kWristRight,
                h = left ? kHandLeft : kHandRight;
      s[e].confidence = c.elbow;
      s[w].confidence = c.wrist;
      s[h].confidence = c.hand;
      s[e].position[0] = 100, s[e].position[1] = 200, s[e].position[2] = 2000;
      s[w].position[0] = 200, s[w].position[1] = 300, s[w].position[2] = 1900;
      // Gives the wrist a rotation that is easy to recognize, so the check below can tell that an
      // extrapolated hand takes over the wrist's orientation.
      s[w].orientation[0] = 0.0f, s[w].orientation[1] = 1.0f;  // 180 degrees about x
      std::vector<BodyData> bodies;
      ConvertBodies({{7, s}}, FrameConstants{}, bodies);
      const auto& hand = bodies[0].joint[static_cast<int>(left ? JointType::HandLeft : JointType::HandRight)];
      const auto& wrist = bodies[0].joint[static_cast<int>(left ? JointType::WristLeft : JointType::WristRight)];
      EXPECT_EQ(wrist.trackingState, c.wristState) << c.elbow << c.wrist << c.hand;
      EXPECT_EQ(hand.trackingState, c.handState) << c.elbow << c.wrist << c.hand;
      if (c.extrapolated) {
        // The hand lies 0.42 of the elbow-to-wrist vector beyond the wrist: the vector is (100,
        // 100, -100) mm, so the wrist at (200, 300, 1900) gives (242, 342, 1858) mm, or (0.242,
        // 0.342, 1.858) m.
        EXPECT_NEAR(hand.kinectPos.x, 0.242f, 1e-5f);
        EXPECT_NEAR(hand.kinectPos.y, 0.342f, 1e-5f);
        EXPECT_NEAR(hand.kinectPos.z, 1.858f, 1e-5f);
        EXPECT_NEAR(hand.position.z, 1.858f, 1e-5f);
        EXPECT_LT(Quaternion::Angle(hand.orientation, wrist.orientation), 0.01f);
      } else {
        // Otherwise the hand keeps its measured place, whatever its state: 80 mm gives 0.08 for
        // the left hand, 150 mm gives 0.15 for the right.
        EXPECT_NEAR(hand.kinectPos.x, s[h].position[0] * 0.001f, 1e-6f);
      }
    }
  }
}

TEST(BodyConversion, PositionsScaleIntoWorldAndIgnoreZKeepsTheRealDepthInKinectPos) {
  SdkSkeleton s = Standing();
  s[kPelvis].position[0] = 100, s[kPelvis].position[1] = -200, s[kPelvis].position[2] = 2500;
  s[kHead].position[0] = 50, s[kHead].position[1] = -900, s[kHead].position[2] = 2300;
  for (const bool ignoreZ : {false, true}) {
    FrameConstants c;
    // Flips x and y, after which the matrix moves the result up by 1 m.
    c.spaceScale = Vector3(-1, -1, 1);
    c.sensorToWorld = Matrix4x4::TRS(Vector3(0, 1, 0), Quaternion::identity, Vector3::one);
    c.ignoreZCoordinates = ignoreZ;
    std::vector<BodyData> bodies;
    ConvertBodies({{1, s}}, c, bodies);
    const auto& head = bodies[0].joint[static_cast<int>(JointType::Head)];
    const auto& pelvis = bodies[0].joint[static_cast<int>(JointType::Pelvis)];
    EXPECT_NEAR(head.kinectPos.z, 2.3f, 1e-6f);
    // Head x is 0.05 * -1 = -0.05, and y is -0.9 * -1 + 1 = 1.9. With ignoreZ the world depth is
    // the pelvis's 2.5 instead of the head's own 2.3, while kinectPos keeps 2.3.
    EXPECT_NEAR(head.position.x, -0.05f, 1e-6f);
    EXPECT_NEAR(head.position.y, 1.9f, 1e-6f);
    EXPECT_NEAR(head.position.z, ignoreZ ? 2.5f : 2.3f, 1e-6f);
    EXPECT_NEAR(pelvis.position.z, 2.5f, 1e-6f);
    EXPECT_EQ(bodies[0].position, pelvis.position);
    EXPECT_EQ(bodies[0].kinectPos, pelvis.kinectPos);
  }
}

TEST(BodyConversion, EntriesAreReusedAndStaleOnesKept) {
  std::vector<BodyData> bodies;
  SdkSkeleton a = Standing(), b = Standing();
  // Marks body 12 by its pelvis, so that its old record can be recognized after the second call.
  b[kPelvis].position[0] = 777;
  // The return value counts the bodies of this frame; it can be smaller than the list, and entries
  // from that count on are stale.
  ASSERT_EQ(ConvertBodies({{11, a}, {12, b}}, FrameConstants{}, bodies), 2u);
  const Quaternion headRotation = bodies[0].joint[static_cast<int>(JointType::Head)].normalRotation;

  // One body now, its head not tracked: the list keeps its second entry, and the head keeps the
  // rotation of the previous frame.
  a[kHead].confidence = 1;
  // A half turn about z, clearly unlike the first frame's rotation, so the last check would fail
  // if an untracked head were still given its new rotation.
  a[kHead].orientation[0] = 0.0f, a[kHead].orientation[3] = 1.0f;
  ASSERT_EQ(ConvertBodies({{12, a}}, FrameConstants{}, bodies), 1u);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].liTrackingID, 12u);
  // Both entries now carry id 12: the first was overwritten by the new frame, the second is left
  // over from the old one, as its pelvis at 0.777 shows.
  EXPECT_EQ(bodies[1].liTrackingID, 12u);
  EXPECT_NEAR(bodies[1].kinectPos.x, 0.777f, 1e-6f);
  EXPECT_EQ(bodies[0].iBodyIndex, 0);
  EXPECT_EQ(bodies[1].iBodyIndex, 1);
  EXPECT_EQ(bodies[0].joint[static_cast<int>(JointType::Head)].normalRotation, headRotation);
}

// A body whose skeleton the tracker could not give keeps its index (the body-index map counts it)
// but is not a tracked body standing at the sensor's origin.
TEST(BodyConversion, ABodyWithoutItsSkeletonIsNotTracked) {
  std::vector<BodyData> bodies;
  // The joints have full confidence on purpose: the false flag alone must make the body and its
  // joints untracked.
  SdkBody unread{21, Standing(), false};
  ASSERT_EQ(ConvertBodies({{20, Standing()}, unread}, FrameConstants{}, bodies), 2u);
  EXPECT_TRUE(bodies[0].bIsTracked);
  EXPECT_FALSE(bodies[1].bIsTracked);
  EXPECT_EQ(bodies[1].iBodyIndex, 1);
  for (const auto& joint : bodies[1].joint) EXPECT_EQ(joint.trackingState, TrackingState::NotTracked);
}

TEST(BodyConversion, HandStatesUseThePreviousFramesRotations) {
  SdkSkeleton s = Standing();
  // Hand tip turned 90 degrees about the bone against the wrist.
  const float h = std::sqrt(0.5f);
  s[kHandtipLeft].orientation[0] = h, s[kHandtipLeft].orientation[1] = h;
  std::vector<BodyData> bodies;
  ConvertBodies({{1, s}}, FrameConstants{}, bodies);
  EXPECT_EQ(bodies[0].leftHandState, HandState::Open);  // the fresh record's rotations are equal
  EXPECT_EQ(bodies[0].rightHandState, HandState::Open);
  // The same skeleton again: the hand state is taken from the rotations stored by the call before,
  // so the turned hand tip shows one frame late.
  ConvertBodies({{1, s}}, FrameConstants{}, bodies);
  EXPECT_EQ(bodies[0].leftHandState, HandState::Closed);
  EXPECT_EQ(bodies[0].rightHandState, HandState::Open);
  // The elbow has to be untracked too, because a tracked elbow would raise the wrist to Inferred.
  s[kWristLeft].confidence = 1, s[kElbowLeft].confidence = 1;
  ConvertBodies({{1, s}}, FrameConstants{}, bodies);
  EXPECT_EQ(bodies[0].leftHandState, HandState::NotTracked);
}

// Frames with the same device time but different body counts must get different stamps; with no
// bodies the time stays unchanged.
TEST(BodyConversion, FrameTimeCountsTheBodies) {
  EXPECT_NE(BodyFrameTimestamp(5000, 1), BodyFrameTimestamp(5000, 2));
  EXPECT_EQ(BodyFrameTimestamp(5000, 0), 5000u);
}

TEST(Mahony, ConvergesToTheAccelerometerAndIntegratesTheGyroscope) {
  // Held still at a tilt: the estimated gravity turns to the measured one and the error vanishes.
  AHRS::MahonyAHRS f(0.0006f, 5.0f);
  // A unit vector tilted by 0.5 rad about x. The samples are scaled by 9.8, yet the result is
  // compared with the unit vector, so only the direction counts.
  const float a[3] = {0.0f, std::sin(0.5f), std::cos(0.5f)};
  for (int i = 0; i < 5000; ++i) f.Update(0, 0, 0, a[0] * 9.8f, a[1] * 9.8f, a[2] * 9.8f);
  const auto& q = f.Quaternion;
  // The gravity direction in the sensor's frame, worked out from the quaternion, whose real part
  // comes first.
  const float vx = 2 * (q[1] * q[3] - q[0] * q[2]), vy = 2 * (q[0] * q[1] + q[2] * q[3]),
              vz = q[0] * q[0] - q[1] * q[1] - q[2] * q[2] + q[3] * q[3];
  EXPECT_NEAR(vx, a[0], 1e-3f);
  EXPECT_NEAR(vy, a[1], 1e-3f);
  EXPECT_NEAR(vz, a[2], 1e-3f);
  EXPECT_LT(f.E2, 1e-6f);

  // Turning about the gravity axis at 1 rad/s for 1 s: yaw of 1 rad, no error.
  AHRS::MahonyAHRS g(0.001f, 5.0f);
  for (int i = 0; i < 1000; ++i) g.Update(0, 0, 1.0f, 0, 0, 9.8f);
  // For a pure turn about z the quaternion is (cos(yaw/2), 0, 0, sin(yaw/2)), so twice the arc
  // tangent gives the yaw: 1000 steps of 0.001 s at 1 rad/s make 1 rad.
  EXPECT_NEAR(2.0f * std::atan2(g.Quaternion[3], g.Quaternion[0]), 1.0f, 1e-3f);
  EXPECT_LT(g.E2, 1e-10f);

  // A zero accelerometer sample changes nothing.
  const auto before = g.Quaternion;
  // The turn rates are nonzero on purpose: without a gravity direction the whole sample is
  // dropped, gyroscope included.
  g.Update(1, 2, 3, 0, 0, 0);
  EXPECT_EQ(g.Quaternion, before);
}

}  // namespace
}  // namespace orvane
