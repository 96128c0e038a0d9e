// Frame loop: bodies from a scripted sensor and from play-mode lines become users.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kinect/BodyLineReplay.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::MakeBody;
using testing::TrackingScene;

struct Seen {
  uint64_t id;
  float x, z;
};
using Frame = std::vector<Seen>;

// A manager over one scripted sensor, polled on the frame tick.
class UsersTest : public ::testing::Test {
 protected:
  void StartManager(UserDetectionOrder order = UserDetectionOrder::Appearance) {
    sensor = scene.AddSensor<ScriptedBodyInterface>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    manager->userDetectionOrder = order;
    scene.Start();
    ASSERT_TRUE(manager->IsInitialized());
    userManager = manager->userManager;
    ASSERT_NE(userManager, nullptr);
    userManager->OnUserAdded.AddListener([this](uint64_t id, int slot) { events.push_back("+" + Event(id, slot)); });
    userManager->OnUserRemoved.AddListener([this](uint64_t id, int slot) { events.push_back("-" + Event(id, slot)); });
  }
  static std::string Event(uint64_t id, int slot) { return std::to_string(id) + "@" + std::to_string(slot); }

  // Publishes one body frame and runs one frame tick of `seconds`.
  void Tick(const Frame& frame, double seconds = 0.1) {
    std::vector<BodyData> bodies;
    for (const Seen& s : frame) bodies.push_back(MakeBody(s.id, {s.x, 0.0f, s.z}));
    sensor->PublishBodyFrame(std::move(bodies), ++frameTime);
    scene.Step(seconds);
  }
  std::vector<uint64_t> Slots(int n) const {
    std::vector<uint64_t> slots;
    for (int i = 0; i < n; ++i) slots.push_back(userManager->GetUserIdInSlot(i));
    return slots;
  }

  TrackingScene scene;
  ScriptedBodyInterface* sensor = nullptr;
  KinectManager* manager = nullptr;
  KinectUserManager* userManager = nullptr;
  std::vector<std::string> events;
  uint64_t frameTime = 0;
};

struct OrderCase {
  const char* name;
  UserDetectionOrder order;
  std::vector<Frame> frames;
  std::vector<uint64_t> slots;  // the first slots after the last frame
  const char* logged;           // a log line expected on the way, empty for none
};

