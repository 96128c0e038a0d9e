// The frame loop drives the gesture detector and the bone constraints, and the user manager
// waits for the calibration pose.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Time.h"
#include "gestures_harness.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using gesturetest::Call;
using gesturetest::RecordingListener;
using testing::MakeBody;
using testing::TrackingScene;

// A body standing at z = 2 whose right hand is raised above the left shoulder, or hanging. The
// sensor-space positions are the world positions with x and y scaled by `spaceScale`.
BodyData Visitor(uint64_t id, bool handRaised, const Vector3& spaceScale = Vector3::one) {
  BodyData body = MakeBody(id, {0.0f, 1.0f, 2.0f});
  auto place = [&](JointType j, const Vector3& p) {
    JointData& joint = body.joint[static_cast<int>(j)];
    joint.position = p;
    joint.kinectPos = {p.x * spaceScale.x, p.y * spaceScale.y, p.z};
  };
  for (int j = 0; j < kJointCount; ++j) place(static_cast<JointType>(j), body.joint[j].position);
  place(JointType::ShoulderLeft, {-0.2f, 1.4f, 2.0f});
  place(JointType::ShoulderRight, {0.2f, 1.4f, 2.0f});
  place(JointType::HandLeft, {-0.25f, 0.9f, 2.0f});
  place(JointType::HandRight, handRaised ? Vector3{0.25f, 1.6f, 2.0f} : Vector3{0.25f, 0.9f, 2.0f});
  return body;
}

class ListenerComponent : public Cloneable<ListenerComponent>, public RecordingListener {
 public:
  std::vector<GestureType> request;
  void UserDetected(uint64_t userId, int userIndex) override {
    RecordingListener::UserDetected(userId, userIndex);
    if (auto* manager = KinectManager::Instance()) {
      for (GestureType g : request) manager->gestureManager->DetectGesture(userId, g);
    }
  }
};

// One scripted sensor polled on the frame tick, and a real-time clock moved with the frames.
class TrackingGesturesTest : public ::testing::Test {
 protected:
  void SetUp() override { Time::SetRealTimeClock(clock); }
  void TearDown() override { Time::SetRealTimeClock(nullptr); }

  void Start() {
    sensor = scene.AddSensor<ScriptedBodyInterface>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    configure(*manager);
    scene.Start();
    ASSERT_TRUE(manager->IsInitialized());
    ASSERT_NE(manager->gestureManager, nullptr);
  }
  // One body frame and one frame tick; both clocks advance by 0.25 s.
  void Tick(std::vector<BodyData> bodies) {
    sensor->PublishBodyFrame(std::move(bodies), ++frameTime);
    clock->Advance(0.25);
    scene.Step(0.25);
  }

  std::shared_ptr<ManualRealTimeClock> clock = std::make_shared<ManualRealTimeClock>(0.0);
  TrackingScene scene;
  std::function<void(KinectManager&)> configure = [](KinectManager&) {};
  ScriptedBodyInterface* sensor = nullptr;
  KinectManager* manager = nullptr;
  uint64_t frameTime = 0;
};

TEST_F(TrackingGesturesTest, DetectorIsAComponentOfTheManagerAndHearsTheUsers) {
  auto* listener = scene.engine.CreateObject("Listener")->AddComponent<ListenerComponent>();
  listener->request = {GestureType::RaiseRightHand};
  configure = [](KinectManager& m) { m.consoleLogMessages = false; };
  Start();
  EXPECT_EQ(manager->gestureManager, scene.root->GetComponent<KinectGestureManager>());

  for (int i = 0; i < 6; ++i) Tick({Visitor(9, true)});  // raised from 0.25 to 1.5
  Tick({});
  ASSERT_EQ(listener->events.size() > 2, true);
  EXPECT_EQ(listener->events.front().call, Call::Detected);
  EXPECT_EQ(listener->Count(Call::Progress, GestureType::RaiseRightHand), 3);  // at 0.5, 0.75, 1.0 s held
  // Started at 0.25, complete once held 1.0 s: at 1.25 and again at 1.5 (nobody reset it).
  EXPECT_EQ(listener->Count(Call::Completed, GestureType::RaiseRightHand), 2);
  EXPECT_EQ(listener->events.back().call, Call::Lost);
  EXPECT_EQ(manager->gestureManager->GetGesturesCount(9), 0);
}

