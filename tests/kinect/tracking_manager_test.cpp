// Tracking manager start-up, sensor set, poll threads and shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "engine/Files.h"
#include "engine/TextLabel.h"
#include "engine/graphics/GraphicsDevice.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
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
  manager->statusInfoText = scene.root->AddComponent<TextLabel>();
  int started = 0, stopped = 0;
  manager->OnDepthSensorsStarted.AddListener([&] { ++started; });
  manager->OnDepthSensorsStopped.AddListener([&] { ++stopped; });
  scene.Start();

  EXPECT_FALSE(manager->IsInitialized());
  // Finding no interface in the scene, the manager adds an Azure depth camera to its own object
  // and tries that one. The test expects no such device on the machine, hence the count of 0
  // devices below.
  EXPECT_NE(scene.root->GetComponent<Kinect4AzureInterface>(), nullptr);
  EXPECT_EQ(scene.root->GetTransform().Position(), Vector3(0, 1, 0));
  EXPECT_TRUE(scene.log.Contains("  D0 is not available: 0 devices found.",
                                 LogLevel::Error));
  EXPECT_TRUE(scene.log.Contains("0 sensor(s) opened."));
  EXPECT_TRUE(scene.log.Contains(kNoSensor, LogLevel::Error));
  EXPECT_EQ(manager->statusInfoText->GetText(), kNoSensor);
  EXPECT_EQ(manager->GetSensorCount(), 0);

  manager->StopDepthSensors();  // never initialised: nothing happens
  // Neither event fires: start-up opened nothing, and a stop without a successful start is not
  // reported.
  EXPECT_EQ(started, 0);
  EXPECT_EQ(stopped, 0);
  scene.Step();  // the frame loop does nothing
}

TEST(TrackingManagerTest, DisabledInterfacesAreNotOpened) {
  TrackingScene scene;
  // Interfaces are numbered S0, S1 and so on in the order they are added here. The first three are
  // switched off in different ways: by the component, by the streaming mode and by a negative
  // device index.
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

// A sensor whose open path fails with an error.
class FailingSensor : public DummyK4AInterface {
 public:
  // Throws instead of returning an empty result, so the manager has to catch the error and not
  // just handle a sensor that is absent.
  std::unique_ptr<SensorData> OpenSensor(SensorHost*, FrameSource, bool, bool) override {
    throw std::runtime_error("device lost");
  }
  std::string GetInterfaceClassName() const override { return "FailingSensor"; }
};

TEST(TrackingManagerTest, ASensorThatFailsToOpenLeavesTheOthers) {
  TrackingScene scene;
  // The failing sensor goes first, so the dummy is opened only if the manager carries on after the
  // exception.
  scene.AddSensor<FailingSensor>();
  scene.AddSensor<DummyK4AInterface>();
  KinectManager* manager = scene.AddManager();
  manager->pollFramesInThread = false;
  scene.Start();

  EXPECT_TRUE(scene.log.Contains("device lost", LogLevel::Error));
  EXPECT_TRUE(scene.log.Contains("Failed opening FailingSensor, device-index: 0", LogLevel::Error));
  ASSERT_TRUE(manager->IsInitialized());
  // A sensor that failed takes no slot: the dummy was the second component but becomes sensor 0.
  ASSERT_EQ(manager->GetSensorCount(), 1);
  EXPECT_EQ(manager->GetSensorData(0)->sensorInterface->GetInterfaceClassName(), "DummyK4AInterface");
}

TEST(TrackingManagerTest, SensorSettingsFromJson) {
  TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  KinectManager* manager = scene.AddManager();
  manager->pollFramesInThread = false;
  scene.Start();

  EXPECT_EQ(manager->GetSensorSettings(DepthSensorPlatform::DummyK4A, ""), nullptr);
  auto base = manager->GetSensorSettings(DepthSensorPlatform::DummyK4A, R"({"deviceIndex":2,"minDistance":1.5})");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->deviceIndex, 2);
  EXPECT_FLOAT_EQ(base->minDistance, 1.5f);
  EXPECT_FLOAT_EQ(base->maxDistance, 10.0f);  // not in the text: the default
  auto k4a = std::dynamic_pointer_cast<Kinect4AzureInterface::K4ASensorSettings>(
      manager->GetSensorSettings(DepthSensorPlatform::Kinect4Azure, R"({"colorCameraMode":1,"loopPlayback":true})"));
  ASSERT_NE(k4a, nullptr);
  EXPECT_EQ(k4a->colorCameraMode, Kinect4AzureInterface::ColorCameraMode::_1280_x_720_30Fps);
  EXPECT_TRUE(k4a->loopPlayback);
  // KinectV2 has no settings record, so even an empty JSON object is refused, with an exception
  // and not a null result.
  try {
    manager->GetSensorSettings(DepthSensorPlatform::KinectV2, "{}");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot create settings for sensor type: KinectV2");
  }
}

