// Bodies of two sensors become one body list: grouping by pelvis distance, merged ids that stay
// with the person across sensors, forgotten sensor bodies, averaged joints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/KinectUserBodyMerger.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "tracking_fixture.h"

namespace orvane {

namespace {

using namespace KinectInterop;
using testing::MakeBody;
using testing::TrackingScene;

struct Seen {
  uint64_t id;  // the sensor's tracking id
  float x, z;
};
using Frame = std::vector<Seen>;

// A manager over two scripted sensors, both polled on the frame tick.
class MergerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sensors[0] = scene.AddSensor<ScriptedBodyInterface>();
    sensors[1] = scene.AddSensor<ScriptedBodyInterface>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    scene.Start();
    ASSERT_TRUE(manager->IsInitialized());
    ASSERT_EQ(manager->GetSensorCount(), 2);
    merger = manager->GetUserBodyMerger();
    ASSERT_NE(merger, nullptr);
    manager->userManager->OnUserAdded.AddListener([this](uint64_t id, int) { added.push_back(id); });
  }

  // Publishes what each sensor sees and runs two frame ticks of 0.05 s: sensor 1's record is
  // updated after sensor 0's merge, so the second tick merges both frames.
  void Tick(const Frame& seen0, const Frame& seen1) {
    const Frame* seen[2] = {&seen0, &seen1};
    ++frameTime;
    for (int s = 0; s < 2; ++s) {
      std::vector<BodyData> bodies;
      for (const Seen& b : *seen[s]) bodies.push_back(MakeBody(b.id, {b.x, 0.0f, b.z}));
      sensors[s]->PublishBodyFrame(std::move(bodies), frameTime);
    }
    scene.Step(0.05);
    scene.Step(0.05);
  }

  // Ids of the current bodies; they are the users' ids.
  std::vector<uint64_t> BodyIds() const {
    std::vector<uint64_t> ids;
    for (uint64_t id : manager->GetAllUserIds()) {
      if (manager->GetUserBodyData(id).bIsTracked) ids.push_back(id);
    }
    EXPECT_EQ(ids.size(), manager->GetBodyCount());
    return ids;
  }
  bool Mapped(const std::string& key) const { return merger->dictSensorUserIdToUserId.count(key) != 0; }
  uint64_t MappedId(const std::string& key) const { return merger->dictSensorUserIdToUserId.at(key); }

  TrackingScene scene;
  ScriptedBodyInterface* sensors[2] = {nullptr, nullptr};
  KinectManager* manager = nullptr;
  KinectUserBodyMerger* merger = nullptr;
  std::vector<uint64_t> added;
  uint64_t frameTime = 0;
};

TEST(MergerSetup, OnlySeveralOpenedSensorsGetAMerger) {
  for (int count : {1, 2}) {
    TrackingScene scene;
    for (int i = 0; i < count; ++i) scene.AddSensor<ScriptedBodyInterface>();
    KinectManager* manager = scene.AddManager();
    manager->pollFramesInThread = false;
    scene.Start();
    EXPECT_EQ(manager->GetUserBodyMerger() != nullptr, count > 1) << count << " sensor(s)";
  }
}

struct GroupingCase {
  float apart;  // metres between the two sensors' pelvis positions
  std::vector<uint64_t> users;
};