class CalibrationPoseTest : public TrackingGesturesTest, public ::testing::WithParamInterface<Vector3> {};

TEST_P(CalibrationPoseTest, PoseMustBeHeldBeforeTheBodyBecomesAUser) {
  const Vector3 scale = GetParam();
  configure = [](KinectManager& m) { m.playerCalibrationPose = GestureType::RaiseRightHand; };
  Start();
  manager->GetSensorData(0)->sensorSpaceScale = scale;  // the scale the sensor opened with
  for (int i = 0; i < 4; ++i) Tick({Visitor(9, true, scale)});  // held from 0.25 to 1.0: not yet 1 s
  EXPECT_FALSE(manager->IsUserTracked(9));
  Tick({Visitor(9, false, scale)});  // lowered at 1.25: the pose starts over
  EXPECT_FALSE(manager->IsUserTracked(9));
  ASSERT_NE(manager->userManager->GetCalibrationProgress(9), nullptr);
  EXPECT_TRUE(manager->userManager->GetCalibrationProgress(9)->cancelled);
  for (int i = 0; i < 4; ++i) Tick({Visitor(9, true, scale)});  // 1.5 .. 2.25
  EXPECT_FALSE(manager->IsUserTracked(9));
  Tick({Visitor(9, true, scale)});  // 2.5: held 1.0 s
  EXPECT_TRUE(manager->IsUserTracked(9));
  EXPECT_EQ(manager->GetUserIdByIndex(0), 9u);
  ASSERT_NE(manager->userManager->GetCalibrationProgress(9), nullptr);
  EXPECT_EQ(manager->userManager->GetCalibrationProgress(9)->userId, 0u);  // a later check starts afresh
}

// The scripted sensor's axes, and a depth camera's (x mirrored, y down).
INSTANTIATE_TEST_SUITE_P(SensorAxes, CalibrationPoseTest,
                         ::testing::Values(Vector3(1.0f, 1.0f, 1.0f), Vector3(-1.0f, -1.0f, 1.0f)),
                         [](const auto& info) { return info.param.y > 0 ? std::string("YUp") : std::string("YDown"); });

TEST_F(TrackingGesturesTest, CalibrationPoseNeedsADetector) {
  configure = [](KinectManager& m) { m.playerCalibrationPose = GestureType::RaiseRightHand; };
  Start();
  manager->gestureManager = nullptr;
  for (int i = 0; i < 8; ++i) Tick({Visitor(9, true)});
  EXPECT_FALSE(manager->IsUserTracked(9));
}

TEST_F(TrackingGesturesTest, ConstraintsHoldOnEveryNewBodyFrameWhileSwitchedOn) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    TrackingScene local;
    auto* s = local.AddSensor<ScriptedBodyInterface>();
    KinectManager* m = local.AddManager();
    m->pollFramesInThread = false;
    m->boneOrientationConstraints = on;
    local.Start();
    BodyData body = MakeBody(9, {0.0f, 1.0f, 2.0f});
    const Quaternion backwards = Quaternion::AngleAxis(-30.0f, Vector3::right);
    body.joint[static_cast<int>(JointType::KneeLeft)].normalRotation = backwards;
    s->PublishBodyFrame({body}, 1);
    local.Step(0.1);
    const Quaternion knee = m->GetUserBodyData(9).joint[static_cast<int>(JointType::KneeLeft)].normalRotation;
    if (on) {
      EXPECT_LT(Quaternion::Angle(knee, Quaternion::identity), 0.05f) << "bent backwards: straightened";
    } else {
      EXPECT_LT(Quaternion::Angle(knee, backwards), 0.05f);
    }
  }
}

}  // namespace
}  // namespace orvane
