// Hand interaction boxes and user bounding boxes.
#include <gtest/gtest.h>

#include <limits>

#include "engine/CameraView.h"
#include "queries_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::MakePosedBody;
using testing::QueriesTest;

// Checks the boxes the manager derives from one user's joints: the reach box of each hand, and the
// bounding box in world space or over the color image. A test builds a posed body, publishes it
// through Show, which also runs the frame tick, and only then queries the manager by user id.
// Depth pixels are altered directly in the fixture's sensor data. The queries write through
// reference parameters, so the tests also check what those hold after a failure.
constexpr float kBig = std::numeric_limits<float>::max();
// Preset for the output corners, a value no expected box contains: a component still at -9 was not
// written by the call.
const Vector3 kUnset(-9, -9, -9);

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The pelvis lies 0.1 m behind the shoulders and hips, and the hands differ in depth, so an
// expected z of 2.1, 1.7 or 1.5 shows which joint it came from.
BodyData TorsoBody(uint64_t id) {
  return MakePosedBody(id, {0, 1, 2},
                       {{JointType::Pelvis, {0, 1.0f, 2.1f}},
                        {JointType::ShoulderLeft, {-0.2f, 1.5f, 2}},
                        {JointType::ShoulderRight, {0.2f, 1.5f, 2}},
                        {JointType::HipLeft, {-0.1f, 1.0f, 2}},
                        {JointType::HipRight, {0.1f, 1.0f, 2}},
                        {JointType::HandLeft, {-0.3f, 1.2f, 1.6f}},
                        {JointType::HandRight, {0.3f, 1.2f, 1.4f}}});
}

struct BoxCase {
  const char* name;
  bool left;
  std::vector<JointType> untracked;
  // Takes z from the hand instead of the pelvis: the left hand at 1.6 gives 1.7 back to 1.2 front,
  // the right hand at 1.4 gives 1.5 to 1.0.
  bool ignoreZ;
  // Passed as the last argument; it is the expected result when an extent can't be computed.
  bool validIn;
  bool result;
  // The back corner has the larger z, because z grows away from the sensor.
  Vector3 leftBotBack, rightTopFront;
};

