// Tracking manager queries about sensors, users and joints.
#include <gtest/gtest.h>

#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "queries_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::MakePosedBody;
using testing::QueriesTest;

// Checks what the manager answers when asked about an opened sensor, the bodies that sensor sees,
// and the users and joints taken from them. The tests write into the sensor's record or show
// scripted bodies through the fixture, then expect the next query to reflect it. A sensor index,
// user id or joint number that does not exist must give a neutral value instead of an error, so
// many tests pair a good lookup with bad ones. ExpectNear is used where rotation, projection or
// subtraction may round; most other results are compared directly.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(QueriesTest, SensorIndexWithoutSensorGivesNeutralValues) {
  // Index 1 is the first one past the fixture's sensor 0, so it catches a bounds check that is off
  // by one.
  for (int bad : {-1, 1, 7}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(manager->GetDepthFrameTime(bad), 0u);
    EXPECT_EQ(manager->GetColorImageWidth(bad), 0);
    EXPECT_EQ(manager->GetDepthImageHeight(bad), 0);
    // The neutral scale is one and not zero, so a caller that multiplies by it keeps its point
    // unchanged.
    EXPECT_EQ(manager->GetColorImageScale(bad), Vector3::one);
    EXPECT_EQ(manager->GetSensorSpaceScale(bad), Vector3::one);
    EXPECT_EQ(manager->GetColorImageTex(bad), nullptr);
    EXPECT_EQ(manager->GetUsersImageTex(bad), nullptr);
    EXPECT_EQ(manager->GetRawDepthMap(bad), nullptr);
    EXPECT_EQ(manager->GetDepthForPixel(bad, 1, 1), 0);
    EXPECT_EQ(manager->GetSensorMaxDistance(bad), 0.0f);
    EXPECT_EQ(manager->GetSensorTransform(bad), nullptr);
    EXPECT_EQ(manager->GetSensorToWorldMatrix(bad), Matrix4x4::identity);
    EXPECT_EQ(manager->MapSpacePointToDepthCoords(bad, {0, 0, 1}), Vector2::zero);
    EXPECT_EQ(manager->MapDepthPointToSpaceCoords(bad, {5, 5}, 1000, true), Vector3::zero);
    // Here "none" has to be -1, because 0 is a valid body index.
    EXPECT_EQ(manager->GetSensorBodyIndex(bad, 0), -1);
    EXPECT_EQ(manager->GetSensorJointOrientation(bad, 0, 0, true), Quaternion::identity);
    EXPECT_EQ(manager->GetForegroundRectColor(bad, nullptr), Rect());
    manager->SetColorImageTex(bad, std::make_shared<Texture2D>(2, 2));  // does nothing
  }
  // Shows that the writes to bad indices did not land on sensor 0 instead.
  EXPECT_EQ(manager->GetColorImageTex(0), nullptr);
}

