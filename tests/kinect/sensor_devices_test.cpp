// The device-string table: every family's strings, what each makes, and the strings it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kinect/net/NetClientInterface.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/sensors/SensorDevices.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/realsense/RealSenseInterface.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

using testing::MakeBody;
using testing::TrackingScene;

// A lines file of one frame per body id.
std::string WriteLines(const std::filesystem::path& path, const std::vector<uint64_t>& ids) {
  std::ofstream out(path);
  // Times start at 1000 and rise by 1000 a line, so ids {1, 2} are written at 1000 and 2000. An
  // empty list writes no line but still leaves an empty file, which the refusal test below relies
  // on.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    float time = 0.0f;
    out << KinectInterop::GetBodyFrameAsCsv({MakeBody(ids[k], Vector3(0, 1, 2))}, 1, 1000 * (k + 1), Vector3::one,
                                            time, ';')
        << "\n";
  }
  return path.string();
}

TEST(SensorDevicesTest, EveryFamilysStringsMakeTheirSensor) {
  TrackingScene scene;
  const std::string lines = WriteLines(scene.dataDir / "lines.txt", {1});
  struct Case {
    std::string device;
    bool pollInThread;
    bool (*is)(DepthSensorBase*);
  };
  const Case cases[] = {
      {"dummy", false, [](DepthSensorBase* s) { return dynamic_cast<DummyK4AInterface*>(s) != nullptr; }},
      {"simulated", true, [](DepthSensorBase* s) { return dynamic_cast<Kinect4AzureInterface*>(s) != nullptr; }},
      {"none", true, [](DepthSensorBase* s) { return dynamic_cast<Kinect4AzureInterface*>(s) != nullptr; }},
      {"realsense:simulated", true, [](DepthSensorBase* s) { return dynamic_cast<RealSenseInterface*>(s) != nullptr; }},
      {"scripted:" + lines, false, [](DepthSensorBase* s) { return dynamic_cast<ScriptedBodyInterface*>(s) != nullptr; }},
      {"net:127.0.0.1", false, [](DepthSensorBase* s) { return dynamic_cast<NetClientInterface*>(s) != nullptr; }},
  };
  for (const Case& c : cases) {
    SceneObject* controller = scene.engine.CreateObject("Controller");
    // The object is inactive before the sensor goes on, so the component is added without waking
    // up. A new object for each row keeps the GetComponent check below from finding an earlier
    // row's sensor.
    controller->SetActive(false);
    const AddedSensorDevice added = AddSensorDevice(*controller, c.device);
    ASSERT_NE(added.sensor, nullptr) << c.device << ": " << added.error.message;
    EXPECT_TRUE(c.is(added.sensor)) << c.device;
    EXPECT_EQ(added.pollInThread, c.pollInThread) << c.device;
    EXPECT_EQ(controller->GetComponent<DepthSensorBase>(), added.sensor) << c.device;
  }
  ReleaseSensorDevices();

  std::set<std::string> names;
  for (const SensorDeviceKind& kind : SensorDeviceKinds()) {
    EXPECT_TRUE(names.insert(kind.name).second) << "listed twice: " << kind.name;
    // Searching backwards from position 0 can match at the start alone, so this asks that the
    // usage text begins with the kind's name.
    EXPECT_EQ(kind.usage.rfind(kind.name, 0), 0u) << kind.usage;
  }
}

TEST(SensorDevicesTest, NetStringsGiveTheServer) {
  TrackingScene scene;
  struct Case {
    std::string device, host;
    int port;
  };
  // Without a port the base port is 11000. An IPv6 address needs brackets to carry a port, since
  // its own colons would be ambiguous; the bare ::1 is taken whole as the host, not as a host
  // followed by port 1.
  const Case cases[] = {
      {"net:127.0.0.1", "127.0.0.1", 11000},
      {"net:127.0.0.1:12000", "127.0.0.1", 12000},
      {"net:[::1]:12000", "::1", 12000},
      {"net:[::1]", "::1", 11000},
      {"net:::1", "::1", 11000},
  };
  for (const Case& c : cases) {
    const AddedSensorDevice added = AddSensorDevice(*scene.root, c.device);
    auto* sensor = dynamic_cast<NetClientInterface*>(added.sensor);
    ASSERT_NE(sensor, nullptr) << c.device << ": " << added.error.message;
    EXPECT_EQ(sensor->serverHost, c.host) << c.device;
    EXPECT_EQ(sensor->serverBasePort, c.port) << c.device;
    EXPECT_FALSE(sensor->autoServerDiscovery) << c.device;
  }
}