class UserSlotOrderTest : public UsersTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(UserSlotOrderTest, SlotsFollowTheDetectionOrder) {
  const OrderCase& c = GetParam();
  StartManager(c.order);
  for (const Frame& f : c.frames) Tick(f);
  EXPECT_EQ(Slots(static_cast<int>(c.slots.size())), c.slots);
  if (*c.logged) {
    EXPECT_TRUE(scene.log.Contains(c.logged)) << c.logged;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, UserSlotOrderTest,
    ::testing::Values(
        // Removing B leaves slot 1 empty; the others keep their slots; D takes slot 1.
        OrderCase{"appearance_gap_is_refilled", UserDetectionOrder::Appearance,
                  {{{1, -1, 2}, {2, 0.5f, 2}, {3, 1, 2}}, {{1, -1, 2}, {3, 1, 2}}, {{1, -1, 2}, {3, 1, 2}, {4, 2, 2}}},
                  {1, 4, 3},
                  "Removing user 1, ID: 2, Body: 1, Time: 0.2"},
        OrderCase{"appearance_removed_leaves_gap", UserDetectionOrder::Appearance,
                  {{{1, -1, 2}, {2, 0.5f, 2}, {3, 1, 2}}, {{1, -1, 2}, {3, 1, 2}}},
                  {1, 0, 3},
                  "Adding user 2, ID: 3, Body: 2, Pos: (1.00, 0.00, 2.00), Time: 0.1"},
        // A nearer new user takes slot 0 and the old one moves up, logged.
        OrderCase{"distance_nearer_user_first", UserDetectionOrder::Distance,
                  {{{1, 0.5f, 3}}, {{1, 0.5f, 3}, {2, 0.2f, 1.5f}}},
                  {2, 1},
                  "Reindexing user 0 to 1, ID: 1, pos: (0.20, 0.00, 1.50), other-pos: (0.50, 0.00, 3.00)."},
        // Removing slot 0 closes the gap.
        OrderCase{"distance_gap_closes", UserDetectionOrder::Distance,
                  {{{1, 0.5f, 1}, {2, 0.5f, 2}, {3, 0.5f, 3}}, {{2, 0.5f, 2}, {3, 0.5f, 3}}},
                  {2, 3, 0},
                  "Reindexing user 2 to 1, ID: 3."},
        // A user exactly on the sensor's axis sorts behind the others.
        OrderCase{"distance_axis_user_last", UserDetectionOrder::Distance,
                  {{{1, 0, 0}, {2, 1, 2}}, {{2, 1, 2}, {1, 0, 0}}},
                  {2, 1},
                  ""},
        // Two users swap sides: their bodies change places, so the slots are re-sorted.
        OrderCase{"left_to_right_swap", UserDetectionOrder::LeftToRight,
                  {{{1, -1, 2}, {2, 1, 2}}, {{2, -1, 2}, {1, 1, 2}}},
                  {2, 1},
                  "Users reindexed: 0:2  1:1  "}),
    [](const auto& info) { return std::string(info.param.name); });

// The user manager on its own, over a host that places users where the test says.
class PlacedUsers : public KinectUserManager::Host {
 public:
  std::map<uint64_t, Vector3> positions;
  Vector3 GetUserPosition(uint64_t userId) const override {
    const auto it = positions.find(userId);
    return it != positions.end() ? it->second : Vector3::zero;
  }
  float GetEngineTime() const override { return 4.5f; }
  float GetRealTimeSinceStartup() const override { return 0.0f; }
  Vector3 GetBodySensorSpaceScale() const override { return Vector3::one; }
};

TEST(UserManager, SlotsAndBodyIndicesThroughItsOperations) {
  PlacedUsers host;
  host.positions = {{7, {0.0f, 0.0f, 3.0f}}, {8, {0.0f, 0.0f, 1.5f}}, {9, {0.5f, 0.0f, 2.0f}}};
  KinectUserManager users;
  users.kinectManager = &host;
  std::vector<BodyData> bodies(3, BodyData(kJointCount));
  for (int i = 0; i < 3; ++i) bodies[i].position = host.positions[7 + i];
  const auto order = UserDetectionOrder::Distance;

  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(users.CalibrateUser(7 + i, i, bodies, order, GestureType::None, nullptr), 0);
  }
  EXPECT_EQ(users.CalibrateUser(8, 1, bodies, order, GestureType::None, nullptr), -1);  // already a user
  // Nearest first: 8 (1.5), 9 (2.5), 7 (3.0); the primary user is the first one added.
  EXPECT_EQ(users.GetUserIdInSlot(0), 8u);
  EXPECT_EQ(users.GetUserIdInSlot(1), 9u);
  EXPECT_EQ(users.GetUserIdInSlot(2), 7u);
  EXPECT_EQ(users.GetUserIdInSlot(-1), 0u);
  EXPECT_EQ(users.GetUserIdInSlot(KinectInterop::Constants::MaxBodyCount), 0u);
  EXPECT_EQ(users.GetUserSlot(7), 2);
  EXPECT_EQ(users.GetUserSlot(0), -1);
  EXPECT_EQ(users.GetPrimaryUserId(), 7u);
  EXPECT_EQ(users.GetUserIds(), (std::vector<uint64_t>{7, 8, 9}));
  EXPECT_FLOAT_EQ(users.GetUserLastSeen(9), 4.5f);

  EXPECT_FALSE(users.SetUserBodyIndex(9, 2));  // unchanged
  EXPECT_FALSE(users.SetUserBodyIndex(5, 0));  // no user
  EXPECT_TRUE(users.SetUserBodyIndex(9, 0));
  EXPECT_EQ(users.GetUserBodyIndex(9), 0);
  EXPECT_EQ(users.GetUserBodyIndex(5), -1);
  EXPECT_EQ(users.GetUserBodyIndices(), (std::vector<int>{0, 1, 0}));

  // Removing the primary user closes the gap; the user now in slot 0 becomes primary.
  host.positions[7] = Vector3::zero;
  EXPECT_EQ(users.RemoveUser(7, order), 2);
  EXPECT_EQ(users.GetPrimaryUserId(), 8u);
  EXPECT_FALSE(users.HasUser(7));
  EXPECT_EQ(users.RemoveUser(7, order), -1);
}