TEST_F(QueriesTest, HandInteractionBoxes) {
  const BoxCase cases[] = {
      {"left", true, {}, false, false, true, {-0.4f, 1.175f, 2.1f}, {0.2f, 1.675f, 1.6f}},
      {"right", false, {}, false, false, true, {-0.2f, 1.175f, 2.1f}, {0.4f, 1.675f, 1.6f}},
      {"left, z from the hand", true, {}, true, false, true, {-0.4f, 1.175f, 1.7f}, {0.2f, 1.675f, 1.2f}},
      {"right, z from the hand", false, {}, true, false, true, {-0.2f, 1.175f, 1.5f}, {0.4f, 1.675f, 1.0f}},
      // Without the pelvis the caller's flag comes back, although x and y were set.
      {"no pelvis", true, {JointType::Pelvis}, false, false, false, {-0.4f, 1.175f, -9}, {0.2f, 1.675f, -9}},
      {"no pelvis, valid in", true, {JointType::Pelvis}, false, true, true, {-0.4f, 1.175f, -9}, {0.2f, 1.675f, -9}},
      // Without the y extent the result falls back to the caller's flag; x and z are still set.
      {"no y extent", true, {JointType::HipRight}, false, false, false, {-0.4f, -9, 2.1f}, {0.2f, -9, 1.6f}},
      {"no x extent", false, {JointType::HipRight}, false, true, true, {-9, 1.175f, 2.1f}, {-9, 1.675f, 1.6f}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    BodyData body = TorsoBody(3);
    for (JointType j : c.untracked) body.joint[static_cast<int>(j)].trackingState = TrackingState::NotTracked;
    Show({body});
    manager->ignoreZCoordinates = c.ignoreZ;
    // Reset for each case, so that corners from the previous case can't pass as results.
    Vector3 lbb = kUnset, rtf = kUnset;
    const bool result = c.left ? manager->GetLeftHandInteractionBox(3, lbb, rtf, c.validIn)
                               : manager->GetRightHandInteractionBox(3, lbb, rtf, c.validIn);
    EXPECT_EQ(result, c.result);
    ExpectNear(lbb, c.leftBotBack);
    ExpectNear(rtf, c.rightTopFront);
  }
  Vector3 lbb = kUnset, rtf = kUnset;
  // For an unknown user the caller's true does not come back, and the corners stay untouched.
  EXPECT_FALSE(manager->GetLeftHandInteractionBox(4, lbb, rtf, true));  // not a user
  EXPECT_EQ(lbb, kUnset);
}

TEST_F(QueriesTest, BoundingBoxOfWorldJoints) {
  // Keeps the inferred elbow at (7, -7, 7) from stretching the box.
  manager->ignoreInferredJoints = true;
  BodyData body = MakePosedBody(8, {0, 1, 2},
                                {{JointType::HandLeft, {-0.6f, 1.3f, 1.8f}},
                                 {JointType::FootRight, {0.2f, 0.05f, 2.3f}},
                                 {JointType::SpineChest, {5, 5, 5}},   // not a box joint
                                 {JointType::HandRight, {-7, 7, 7}},   // untracked
                                 {JointType::ElbowRight, {7, -7, 7}},  // inferred
                                 {JointType::Head, {0, 0, 0}}});       // zero: skipped
  body.joint[static_cast<int>(JointType::HandRight)].trackingState = TrackingState::NotTracked;
  body.joint[static_cast<int>(JointType::ElbowRight)].trackingState = TrackingState::Inferred;
  Show({body});

  Vector3 lo, hi;
  EXPECT_TRUE(manager->GetUserBoundingBox(8, nullptr, 0, Rect(), lo, hi));
  // The left hand supplies the smallest x and z and the largest y, the right foot the opposite
  // three. Counting the zero head would pull y and z of this corner down to 0.
  EXPECT_EQ(lo, Vector3(-0.6f, 0.05f, 1.8f));
  EXPECT_EQ(hi, Vector3(0.2f, 1.3f, 2.3f));

  EXPECT_FALSE(manager->GetUserBoundingBox(0, nullptr, 0, Rect(), lo, hi));
  EXPECT_EQ(lo, Vector3::zero);
  EXPECT_EQ(hi, Vector3::zero);
  // Puts non-zero values back, so the zero below proves that the call for an unknown user clears
  // its output.
  lo = hi = kUnset;
  EXPECT_FALSE(manager->GetUserBoundingBox(9, nullptr, 0, Rect(), lo, hi));
  EXPECT_EQ(hi, Vector3::zero);
}

TEST_F(QueriesTest, BoundingBoxWithoutTrackedJointsKeepsTheStartValues) {
  BodyData body = MakePosedBody(8, {0, 1, 2}, {});
  for (JointType j : KinectManager::UBB_Joints()) body.joint[static_cast<int>(j)].trackingState = TrackingState::NotTracked;
  Show({body});
  // Rules out the unknown-user path, which also returns false but leaves zero corners.
  ASSERT_TRUE(manager->IsUserTracked(8));
  Vector3 lo, hi;
  EXPECT_FALSE(manager->GetUserBoundingBox(8, nullptr, 0, Rect(), lo, hi));
  // The search starts with an inverted box, so that the first joint found replaces both corners;
  // with no joint it stays inverted.
  EXPECT_EQ(lo, Vector3(kBig, kBig, kBig));
  EXPECT_EQ(hi, Vector3(-kBig, -kBig, -kBig));
}

TEST_F(QueriesTest, BoundingBoxOverTheColorImageSkipsJointsWithoutDepth) {
  // Every joint maps to depth pixel (50, 40) except the head, at (60, 45).
  Show({MakePosedBody(8, {0, 0, 2}, {{JointType::Head, {0.2f, 0.1f, 2}}})});
  // Row 40, column 50 of the 100-pixel-wide image: clearing this one reading removes all joints
  // but the head.
  sd->depthImage[50 + 40 * 100] = 0;
  CameraView camera;
  const Rect background(0, 0, 400, 320);

  Vector3 lo, hi;
  ASSERT_TRUE(manager->GetUserBoundingBox(8, &camera, 0, background, lo, hi));
  // Head: color pixel (120, 90), i.e. screen (240, 180) at 2 m.
  EXPECT_EQ(lo, hi);
  ExpectNear(camera.WorldToScreenPoint(lo), {240, 180, 2}, 1e-2f);

  // With the head's reading gone too, no joint is left to form a box.
  sd->depthImage[60 + 45 * 100] = 0;
  EXPECT_FALSE(manager->GetUserBoundingBox(8, &camera, 0, background, lo, hi));
}

}  // namespace
}  // namespace orvane