TEST(SensorDevicesTest, RefusedStringsSayWhetherTheStringOrItsInputIsWrong) {
  TrackingScene scene;
  WriteLines(scene.dataDir / "empty.txt", {});
  struct Case {
    std::string device;
    // True when the string itself cannot be used; false when it is well formed but the file it
    // names is missing or has nothing to play.
    bool badString;
    std::string says;
  };
  // The port must be a whole number in range: 0, 12x and an absent number after the colon are
  // refused. So is 65530, although it fits 16 bits, so the highest base port accepted lies below
  // the usual 65535.
  const Case cases[] = {
      {"nosuch", true, "unknown device \"nosuch\" (known: "},
      {"", true, "unknown device"},
      {"dummy:x", true, "takes no argument"},
      {"none:x", true, "takes no argument"},
      {"realsense:nosuch", true, "unknown backend \"nosuch\" (known: simulated[:SCENE.json], playback:FILE.bag)"},
      {"realsense:simulated:" + (scene.dataDir / "missing.json").string(), false, "missing.json"},
      {"scripted", true, "needs a lines file"},
      {"scripted:" + (scene.dataDir / "missing.txt").string(), false, "cannot read"},
      {"scripted:" + (scene.dataDir / "empty.txt").string(), false, "no body-frame lines"},
      {"net:", true, "needs a server"},
      {"net:host:", true, "needs a server"},
      {"net:host:0", true, "needs a server"},
      {"net:host:65530", true, "needs a server"},
      {"net:host:12x", true, "needs a server"},
      {"net:[::1", true, "needs a server"},
      {"net:[::1]12000", true, "needs a server"},
  };
  for (const Case& c : cases) {
    const AddedSensorDevice added = AddSensorDevice(*scene.root, c.device);
    EXPECT_EQ(added.sensor, nullptr) << c.device;
    EXPECT_EQ(added.error.badString, c.badString) << c.device;
    EXPECT_NE(added.error.message.find(c.says), std::string::npos) << c.device << ": " << added.error.message;
  }
  // A refusal leaves no component behind, even when the fault was found in the file and not in the
  // string.
  EXPECT_EQ(scene.root->GetComponent<DepthSensorBase>(), nullptr);
  ReleaseSensorDevices();
}

// The scripted source hands the manager one line per frame tick, the file looped, each frame a
// new time.
TEST(SensorDevicesTest, ScriptedLinesPlayInALoop) {
  TrackingScene scene;
  const std::string lines = WriteLines(scene.dataDir / "lines.txt", {1, 2});
  const AddedSensorDevice added = AddSensorDevice(*scene.root, "scripted:" + lines);
  ASSERT_NE(added.sensor, nullptr) << added.error.message;
  // Polling follows what the device asks for. For a scripted device that is the frame tick, so the
  // frames come in step with the loop below.
  scene.AddManager()->pollFramesInThread = added.pollInThread;
  scene.Start();
  ASSERT_TRUE(scene.manager->IsInitialized());
  std::vector<uint64_t> ids;
  uint64_t lastTime = 0;
  // Eight ticks are allowed for five frames, so up to three may bring nothing new, and a source
  // that stops cannot hang the test.
  for (int k = 0; k < 8 && ids.size() < 5; ++k) {
    scene.Step(0.1);
    const KinectInterop::SensorData* sd = scene.manager->GetSensorData(0);
    ASSERT_NE(sd, nullptr);
    if (sd->lastBodyFrameTime == lastTime) continue;
    // The file's own times are 1000 and 2000, so replaying them unchanged would step back at the
    // wrap from the second line to the first. The source has to give later times on every pass.
    EXPECT_GT(sd->lastBodyFrameTime, lastTime);
    lastTime = sd->lastBodyFrameTime;
    ASSERT_EQ(sd->trackedBodiesCount, 1u);
    ids.push_back(sd->alTrackedBodies[0].liTrackingID);
  }
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 1, 2, 1}));
}

}  // namespace
}  // namespace orvane
