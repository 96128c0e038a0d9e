// Tracking manager start-up, sensor set, poll threads and shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/Files.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DummyK4AInterface.h"
#include "kinect/sensors/Kinect4AzureInterface.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::TrackingScene;

constexpr const char* kNoSensor =
    "No suitable depth-sensor found. Please check the connected devices and installed SDKs.";

TEST(TrackingManagerTest, WithoutSensorsAttachesDepthCameraAndReportsNoSensor) {
  TrackingScene scene;
  KinectManager* manager = scene.AddManager();
  int started = 0, stopped = 0;
  manager->OnDepthSensorsStarted.AddListener([&] { ++started; });
  manager->OnDepthSensorsStopped.AddListener([&] { ++stopped; });
  scene.Start();

  EXPECT_FALSE(manager->IsInitialized());
  EXPECT_NE(scene.root->GetComponent<Kinect4AzureInterface>(), nullptr);
  EXPECT_EQ(scene.root->GetTransform().Position(), Vector3(0, 1, 0));
  EXPECT_TRUE(scene.log.Contains("  D0 is not available. You can set the device index to -1, to disable it.",
                                 LogLevel::Error));
  EXPECT_TRUE(scene.log.Contains("0 sensor(s) opened."));
  EXPECT_TRUE(scene.log.Contains(kNoSensor, LogLevel::Error));
  EXPECT_EQ(manager->GetSensorCount(), 0);

  manager->StopDepthSensors();  // never initialised: nothing happens
  EXPECT_EQ(started, 0);
  EXPECT_EQ(stopped, 0);
  scene.Step();  // the frame loop does nothing
}

TEST(TrackingManagerTest, DisabledInterfacesAreNotOpened) {
  TrackingScene scene;
  auto* off = scene.AddSensor<DummyK4AInterface>();
  off->SetEnabled(false);
  auto* disabledMode = scene.AddSensor<DummyK4AInterface>();
  disabledMode->deviceStreamingMode = DeviceStreamingMode::Disabled;
  auto* negative = scene.AddSensor<DummyK4AInterface>();
  negative->deviceIndex = -1;
  auto* notPresent = scene.AddSensor<DummyK4AInterface>();
  notPresent->deviceIndex = 1;  // opens nothing
  KinectManager* manager = scene.AddManager();
  scene.Start();

  for (int i : {0, 1, 2}) EXPECT_TRUE(scene.log.Contains("S" + std::to_string(i) + ": DummyK4AInterface disabled."));
  EXPECT_TRUE(scene.log.Contains("Opening S3: DummyK4AInterface, device-index: 1"));
  EXPECT_FALSE(manager->IsInitialized());
  EXPECT_TRUE(scene.log.Contains(kNoSensor, LogLevel::Error));
  // No depth camera is attached when the scene had interfaces.
  EXPECT_EQ(scene.root->GetComponent<Kinect4AzureInterface>(), nullptr);
}

TEST(TrackingManagerTest, DummySensorInitialisesAndGetSensorDataChecksBounds) {
  TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  auto* invalid = scene.AddSensor<ScriptedBodyInterface>();
  invalid->sensorDataValid = false;
  KinectManager* manager = scene.AddManager();
  manager->pollFramesInThread = false;
  int started = 0;
  manager->OnDepthSensorsStarted.AddListener([&] { ++started; });
  scene.Start();

  ASSERT_TRUE(manager->IsInitialized());
  EXPECT_EQ(started, 1);
  EXPECT_EQ(manager->GetSensorCount(), 2);
  EXPECT_TRUE(scene.log.Contains("DummyK4A-sensor opened"));
  EXPECT_TRUE(scene.log.Contains("2 sensor(s) opened."));
  ASSERT_NE(manager->GetSensorData(0), nullptr);
  EXPECT_EQ(manager->GetSensorData(0)->depthImageWidth, 640);
  EXPECT_EQ(manager->GetSensorData(-1), nullptr);
  EXPECT_EQ(manager->GetSensorData(2), nullptr);
  EXPECT_EQ(manager->GetSensorData(1), nullptr);  // its interface reports invalid data
  EXPECT_EQ(manager->GetSensorSpaceScale(0), Vector3(-1, -1, 1));
  EXPECT_EQ(manager->GetSensorSpaceScale(1), Vector3::one);
  EXPECT_EQ(manager->GetFrameSourceFlags(), FrameSource::TypeDepth | FrameSource::TypeBody | FrameSource::TypeBodyIndex);
  EXPECT_EQ(static_cast<uint32_t>(manager->GetFrameSourceFlags()), 56u);
}