TEST(TrackingManagerTest, DummySensorInitialisesAndGetSensorDataChecksBounds) {
  TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  auto* invalid = scene.AddSensor<ScriptedBodyInterface>();
  // This sensor is opened and counted, but marks its data as unusable, so GetSensorData(1) returns
  // null although the index is in range.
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
  EXPECT_EQ(manager->GetSensorData(0)->sensorIntPlatform, DepthSensorPlatform::DummyK4A);
  EXPECT_EQ(graphicsShaderLevel, GraphicsDevice::Current().ShaderLevel());
  // With two sensors the valid indexes are 0 and 1; -1 and 2 are the nearest values outside and
  // give null, not an out-of-range access.
  EXPECT_EQ(manager->GetSensorData(-1), nullptr);
  EXPECT_EQ(manager->GetSensorData(2), nullptr);
  EXPECT_EQ(manager->GetSensorData(1), nullptr);  // its interface reports invalid data
  EXPECT_EQ(manager->GetSensorSpaceScale(0), Vector3(-1, -1, 1));
  EXPECT_EQ(manager->GetSensorSpaceScale(1), Vector3::one);
  EXPECT_EQ(manager->GetFrameSourceFlags(), FrameSource::TypeDepth | FrameSource::TypeBody | FrameSource::TypeBodyIndex);
  // Also checked as a number, 8 + 16 + 32, so renumbering the flags fails here even if the names
  // still agree with each other.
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
  constexpr auto kTimeout = std::chrono::seconds(10);
  // Waiting on the poll count with a time limit avoids a fixed sleep, and a thread that does not
  // run fails the test instead of hanging it.
  ASSERT_TRUE(sensor->WaitForPolls(3, kTimeout));

  // A frame published from here reaches the manager through the poll thread: once an iteration
  // that started after the publication has finished, the next frame tick takes the frame.
  sensor->PublishBodyFrame({testing::MakeBody(5, {0, 0, 2})}, 77);
  // Two more polls are needed, not one: an iteration already under way when the frame was
  // published may have missed it, but the next one started afterwards.
  ASSERT_TRUE(sensor->WaitForPolls(sensor->PollCount() + 2, kTimeout));
  scene.Step(0.01);
  EXPECT_EQ(manager->GetUserIdByIndex(0), 5u);

  // Stopping joins the thread, closes the sensor and fires the stopped event once. The optional
  // compared below must hold false: an empty one, from a sensor that was not closed, would fail
  // too.
  manager->StopDepthSensors();
  EXPECT_FALSE(manager->IsInitialized());
  EXPECT_EQ(manager->GetSensorCount(), 0);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(scene.log.Contains("Closing S0: ScriptedBodyInterface"));
  // The thread was joined before the sensor was closed.
  EXPECT_EQ(sensor->PollThreadAtClose(), std::optional<bool>(false));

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
  // Opening the sensor does not poll it; after that one frame tick makes one poll, so two steps
  // give 2.
  EXPECT_EQ(sensor->PollCount(), 0);
  scene.Step();
  scene.Step();
  EXPECT_EQ(sensor->PollCount(), 2);
}

