/*
 * Checks how a device string becomes a pair of device and tracker backends: first through
 * MakeSensorBackends, which fills a struct held by the caller, then through SelectSensorBackend,
 * which changes what GetDeviceBackend and GetTrackerBackend return. Scene descriptions reach the
 * parser as files in the temp directory, named after "simulated:". A last test covers opening a
 * recording when nothing can read it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/Log.h"
#include "platform/k4a/K4APlayback.h"
#include "platform/k4abt/K4ABackends.h"

namespace orvane::k4abt {
namespace {

// The stream is a temporary that dies at the end of its statement, so the text is flushed and the
// file closed before the path is handed out. Writing the same name again replaces the earlier
// text.
std::string WriteFile(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("orvane_k4a_" + name);
  std::ofstream(path) << text;
  return path.string();
}

// Every device string gives its devices and tracker; wrong strings and scenes are errors that
// say what is wrong.
TEST(SensorBackends, ChosenByDeviceString) {
  SensorBackends none;
  std::string error;
  ASSERT_TRUE(MakeSensorBackends("none", none, error)) << error;
  EXPECT_EQ(none.devices->GetInstalledCount(), 0u);
  EXPECT_FALSE(none.devices->Open(0));
  // An empty calibration is enough here, since "none" refuses before any tracker could use it; the
  // reason lands in the same error string.
  EXPECT_FALSE(none.trackers->CreateTracker({}, {}, error));
  EXPECT_EQ(error, "body tracking is not available");

  SensorBackends sim;
  ASSERT_TRUE(MakeSensorBackends("simulated", sim, error)) << error;
  EXPECT_EQ(sim.devices->GetInstalledCount(), 1u);
  auto device = sim.devices->Open(0);
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->GetSerialNumber().empty());
  // One device is installed, so index 0 is the only valid one and 1 is already out of range.
  EXPECT_FALSE(sim.devices->Open(1));
  k4a::Calibration calib;
  ASSERT_TRUE(device->GetCalibration(k4a::DepthMode::NfovUnbinned, k4a::ColorResolution::R1080p, calib));
  EXPECT_EQ(calib.colorCameraCalibration.resolutionWidth, 1920);
  EXPECT_TRUE(sim.trackers->CreateTracker(calib, {}, error));

  const std::string scene = WriteFile("scene.json", R"({"sensor": {"height": 1.4, "tilt": 5},
      "visitors": [{"motion": "raise-right-hand", "position": [0.5, 2.5]}]})");
  EXPECT_TRUE(MakeSensorBackends("simulated:" + scene, sim, error)) << error;

  struct Bad {
    std::string device, errorPart;
  };
  // All the files are written while this table is built, before the loop reads the first, so each
  // needs a name of its own. The error parts name the offending field by its path, with list
  // entries counted from 0, as in visitors[0].position.
  const std::vector<Bad> bad = {
      {"kinect", "unknown device \"kinect\""},
      {"none:x", "takes no argument"},
      {"simulated:/nonexistent/scene.json", "cannot read the scene file"},
      {"simulated:" + WriteFile("bad1.json", "[1, 2]"), "not a JSON object"},
      {"simulated:" + WriteFile("bad2.json", R"({"sensor": {"height": -1}})"), "sensor.height"},
      {"simulated:" + WriteFile("bad3.json", R"({"sensor": {"tilt": "steep"}})"), "sensor.tilt has the wrong type"},
      {"simulated:" + WriteFile("bad4.json", R"({"visitors": [{"position": [1]}]})"), "visitors[0].position"},
      {"simulated:" + WriteFile("bad5.json", R"({"visitors": [{"motion": "dance"}]})"), "no such file"},
      {"simulated:" + WriteFile("bad6.json", R"({"clock": "fast"})"), "clock"},
  };
  for (const Bad& b : bad) {
    SensorBackends out;
    // Cleared so that a message left by the previous case cannot satisfy the search below.
    error.clear();
    EXPECT_FALSE(MakeSensorBackends(b.device, out, error)) << b.device;
    EXPECT_NE(error.find(b.errorPart), std::string::npos) << b.device << ": " << error;
  }
}

// SelectSensorBackend installs both backends; "none" restores the state without devices.
TEST(SensorBackends, SelectInstallsDevicesAndTracker) {
  std::string error;
  ASSERT_TRUE(SelectSensorBackend("simulated", error)) << error;
  EXPECT_EQ(k4a::GetDeviceBackend().Name(), "simulated");
  EXPECT_EQ(GetTrackerBackend().Name(), "simulated");
  EXPECT_FALSE(SelectSensorBackend("bogus", error));
  EXPECT_EQ(k4a::GetDeviceBackend().Name(), "simulated") << "a failed choice changes nothing";
  // The selection outlives this test, so it ends on "none" to leave no simulated device behind for
  // later tests in the process.
  ASSERT_TRUE(SelectSensorBackend("none", error));
  EXPECT_EQ(k4a::GetDeviceBackend().GetInstalledCount(), 0u);
}

TEST(Playback, WithoutAReaderOpeningFailsClearly) {
  std::string error;
  EXPECT_FALSE(k4a::OpenPlayback("/tmp/some.mkv", error));
  EXPECT_EQ(error, "recording playback is not available: /tmp/some.mkv");
}

}  // namespace
}  // namespace orvane::k4abt