TEST_F(UsersTest, UnseenUserIsRemovedAfterTheWait) {
  StartManager();
  manager->waitTimeBeforeRemove = 0.5f;
  Tick({{9, 0, 2}}, 0.25);  // last seen at 0.25
  ASSERT_EQ(events, std::vector<std::string>{"+9@0"});
  Tick({}, 0.25);  // 0.5
  Tick({}, 0.125);  // 0.625
  EXPECT_TRUE(manager->IsUserTracked(9));
  Tick({}, 0.125);  // 0.75: the wait has passed
  EXPECT_FALSE(manager->IsUserTracked(9));
  EXPECT_EQ(events, (std::vector<std::string>{"+9@0", "-9@0"}));
  EXPECT_EQ(manager->GetPrimaryUserID(), 0u);
}

TEST_F(UsersTest, WithoutANewBodyFrameNothingIsProcessed) {
  StartManager();
  Tick({{9, 0, 2}});
  scene.Step(5.0);  // no new frame: the user stays however long it takes
  EXPECT_TRUE(manager->IsUserTracked(9));
  Tick({});  // wait 0: removed in the first frame without its body
  EXPECT_FALSE(manager->IsUserTracked(9));
}

TEST_F(UsersTest, PrimaryUserFollowsSlotZero) {
  StartManager();
  Tick({{1, 0, 2}, {2, 1, 2}});
  EXPECT_EQ(manager->GetPrimaryUserID(), 1u);
  Tick({{2, 1, 2}});
  EXPECT_EQ(manager->GetPrimaryUserID(), 0u);  // slot 0 is empty now
  Tick({{2, 1, 2}, {3, 2, 2}});
  EXPECT_EQ(Slots(2), (std::vector<uint64_t>{3, 2}));
  EXPECT_EQ(manager->GetPrimaryUserID(), 3u);
}

TEST_F(UsersTest, DistanceLimitsAndUserCount) {
  StartManager();
  manager->minUserDistance = 2.0f;
  manager->maxUserDistance = 3.0f;
  manager->maxLeftRightDistance = 1.0f;
  manager->maxTrackedUsers = 1;
  manager->showAllowedUsersOnly = true;
  // Too near, too far, too far sideways, exactly at the near limit, and a second accepted body.
  Tick({{1, 0, 1.9f}, {2, 0, 3.1f}, {3, 1.5f, 2.5f}, {4, 0, 2.0f}, {5, 0.5f, 2.5f}});
  EXPECT_TRUE(manager->IsTrackedUsersLimited());
  EXPECT_EQ(manager->GetAllUserIds(), std::vector<uint64_t>{4});
  EXPECT_EQ(manager->GetBodyCount(), 5u);
  EXPECT_EQ(manager->GetUserPosition(4), Vector3(0, 0, 2.0f));
  EXPECT_EQ(manager->GetUserBodyData(1).liTrackingID, 0u);  // not a user: an empty body
  // Once a place is free, the waiting body is taken.
  manager->maxTrackedUsers = 2;
  Tick({{4, 0, 2.0f}, {5, 0.5f, 2.5f}});
  EXPECT_EQ(manager->GetAllUserIds(), (std::vector<uint64_t>{4, 5}));

  // Limits below 1 cm mean no limit.
  manager->maxTrackedUsers = 0;
  manager->maxUserDistance = 0.005f;
  manager->maxLeftRightDistance = 0.005f;
  Tick({{4, 0, 2.0f}, {5, 0.5f, 2.5f}, {6, -4.0f, 9.0f}});
  EXPECT_EQ(manager->GetAllUserIds(), (std::vector<uint64_t>{4, 5, 6}));
}

TEST_F(UsersTest, SameIdTwiceOnlyFirstBodyBelongsToTheUser) {
  StartManager();
  Tick({{6, 0, 2}, {6, 1, 2}});
  EXPECT_EQ(manager->GetUsersCount(), 1);
  EXPECT_EQ(manager->GetUserPosition(6), Vector3(0, 0, 2));
}

TEST_F(UsersTest, ClearKinectUsersRemovesAllFromTheLast) {
  StartManager();
  Tick({{1, 0, 2}, {2, 1, 2}});
  manager->ClearKinectUsers();
  EXPECT_EQ(events, (std::vector<std::string>{"+1@0", "+2@1", "-2@1", "-1@0"}));
}