TEST(TrackingManagerTest, CloneTakesTheSettingsNotTheState) {
  TrackingScene scene;
  KinectManager* manager = scene.AddManager();
  manager->getDepthFrames = KinectManager::DepthTextureType::DepthTexture;
  manager->getColorFrames = KinectManager::ColorTextureType::ColorTexture;
  manager->maxUserDistance = 3.5f;
  manager->maxTrackedUsers = 2;
  manager->consoleLogMessages = false;
  manager->displayImages = {KinectManager::DisplayImageType::UserBodyImage};
  int started = 0;
  manager->OnDepthSensorsStarted.AddListener([&] { ++started; });
  manager->isPlayModeEnabled = true;

  const auto clone = manager->Clone();
  auto* copy = dynamic_cast<KinectManager*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getDepthFrames, KinectManager::DepthTextureType::DepthTexture);
  EXPECT_EQ(copy->getColorFrames, KinectManager::ColorTextureType::ColorTexture);
  EXPECT_EQ(copy->maxUserDistance, 3.5f);
  EXPECT_EQ(copy->maxTrackedUsers, 2);
  EXPECT_EQ(copy->displayImages, manager->displayImages);
  EXPECT_FALSE(copy->GetSensorHostSettings().consoleLogMessages);
  EXPECT_EQ(copy->GetSensorHostSettings().maxUserDistance, 3.5f);
  // The listener is carried over. The source was never started, so the count of 1 comes from the
  // copy's event alone.
  copy->FireOnDepthSensorsStarted();
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(copy->isPlayModeEnabled);
  EXPECT_EQ(copy->userManager, nullptr);
}

TEST(TrackingManagerTest, SecondManagerDestroysItsOwnObject) {
  TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  KinectManager* first = scene.AddManager();
  scene.Start();
  ASSERT_EQ(KinectManager::Instance(), first);

  // Unlike the fixture's root, this object is active, so its components wake up as they are added.
  // The second manager finds the first already in place and destroys its object before
  // AddComponent returns.
  SceneObject* other = scene.engine.CreateObject("SecondController");
  other->AddComponent<DummyK4AInterface>();
  other->AddComponent<KinectManager>();
  EXPECT_TRUE(other->IsDestroyed());
  EXPECT_EQ(KinectManager::Instance(), first);
  // A frame is run so that the destruction is carried through, and the first manager must come out
  // of it with its sensor still open.
  scene.Step();
  EXPECT_TRUE(first->IsInitialized());
  EXPECT_EQ(first->GetSensorCount(), 1);
  EXPECT_TRUE(scene.root->SurvivesScreenSwitch());
}