class MergerGroupingTest : public MergerTest, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(MergerGroupingTest, PelvisDistanceDecidesWhetherTwoBodiesAreOnePerson) {
  const GroupingCase& c = GetParam();
  Tick({{42, 0.0f, 2.0f}}, {{7, c.apart, 2.0f}});
  EXPECT_EQ(manager->GetAllUserIds(), c.users);
  EXPECT_EQ(manager->GetBodyCount(), c.users.size());
  if (c.users.size() == 1) {
    // One body at the mean of both positions.
    EXPECT_NEAR(manager->GetUserPosition(1).x, c.apart / 2.0f, 1e-5f);
    EXPECT_EQ(MappedId("0_42"), 1u);
    EXPECT_EQ(MappedId("1_7"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Distances, MergerGroupingTest,
                         ::testing::Values(GroupingCase{0.30f, {1}}, GroupingCase{0.40f, {1, 2}}),
                         [](const auto& info) {
                           return std::to_string(static_cast<int>(info.param.apart * 100)) + "cm";
                         });

TEST_F(MergerTest, MergedIdStaysWithThePersonAcrossSensors) {
  Tick({{42, 0.0f, 2.0f}}, {});
  EXPECT_EQ(manager->GetAllUserIds(), std::vector<uint64_t>{1});

  // Sensor 1 starts seeing the same person: its body joins id 1.
  for (int i = 0; i < 5; ++i) Tick({{42, 0.0f, 2.0f}}, {{7, 0.2f, 2.0f}});
  EXPECT_EQ(BodyIds(), std::vector<uint64_t>{1});
  EXPECT_EQ(MappedId("1_7"), 1u);

  // Sensor 0 loses the person; sensor 1's body keeps id 1, and the key of sensor 0's body is
  // dropped once it has been unseen for 0.5 s.
  Tick({}, {{7, 0.6f, 2.0f}});
  EXPECT_EQ(BodyIds(), std::vector<uint64_t>{1});
  EXPECT_TRUE(Mapped("0_42"));
  for (int i = 0; i < 5; ++i) Tick({}, {{7, 0.6f, 2.0f}});
  EXPECT_FALSE(Mapped("0_42"));

  // A second person far away gets the next id; nobody was added twice.
  Tick({{5, -1.5f, 2.0f}}, {{7, 0.6f, 2.0f}});
  EXPECT_EQ(BodyIds(), (std::vector<uint64_t>{1, 2}));
  EXPECT_NEAR(manager->GetUserPosition(2).x, -1.5f, 1e-6f);
  EXPECT_EQ(added, (std::vector<uint64_t>{1, 2}));
}

TEST_F(MergerTest, BodiesAlreadyMappedToOnePersonStayTogetherWhenTheyDrift) {
  Tick({{42, 0.0f, 2.0f}}, {{7, 0.1f, 2.0f}});
  // Further apart than the merge distance, but both keys already name person 1.
  Tick({{42, 0.0f, 2.0f}}, {{7, 0.9f, 2.0f}});
  EXPECT_EQ(BodyIds(), std::vector<uint64_t>{1});
}

TEST_F(MergerTest, UnseenKeyIsForgottenHalfASecondAfterItWasLastSeen) {
  for (int i = 0; i < 6; ++i) Tick({{42, 0.0f, 2.0f}}, {});  // 0_42 mapped at 0.05; now 0.6
  Tick({{42, 0.0f, 2.0f}}, {{7, 0.1f, 2.0f}});  // 1_7 mapped at 0.7, the second tick
  ASSERT_EQ(MappedId("1_7"), 1u);
  // Both keys were last seen at 0.7, however long ago they were mapped.
  ASSERT_NEAR(merger->dictSensorUserIdToLastUsed.at("1_7"), 0.7f, 1e-5f);
  ASSERT_NEAR(merger->dictSensorUserIdToLastUsed.at("0_42"), 0.7f, 1e-5f);
  EXPECT_NEAR(merger->dictSensorUserIdToFirstUsed.at("0_42"), 0.05f, 1e-5f);

  Tick({}, {});  // 0.8: both gone
  EXPECT_TRUE(Mapped("0_42"));
  EXPECT_TRUE(Mapped("1_7"));
  for (int i = 0; i < 7; ++i) scene.Step(0.05);  // 1.15
  EXPECT_TRUE(Mapped("0_42"));
  EXPECT_TRUE(Mapped("1_7"));
  scene.Step(0.1);  // 1.25
  EXPECT_FALSE(Mapped("0_42"));
  EXPECT_FALSE(Mapped("1_7"));

  // Seen again, the person gets a new merged id; ids are never reused.
  Tick({}, {{7, 0.1f, 2.0f}});
  EXPECT_EQ(BodyIds(), std::vector<uint64_t>{2});
}

TEST_F(MergerTest, PersonMissingFromOneBodyFrameKeepsTheMergedId) {
  manager->waitTimeBeforeRemove = 0.5f;  // the user outlasts a short gap
  // Seen by one sensor for well over the grace time, then missing from one frame.
  for (int i = 0; i < 12; ++i) Tick({{42, 0.0f, 2.0f}}, {});
  Tick({}, {});
  for (int i = 0; i < 3; ++i) Tick({{42, 0.0f, 2.0f}}, {});
  EXPECT_EQ(BodyIds(), std::vector<uint64_t>{1});
  EXPECT_EQ(MappedId("0_42"), 1u);
  EXPECT_EQ(added, std::vector<uint64_t>{1});
}

TEST_F(MergerTest, MergedBodiesStayConstrainedOnFramesWithoutANewBodyFrame) {
  // The merged list is rebuilt from the sensors' records on every frame tick.
  BodyData body = MakeBody(42, {0.0f, 0.0f, 2.0f});
  const Quaternion backwards = Quaternion::AngleAxis(-30.0f, Vector3::right);
  body.joint[static_cast<int>(JointType::KneeLeft)].normalRotation = backwards;
  sensors[0]->PublishBodyFrame({body}, ++frameTime);
  for (int tick = 0; tick < 3; ++tick) {
    scene.Step(0.05);
    SCOPED_TRACE(tick);
    const Quaternion knee = manager->GetUserBodyData(1).joint[static_cast<int>(JointType::KneeLeft)].normalRotation;
    EXPECT_LT(Quaternion::Angle(knee, Quaternion::identity), 0.05f);
  }
}

// The merger on hand-made sensor records.
class MergerJointsTest : public ::testing::Test {
 protected:
  BodyData& AddBody(int sensor, uint64_t id, const Vector3& pos) {
    while (static_cast<int>(records.size()) <= sensor) records.push_back(std::make_unique<SensorData>());
    SensorData& r = *records[sensor];
    r.alTrackedBodies.push_back(MakeBody(id, pos));
    r.trackedBodiesCount = static_cast<uint32_t>(r.alTrackedBodies.size());
    r.lastBodyFrameTime = 10 + sensor;
    return r.alTrackedBodies.back();
  }
  std::vector<BodyData> Merge() {
    uint64_t time = 0;
    std::vector<BodyData> merged = merger.MergeUserBodies(time);
    EXPECT_EQ(time, 10u + records.size() - 1);
    return merged;
  }

  std::vector<std::unique_ptr<SensorData>> records;
  KinectUserBodyMerger merger{records};
};

TEST_F(MergerJointsTest, JointsAreAveragedWithTheHighestStateAndAUnitRotation) {
  const int hand = static_cast<int>(JointType::HandRight);
  const int knee = static_cast<int>(JointType::KneeLeft);
  BodyData& a = AddBody(0, 42, {0.0f, 1.0f, 2.0f});
  BodyData& b = AddBody(1, 7, {0.1f, 1.0f, 2.0f});
  a.joint[hand].position = {0.4f, 1.2f, 2.0f};
  b.joint[hand].position = {0.6f, 1.4f, 2.0f};
  b.joint[hand].trackingState = TrackingState::Inferred;
  a.joint[hand].normalRotation = Quaternion::identity;
  // The same 90-degree turn with the opposite sign: averaged as the same hemisphere.
  const Quaternion turn = Quaternion::AngleAxis(90.0f, Vector3::up);
  b.joint[hand].normalRotation = Quaternion(-turn.x, -turn.y, -turn.z, -turn.w);
  a.joint[knee].trackingState = TrackingState::NotTracked;
  b.joint[knee].trackingState = TrackingState::NotTracked;

  const std::vector<BodyData> merged = Merge();
  ASSERT_EQ(merged.size(), 1u);
  const JointData& j = merged[0].joint[hand];
  EXPECT_EQ(j.trackingState, TrackingState::Tracked);
  EXPECT_NEAR(j.position.x, 0.5f, 1e-6f);
  EXPECT_NEAR(j.position.y, 1.3f, 1e-6f);
  // The mean of identity and the turn, brought to unit length: the 45-degree turn.
  const Quaternion expected = Quaternion::AngleAxis(45.0f, Vector3::up);
  EXPECT_NEAR(std::sqrt(Quaternion::Dot(j.normalRotation, j.normalRotation)), 1.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(Quaternion::Dot(j.normalRotation, expected)), 1.0f, 1e-5f);
  EXPECT_NEAR(Quaternion::Dot(j.mirroredRotation, MirrorRotation(j.normalRotation)), 1.0f, 1e-5f);
  // A joint no sensor tracks is empty.
  EXPECT_EQ(merged[0].joint[knee].trackingState, TrackingState::NotTracked);
  EXPECT_EQ(merged[0].joint[knee].position, Vector3::zero);
  // The body takes its pelvis, sensor 0's copy supplying the sensor-space position.
  EXPECT_EQ(merged[0].liTrackingID, 1u);
  EXPECT_TRUE(merged[0].bIsTracked);
  EXPECT_NEAR(merged[0].position.x, 0.05f, 1e-6f);
  EXPECT_EQ(merged[0].kinectPos, a.joint[0].kinectPos);
  EXPECT_EQ(merged[0].sensorIndex, 0);
}

TEST_F(MergerJointsTest, InferredPelvisOfTheFirstBodyGroupsAroundTheOrigin) {
  BodyData& first = AddBody(0, 1, {1.0f, 0.0f, 2.0f});
  first.joint[0].trackingState = TrackingState::Inferred;
  AddBody(1, 2, {1.1f, 0.0f, 2.0f});  // beside the first body, far from the origin
  AddBody(1, 3, {0.2f, 0.0f, 0.2f});  // within 0.35 m of the origin
  const std::vector<BodyData> merged = Merge();
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].joint[0].trackingState, TrackingState::Tracked);
  EXPECT_NEAR(merged[0].position.x, 0.6f, 1e-6f);  // bodies 1 and 3
  EXPECT_NEAR(merged[1].position.x, 1.1f, 1e-6f);
  EXPECT_EQ(merged[0].liTrackingID, 1u);
  EXPECT_EQ(merged[1].liTrackingID, 2u);
}

}  // namespace
}  // namespace orvane