TEST(TrackingManagerTest, PollThreadsStartAndAreJoinedOnStop) {
  TrackingScene scene;
  auto* sensor = scene.AddSensor<ScriptedBodyInterface>();
  KinectManager* manager = scene.AddManager();
  int stopped = 0;
  manager->OnDepthSensorsStopped.AddListener([&] { ++stopped; });
  scene.Start();
  ASSERT_TRUE(manager->IsInitialized());

  SensorData* sd = manager->GetSensorData(0);
  ASSERT_NE(sd, nullptr);
  ASSERT_NE(sd->pollFramesThread, nullptr);
  ASSERT_NE(sd->threadStopEvent, nullptr);
  EXPECT_EQ(manager->GetPollThreadNames(), std::vector<std::string>{"ScriptedBodyInterface0"});

  // The thread polls on its own, about every 10 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sensor->PollCount() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(sensor->PollCount(), 3);

  // A frame published from here reaches the manager through the poll thread.
  sensor->PublishBodyFrame({testing::MakeBody(5, {0, 0, 2})}, 77);
  while (manager->GetUsersCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    scene.Step(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(manager->GetUserIdByIndex(0), 5u);

  manager->StopDepthSensors();
  EXPECT_FALSE(manager->IsInitialized());
  EXPECT_EQ(manager->GetSensorCount(), 0);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(scene.log.Contains("Closing S0: ScriptedBodyInterface"));
  const int polls = sensor->PollCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sensor->PollCount(), polls);  // joined: nothing polls a closed sensor

  // The sensors can be opened again.
  manager->StartDepthSensors();
  EXPECT_TRUE(manager->IsInitialized());
}

TEST(TrackingManagerTest, PollingOnTheFrameTickMakesNoThread) {
  TrackingScene scene;
  auto* sensor = scene.AddSensor<ScriptedBodyInterface>();
  KinectManager* manager = scene.AddManager();
  manager->pollFramesInThread = false;
  scene.Start();
  SensorData* sd = manager->GetSensorData(0);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->pollFramesThread, nullptr);
  EXPECT_EQ(sd->threadStopEvent, nullptr);
  EXPECT_EQ(sensor->PollCount(), 0);
  scene.Step();
  scene.Step();
  EXPECT_EQ(sensor->PollCount(), 2);
}

TEST(TrackingManagerTest, SecondManagerDestroysItsOwnObject) {
  TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  KinectManager* first = scene.AddManager();
  scene.Start();
  ASSERT_EQ(KinectManager::Instance(), first);

  SceneObject* other = scene.engine.CreateObject("SecondController");
  other->AddComponent<DummyK4AInterface>();
  other->AddComponent<KinectManager>();
  EXPECT_TRUE(other->IsDestroyed());
  EXPECT_EQ(KinectManager::Instance(), first);
  scene.Step();
  EXPECT_TRUE(first->IsInitialized());
  EXPECT_EQ(first->GetSensorCount(), 1);
  EXPECT_TRUE(scene.root->SurvivesScreenSwitch());
}

struct ConfigCase {
  const char* name;
  const char* json;
  int sensors;           // sensors opened
  const char* expected;  // a log line, empty for none
};

class MultiCamConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(MultiCamConfigTest, BuildsTheSensorSetFromTheFile) {
  const ConfigCase& c = GetParam();
  TrackingScene scene;
  scene.AddSensor<ScriptedBodyInterface>();  // replaced by the file's sensors when it is valid
  {
    std::ofstream(scene.dataDir / "multicam_config.json") << c.json;
  }
  KinectManager* manager = scene.AddManager();
  manager->useMultiCamConfig = true;
  manager->pollFramesInThread = false;
  scene.Start();

  EXPECT_EQ(manager->GetSensorCount(), c.sensors);
  if (*c.expected) {
    EXPECT_TRUE(scene.log.Contains(c.expected, LogLevel::Error)) << c.expected;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCamConfigTest,
    ::testing::Values(
        ConfigCase{"two_dummies",
                   R"({"version":1,"settings":["",""],"camPose":[
                        {"sensorType":104,"sensorIndex":0,"position":{"x":1,"y":2,"z":3},"rotation":{"x":0,"y":90,"z":0}},
                        {"sensorType":104,"sensorIndex":1,"position":{"x":0,"y":0,"z":0},"rotation":{"x":0,"y":0,"z":0}}]})",
                   2, ""},
        ConfigCase{"settings_disable_one",
                   R"({"settings":["{\"deviceIndex\":-1}",""],"camPose":[{"sensorType":104,"sensorIndex":0},
                        {"sensorType":104,"sensorIndex":1}]})",
                   1, ""},
        ConfigCase{"lengths_differ", R"({"settings":[""],"camPose":[]})", 0,
                   "Invalid multi-camera config. Probably CamPoses and Settings don't match."},
        ConfigCase{"unknown_kind", R"({"settings":[""],"camPose":[{"sensorType":1,"sensorIndex":0}]})", 0,
                   "Cannot create sensor interface of type: KinectV1"},
        ConfigCase{"empty_file", "", 1, "Can't find config file: multicam_config.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MultiCamConfigPoseTest, SensorObjectsAreNamedAndPlaced) {
  TrackingScene scene;
  {
    std::ofstream(scene.dataDir / "multicam_config.json")
        << R"({"settings":[""],"camPose":[{"sensorType":104,"sensorIndex":3,"position":{"x":1,"y":2,"z":3},
              "rotation":{"x":0,"y":90,"z":0}}]})";
  }
  KinectManager* manager = scene.AddManager();
  manager->useMultiCamConfig = true;
  manager->pollFramesInThread = false;
  scene.Start();
  SceneObject* sensorObject = scene.root->Find("DummyK4A3");
  ASSERT_NE(sensorObject, nullptr);
  EXPECT_NE(sensorObject->GetComponent<DummyK4AInterface>(), nullptr);
  EXPECT_LT((sensorObject->GetTransform().Position() - Vector3(1, 2, 3)).Magnitude(), 1e-5f);
  EXPECT_EQ(manager->GetSensorToWorldMatrix(0).GetPosition(), Vector3(1, 2, 3));
}

}  // namespace
}  // namespace orvane