// The strings are held as bare pointers, so the text must outlive the tests: literals, or strings
// at namespace scope. A sensor count of 0 stands for a start-up that must fail with the expected
// message.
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
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the manager reads it.
    std::ofstream(scene.dataDir / "multicam_config.json") << c.json;
  }
  KinectManager* manager = scene.AddManager();
  manager->useMultiCamConfig = true;
  manager->pollFramesInThread = false;
  manager->statusInfoText = scene.root->AddComponent<TextLabel>();
  scene.Start();

  EXPECT_EQ(manager->GetSensorCount(), c.sensors);
  if (*c.expected) {
    EXPECT_TRUE(scene.log.Contains(c.expected, LogLevel::Error)) << c.expected;
  }
  // A failed start-up logs its message once and shows it on the status label.
  if (c.sensors == 0) {
    EXPECT_EQ(scene.log.Count(c.expected, LogLevel::Error), 1u);
    EXPECT_EQ(manager->statusInfoText->GetText(), c.expected);
  }
  // The scene's interface sat on the manager's own object: only the interface goes.
  scene.Step();
  EXPECT_FALSE(scene.root->IsDestroyed());
  EXPECT_EQ(KinectManager::Instance(), manager);
  EXPECT_EQ(manager->IsInitialized(), c.sensors > 0);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string, because the pointer from getenv may not stay valid
    // once setenv changes the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again; setting it to an empty string would not
    // be the same state.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MultiCamConfigResourceTest, MissingFileIsCopiedFromTheBuiltInResource) {
  for (const bool haveResource : {true, false}) {
    SCOPED_TRACE(haveResource);
    TrackingScene scene;
    const auto resources = scene.dataDir / "resources";
    std::filesystem::create_directories(resources);
    const std::string config =
        R"({"settings":[""],"camPose":[{"sensorType":104,"sensorIndex":0,"position":{"x":0,"y":1,"z":0}}]})";
    if (haveResource) std::ofstream(resources / "multicam_config.json") << config;
    // Must be in place before Start() looks for the file. It is declared after the scene and so
    // destroyed before it, and the old value is back before the next pass.
    ScopedEnv env("ORVANE_RESOURCES_DIR", resources.string());
    scene.AddSensor<ScriptedBodyInterface>();
    KinectManager* manager = scene.AddManager();
    manager->useMultiCamConfig = true;
    manager->pollFramesInThread = false;
    scene.Start();

    const std::string target = (scene.dataDir / "multicam_config.json").string();
    if (haveResource) {
      EXPECT_TRUE(scene.log.Contains("Copying 'multicam_config.json' to: " + target));
      // The copy must match the resource exactly, and the sensors are then built from it:
      // sensorType 104 with index 0 becomes an object named DummyK4A0.
      EXPECT_EQ(Files::ReadAllText(target), config);
      ASSERT_EQ(manager->GetSensorCount(), 1);
      EXPECT_NE(scene.root->Find("DummyK4A0"), nullptr);
    } else {
      EXPECT_TRUE(scene.log.Contains("Resource not found: multicam_config.json", LogLevel::Warning));
      EXPECT_TRUE(scene.log.Contains("Can't find config file: multicam_config.json", LogLevel::Error));
      EXPECT_FALSE(Files::Exists(target));
      // The scene's own interface is used.
      ASSERT_EQ(manager->GetSensorCount(), 1);
      EXPECT_EQ(manager->GetSensorData(0)->sensorInterface->GetInterfaceClassName(), "ScriptedBodyInterface");
    }
  }
}

// A configuration of n dummy sensors.
std::string DummySensors(int n) {
  // The two lists must have the same length, so both grow by one entry per pass, with a comma
  // before all but the first. DummySensors(2) gives two empty settings strings and two poses with
  // sensorIndex 0 and 1.
  std::string settings, poses;
  for (int i = 0; i < n; ++i) {
    settings += std::string(i ? "," : "") + "\"\"";
    poses += std::string(i ? "," : "") + "{\"sensorType\":104,\"sensorIndex\":" + std::to_string(i) + "}";
  }
  return "{\"settings\":[" + settings + "],\"camPose\":[" + poses + "]}";
}
// These own the text the pointers below refer to. They come first because objects at namespace
// scope in one file are initialised in the order they are written.
const std::string kSixteenSensorsText = DummySensors(16);
const std::string kSeventeenSensorsText = DummySensors(17);
const char* const kSixteenSensors = kSixteenSensorsText.c_str();
const char* const kSeventeenSensors = kSeventeenSensorsText.c_str();