// Play mode on the dummy sensor.
class PlayModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.AddSensor<DummyK4AInterface>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    scene.Start();
    ASSERT_TRUE(manager->IsInitialized());
  }
  static std::string Line(const std::vector<std::pair<uint64_t, Vector3>>& bodies, uint64_t time) {
    std::vector<BodyData> list;
    for (const auto& [id, pos] : bodies) list.push_back(MakeBody(id, pos));
    float t = 0;
    return GetBodyFrameAsCsv(list, static_cast<uint32_t>(list.size()), time, Vector3(-1, -1, 1), t, ';');
  }

  TrackingScene scene;
  KinectManager* manager = nullptr;
};

TEST_F(PlayModeTest, OnlyTheLastLineBeforeATickIsRead) {
  EXPECT_FALSE(manager->SetBodyFrameData(Line({{1, {0, 0, 2}}}, 100)));  // play mode off
  EXPECT_TRUE(manager->playModeData.empty());

  manager->EnablePlayMode(true);
  EXPECT_TRUE(manager->SetBodyFrameData(Line({{1, {0, 0, 2}}}, 100)));
  EXPECT_TRUE(manager->SetBodyFrameData(Line({{2, {0.5f, 0, 2}}}, 200)));
  scene.Step();
  EXPECT_EQ(manager->GetAllUserIds(), std::vector<uint64_t>{2});
  EXPECT_EQ(manager->GetBodyFrameTimestamp(), 200u);
  // Scale (-1, -1, 1) with the dummy sensor's identity pose in play mode.
  EXPECT_EQ(manager->GetUserPosition(2), Vector3(-0.5f, 0, 2));
  EXPECT_EQ(manager->GetPrimaryBodySensorIndex(), -1);  // play mode does not change it

  // No new line: the bodies stay and so do the users.
  scene.Step();
  EXPECT_EQ(manager->GetAllUserIds(), std::vector<uint64_t>{2});

  // A rejected line empties the body list; the user is removed (wait 0).
  manager->SetBodyFrameData("k4b;0;1;32;-1;-1;1;0");
  scene.Step();
  EXPECT_EQ(manager->GetBodyCount(), 0u);
  EXPECT_EQ(manager->GetUsersCount(), 0);

  // Switching play mode drops a pending line.
  manager->SetBodyFrameData(Line({{3, {0, 0, 2}}}, 300));
  manager->EnablePlayMode(false);
  manager->EnablePlayMode(true);
  scene.Step();
  EXPECT_EQ(manager->GetUsersCount(), 0);
}

TEST_F(PlayModeTest, GetBodyFrameDataWritesTheCurrentBodies) {
  manager->EnablePlayMode(true);
  const std::string line = Line({{4, {0.25f, 0.5f, 2}}}, 400);
  manager->SetBodyFrameData(line);
  scene.Step();
  float time = -1;
  // btSensorIndex stays -1 in play mode: the scale is (1, 1, 1).
  const std::string written = manager->GetBodyFrameData(time, ';');
  EXPECT_EQ(written.rfind("k4b;400;1;32;1;1;1;1;4;", 0), 0u) << written;
  EXPECT_FLOAT_EQ(time, static_cast<float>(scene.engine.Time()));
}

// Lines of a replay: split at newlines with a carriage return dropped, empty lines kept, text
// after the last newline a line too; each frame hands one to the manager.
TEST(BodyLineReplay, SplitsLinesAndHandsOneAFrame) {
  const std::string first = "k4b;0;0;32;1;1;1;100", second = "k4b;0;0;32;1;1;1;200";
  BodyLineReplay replay(first + "\r\n\n" + second);
  ASSERT_EQ(replay.LineCount(), 3u);
  EXPECT_EQ(replay.Line(0), first);
  EXPECT_EQ(replay.Line(1), "");
  EXPECT_EQ(replay.Line(2), second);
  EXPECT_EQ(replay.Line(3), "");
  EXPECT_EQ(BodyLineReplay("a\n").LineCount(), 1u);
  EXPECT_EQ(BodyLineReplay("").LineCount(), 0u);

  TrackingScene scene;
  KinectManager* manager = StartPlayModeTracking(scene.engine);
  ASSERT_TRUE(manager);
  for (const std::string& expected : {first, std::string(), second}) {
    ASSERT_TRUE(replay.HandNext(*manager));
    EXPECT_EQ(manager->playModeData, expected);
    scene.Step();
  }
  EXPECT_TRUE(replay.Done());
  EXPECT_FALSE(replay.HandNext(*manager));
  manager->StopDepthSensors();
}

}  // namespace
}  // namespace orvane