TEST_F(QueriesTest, SensorRecordReads) {
  EXPECT_EQ(manager->GetDepthImageWidth(0), 100);
  EXPECT_EQ(manager->GetColorImageHeight(0), 160);
  EXPECT_EQ(manager->GetSensorMinDistance(0), 0.5f);
  ASSERT_NE(manager->GetRawInfraredMap(0), nullptr);
  EXPECT_EQ((*manager->GetRawInfraredMap(0))[3], 7);

  auto color = std::make_shared<Texture2D>(4, 2);
  manager->SetColorImageTex(0, color);
  // The getter hands out the very texture that was set, not a copy, so the addresses are equal.
  EXPECT_EQ(manager->GetColorImageTex(0), color.get());
  sd->bodyImageTexture = std::make_unique<RenderTexture>(2, 2);
  EXPECT_EQ(manager->GetUsersImageTex(0), sd->bodyImageTexture.get());
  EXPECT_EQ(manager->GetUsersImageTex(), nullptr);  // no body frame yet: no primary body sensor

  // Pixels are stored row by row, at x + y * width. Pixel (3, 2) in an image 100 wide is element
  // 203, which is read again by its index further down.
  sd->depthImage[3 + 2 * 100] = 1234;
  struct Case {
    int x, y;
    uint16_t depth;
  };
  // Pixels not written here hold 2000, so 0 can only mean a refused position. (103, 1) would work
  // out as element 103 + 100 = 203, the one holding 1234: x must be checked against the width,
  // since a check of the final index alone would let it through. (-1, 1) would likewise reach
  // element 99.
  const Case cases[] = {{3, 2, 1234}, {0, 0, 2000}, {99, 79, 2000}, {-1, 1, 0}, {100, 0, 0}, {0, 80, 0}, {103, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(manager->GetDepthForPixel(0, c.x, c.y), c.depth);
  }
  // Fractions are cut off, not rounded: (3.9, 2.7) becomes (3, 2). Rounding would read pixel (4,
  // 3) and give 2000.
  EXPECT_EQ(manager->GetDepthForPixel(0, Vector2(3.9f, 2.7f)), 1234);
  // 1e30 does not fit an int, and converting it would be undefined behaviour, so the range has to
  // be tested while the value is still a float.
  EXPECT_EQ(manager->GetDepthForPixel(0, Vector2(1e30f, 2.0f)), 0);
  EXPECT_EQ(manager->GetDepthForIndex(0, 203), 1234);
  // The image has 100 * 80 = 8000 elements, so the last valid index is 7999.
  EXPECT_EQ(manager->GetDepthForIndex(0, 8000), 0);
  EXPECT_EQ(manager->GetDepthForIndex(0, -1), 0);
}

TEST_F(QueriesTest, DepthPointToWorldScalesThenMoves) {
  sensor->SetSensorToWorldMatrix(Vector3(0, 1, 0), Quaternion::Euler(0, 90, 0), false);
  // Mirroring x fixes the order of the steps. If the scale came after the turn, it would flip the
  // 2 m distance that the turn moves onto x, and the result would have x = -2 instead of 2.
  sd->sensorSpaceScale = {-1, 1, 1};
  // Pixel (60, 50) at 2 m is (0.2, 0.2, 2) in sensor space.
  ExpectNear(manager->MapDepthPointToSpaceCoords(0, {60, 50}, 2000, false), {0.2f, 0.2f, 2.0f});
  // Scaled to (-0.2, 0.2, 2), turned 90 degrees about y, raised by 1.
  ExpectNear(manager->MapDepthPointToSpaceCoords(0, {60, 50}, 2000, true), {2.0f, 1.2f, 0.2f});
}

TEST_F(QueriesTest, SensorBodiesAndSpaceScale) {
  BodyData a = MakePosedBody(11, {0.3f, 0.4f, 2.0f}, {});
  // Differs from the body's place in the frame, which is 0, so a query that mixes up the two
  // numbers is caught.
  a.iBodyIndex = 4;
  // The two rotations are opposite, so the flag of the orientation query decides visibly: true
  // gives the normal one and false the mirrored one.
  a.joint[3].normalRotation = Quaternion::Euler(0, 10, 0);
  a.joint[3].mirroredRotation = Quaternion::Euler(0, -10, 0);
  Show({a, MakePosedBody(12, {0, 0, 3}, {})});
  // Kinect positions are scaled in x and y only: (0.3, 0.4, 2) becomes (-0.3, 0.8, 2). The factor
  // 5 is there to show up if z were scaled too, as it would give 10.
  sd->sensorSpaceScale = {-1, 2, 5};

  EXPECT_EQ(manager->GetSensorBodyCount(0), 2);
  EXPECT_EQ(manager->GetSensorBodyId(0, 1), 12u);
  EXPECT_EQ(manager->GetSensorBodyIndex(0, 0), 4);
  EXPECT_EQ(manager->GetSensorBodyId(0, 2), 0u);
  EXPECT_EQ(manager->GetSensorJointKinectPosition(0, 0, JointType::Neck, false), Vector3(0.3f, 0.4f, 2.0f));
  EXPECT_EQ(manager->GetSensorJointKinectPosition(0, 0, JointType::Neck, true), Vector3(-0.3f, 0.8f, 2.0f));
  EXPECT_EQ(manager->GetSensorJointPosition(0, 0, 40), Vector3::zero);
  EXPECT_EQ(manager->GetSensorJointOrientation(0, 0, 3, true), a.joint[3].normalRotation);
  EXPECT_EQ(manager->GetSensorJointOrientation(0, 0, 3, false), a.joint[3].mirroredRotation);

  // Asking by user id must apply the same scale as asking by sensor and body number.
  EXPECT_EQ(manager->GetUserKinectPosition(11, true), Vector3(-0.3f, 0.8f, 2.0f));
  EXPECT_EQ(manager->GetJointKinectPosition(11, JointType::Head, true), Vector3(-0.3f, 0.8f, 2.0f));
  EXPECT_EQ(manager->GetJointKinectPosition(11, 32, true), Vector3::zero);
  EXPECT_EQ(manager->GetBodyIndexByUserId(11), 4);
  EXPECT_EQ(manager->GetBodyIndexByUserId(99), -1);
  // These are places in the frame: body 11 is listed as 0 although its own index is 4.
  EXPECT_EQ(manager->GetTrackedBodyIndices(), (std::vector<int>{0, 1}));
}

TEST_F(QueriesTest, DisplayedBodyIndexKeepsTheLowByte) {
  // 300 is 256 + 44, so 44 is left. 255 reads back as -1 and is therefore not usable as an index.
  // The low byte of -5 is 251, yet -1 is expected, so negative input needs its own handling.
  const std::pair<int, int> cases[] = {{300, 44}, {-5, -1}, {255, -1}, {7, 7}, {0, 0}};
  for (const auto& [set, get] : cases) {
    manager->SetDisplayedBodyIndex(set);
    EXPECT_EQ(manager->GetDisplayedBodyIndex(), get) << set;
  }
}

TEST_F(QueriesTest, JointQueries) {
  // Left arm bent at a right angle at the elbow.
  BodyData body = MakePosedBody(5, {0, 1, 2},
                                {{JointType::ShoulderLeft, {-0.2f, 1.4f, 2}},
                                 {JointType::ElbowLeft, {-0.5f, 1.4f, 2}},
                                 {JointType::WristLeft, {-0.5f, 1.7f, 2}},
                                 {JointType::KneeLeft, {0, 0, 0}}});
  body.joint[static_cast<int>(JointType::WristLeft)].direction = {1, 2, 3};
  body.leftHandState = HandState::Closed;
  Show({body});
  // Stops here if body 5 is not a user; otherwise the zero results expected below would pass
  // without testing their own reason.
  ASSERT_TRUE(manager->IsUserTracked(5));

  // The angle lies between the directions to the parent joint and to the next joint. From the
  // elbow these are (0.3, 0, 0) to the shoulder and (0, 0.3, 0) to the wrist.
  EXPECT_NEAR(manager->GetAngleAtJoint(5, JointType::ElbowLeft), 90.0f, 1e-3f);
  EXPECT_EQ(manager->GetAngleAtJoint(5, JointType::HandtipLeft), 0.0f);   // an end joint
  EXPECT_EQ(manager->GetAngleAtJoint(5, JointType::HipLeft), 0.0f);       // its next joint (knee) is at zero
  EXPECT_EQ(manager->GetAngleAtJoint(5, JointType::Pelvis), 0.0f);        // its own parent
  EXPECT_EQ(manager->GetAngleAtJoint(6, JointType::ElbowLeft), 0.0f);     // not a user
  // The two flags flip x and z; y is left alone.
  EXPECT_EQ(manager->GetJointDirection(5, JointType::WristLeft, true, true), Vector3(-1, 2, -3));
  EXPECT_EQ(manager->GetJointDirection(5, JointType::WristLeft, false, false), Vector3(1, 2, 3));
  // Elbow minus shoulder is (-0.3, 0, 0), and the first flag turns x positive.
  ExpectNear(manager->GetDirectionBetweenJoints(5, JointType::ShoulderLeft, JointType::ElbowLeft, true, false),
             {0.3f, 0, 0});
  // Joint 3 is valid and 32 is not: one bad end is enough for a zero result. The loop below tries
  // the bad number as the first end.
  EXPECT_EQ(manager->GetDirectionBetweenJoints(5, 3, 32, false, false), Vector3::zero);
  EXPECT_EQ(manager->GetLeftHandState(5), HandState::Closed);
  EXPECT_EQ(manager->GetRightHandState(6), HandState::NotTracked);
  EXPECT_EQ(manager->GetJointOrientation(6, JointType::Head, true), Quaternion::identity);
  EXPECT_EQ(manager->GetUserOrientation(5, true), body.normalRotation);

  // A joint as its number answers as the JointType does; a number outside the joints is neutral.
  const int elbow = static_cast<int>(JointType::ElbowLeft);
  EXPECT_EQ(manager->GetJointPosition(5, elbow), manager->GetJointPosition(5, JointType::ElbowLeft));
  EXPECT_FLOAT_EQ(manager->GetAngleAtJoint(5, elbow), manager->GetAngleAtJoint(5, JointType::ElbowLeft));
  // Valid numbers run from 0 to 31, so -1 and 32 are the nearest bad ones. Unchecked, any of these
  // would index outside the joint array.
  for (int bad : {-1, 32, 1 << 30}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(manager->IsJointTracked(5, bad));
    EXPECT_EQ(manager->GetJointTrackingState(5, bad), TrackingState::NotTracked);
    EXPECT_EQ(manager->GetJointPosition(5, bad), Vector3::zero);
    EXPECT_EQ(manager->GetJointKinectPosition(5, bad, true), Vector3::zero);
    EXPECT_EQ(manager->GetJointDirection(5, bad, true, true), Vector3::zero);
    EXPECT_EQ(manager->GetJointOrientation(5, bad, false), Quaternion::identity);
    EXPECT_EQ(manager->GetAngleAtJoint(5, bad), 0.0f);
    EXPECT_EQ(manager->GetDirectionBetweenJoints(5, bad, elbow, false, false), Vector3::zero);
    // Sensor 0 does have a body 0 here, so the joint number alone causes the neutral answer.
    EXPECT_EQ(manager->GetSensorJointPosition(0, 0, bad), Vector3::zero);
    EXPECT_EQ(manager->GetSensorJointOrientation(0, 0, bad, true), Quaternion::identity);
  }
}

TEST_F(QueriesTest, UserSlotsAndPrimaryUser) {
  BodyData inferred = MakePosedBody(21, {0, 0, 2}, {});
  inferred.joint[static_cast<int>(JointType::Head)].trackingState = TrackingState::Inferred;
  Show({inferred, MakePosedBody(22, {0, 0, 3}, {})});
  ASSERT_EQ(manager->GetAllUserIds(), (std::vector<uint64_t>{21, 22}));

  EXPECT_EQ(manager->GetUserIndexById(0), -1);  // empty slots hold 0
  EXPECT_EQ(manager->GetUserIndexById(22), 1);
  EXPECT_EQ(manager->GetUserIdByIndex(1), 22u);
  EXPECT_EQ(manager->GetUserIdByIndex(100), 0u);
  EXPECT_TRUE(manager->IsUserDetected(0));
  EXPECT_FALSE(manager->IsUserDetected(2));
  EXPECT_FALSE(manager->IsUserDetected(-1));
  EXPECT_EQ(manager->GetMaxUserIndex(), 1);
  EXPECT_EQ(manager->GetAllUserIndices(), (std::vector<int>{0, 1}));

  // A refused id must leave the current primary user in place, which is still 21.
  EXPECT_FALSE(manager->SetPrimaryUserID(99));
  EXPECT_EQ(manager->GetPrimaryUserID(), 21u);
  EXPECT_TRUE(manager->SetPrimaryUserID(22));
  EXPECT_EQ(manager->GetPrimaryUserID(), 22u);
  // Unlike an unknown id, 0 is accepted and clears the primary user.
  EXPECT_TRUE(manager->SetPrimaryUserID(0));
  EXPECT_EQ(manager->GetPrimaryUserID(), 0u);

  EXPECT_TRUE(manager->IsJointTracked(21, JointType::Head));
  // Takes effect on the next query, without a new body frame. Only the inferred head is affected;
  // the neck is fully tracked.
  manager->ignoreInferredJoints = true;
  EXPECT_FALSE(manager->IsJointTracked(21, JointType::Head));
  EXPECT_TRUE(manager->IsJointTracked(21, JointType::Neck));
  EXPECT_EQ(manager->GetJointTrackingState(21, 32), TrackingState::NotTracked);
  EXPECT_EQ(manager->GetParentJoint(static_cast<int>(JointType::ElbowLeft)), JointType::ShoulderLeft);

  const BodyData none = manager->GetUserBodyData(99);
  EXPECT_EQ(none.liTrackingID, 0u);
  // Even the record for an unknown user has all 32 joints, so a caller may index it without
  // checking its size.
  EXPECT_EQ(none.joint.size(), 32u);
  EXPECT_EQ(manager->GetUserBodyData(22).liTrackingID, 22u);
}

}  // namespace
}  // namespace orvane