// 4294967400 is 2^32 + 104 and would turn into the dummy kind 104 if it were cut to 32 bits.
// Settings are JSON text inside a JSON string, hence the escaped quotes; a deviceIndex of -1 there
// leaves one of two sensors open. An empty file counts as not found, so the scene's own interface
// is used and 1 sensor opens, while a file that is read but refused gives 0 and no such fallback.
// Sixteen and seventeen sensors sit on either side of the limit.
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
        ConfigCase{"empty_file", "", 1, "Can't find config file: multicam_config.json"},
        // Numbers that do not fit their field are refused, not converted.
        ConfigCase{"kind_beyond_int", R"({"settings":[""],"camPose":[{"sensorType":4294967400,"sensorIndex":0}]})",
                   0, "Number out of range for 'sensorType': 4294967400"},
        ConfigCase{"index_beyond_int", R"({"settings":[""],"camPose":[{"sensorType":104,"sensorIndex":-1e300}]})",
                   0, "Number out of range for 'sensorIndex': -1e+300"},
        ConfigCase{"position_beyond_float",
                   R"({"settings":[""],"camPose":[{"sensorType":104,"position":{"x":1e300}}]})", 0,
                   "Number out of range for 'x': 1e+300"},
        ConfigCase{"settings_beyond_int",
                   R"({"settings":["{\"deviceIndex\":2147483648}"],"camPose":[{"sensorType":104}]})", 0,
                   "Number out of range for 'deviceIndex': 2147483648"},
        ConfigCase{"too_many_sensors", kSeventeenSensors, 0,
                   "Invalid multi-camera config: 17 sensors, at most 16."},
        ConfigCase{"sixteen_sensors", kSixteenSensors, 16, ""}),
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
  // The object is named from the kind and the file's sensorIndex, 3, while the manager numbers
  // sensors by their place in the list, so the same sensor is index 0 below.
  SceneObject* sensorObject = scene.root->Find("DummyK4A3");
  ASSERT_NE(sensorObject, nullptr);
  EXPECT_NE(sensorObject->GetComponent<DummyK4AInterface>(), nullptr);
  EXPECT_LT((sensorObject->GetTransform().Position() - Vector3(1, 2, 3)).Magnitude(), 1e-5f);
  EXPECT_EQ(manager->GetSensorToWorldMatrix(0).GetPosition(), Vector3(1, 2, 3));
}

TEST(DebugImageTest, ImagesLineUpFromTheRightAlongTheBottom) {
  // Slot p starts at 1000 - (p + 1) * 300: 100 for p = 2, and -200 for p = 3, which is refused.
  // The top is 600 - 270 = 330. A negative scale moves the start to the opposite edge and makes
  // the size negative: slot 1 covers 400 to 700, so it starts at 700 with width -300. The 300 x
  // 700 image would be 300 * 700 / 300 = 700 high, more than the screen's 600. A texture width of
  // 0 cannot be divided by, so it is refused.
  struct Case {
    int p, texW, texH;
    Vector3 scale;
    bool drawn;
    Rect rect;
  };
  // Screen 1000 x 600, 30 % wide: w = 300, h = 300 * 576 / 640 = 270.
  const Case cases[] = {
      {0, 640, 576, Vector3::one, true, Rect(700, 330, 300, 270)},
      {2, 640, 576, Vector3::one, true, Rect(100, 330, 300, 270)},
      {3, 640, 576, Vector3::one, false, {}},                             // would start left of the screen
      {1, 640, 576, Vector3(-1, -1, 1), true, Rect(700, 600, -300, -270)},  // mirrored both ways
      {0, 300, 700, Vector3::one, false, {}},                             // taller than the screen
      {0, 0, 576, Vector3::one, false, {}},                               // no texture content
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    Rect rect;
    ASSERT_EQ(KinectManager::GetDisplayImageRect(c.p, 1000, 600, 0.3f, c.texW, c.texH, c.scale, rect), c.drawn);
    if (!c.drawn) continue;
    // 0.3 has no exact float value, so the computed size may differ from 300 x 270 in the last
    // digits.
    EXPECT_NEAR(rect.x, c.rect.x, 1e-3f);
    EXPECT_NEAR(rect.y, c.rect.y, 1e-3f);
    EXPECT_NEAR(rect.width, c.rect.width, 1e-3f);
    EXPECT_NEAR(rect.height, c.rect.height, 1e-3f);
  }
}

}  // namespace
}  // namespace orvane
