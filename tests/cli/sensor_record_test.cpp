/*
 * Runs the sensor command twice, first live on a simulated visitor while recording, then on that
 * recording, and compares the last body frame of both outputs. The scene and the recording share a
 * temporary directory named after the process id, so parallel test processes do not collide. The
 * recording must exist before playback starts, and the directory may go only once playback has
 * ended.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace orvane::clitest {
namespace {

// The last body-frame line of a run's output.
nlohmann::json LastFrame(const std::string& out) {
  nlohmann::json last;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    // Objects without "users" are passed over, so another kind of line at the end of the output
    // does not replace the last body frame.
    if (j.contains("users")) last = j;
  }
  return last;
}

TEST(SensorRecording, RecordedRunPlaysBackToTheSameUser) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sensor_rec_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto scene = dir / "scene.json";
  const auto recording = dir / "run.mkv";
  std::ofstream(scene) << R"({"sensor": {"height": 1.0, "tilt": 10}, "visitors": [{"motion": "stand", "position": [0.2, 2.5]}]})";
  const CliResult live =
      RunCli("sensor run --device simulated:" + scene.string() + " --seconds 4 --frames 4 --record " + recording.string());
  ASSERT_EQ(live.exitCode, 0) << live.err;
  ASSERT_TRUE(std::filesystem::exists(recording));
  const CliResult played = RunCli("sensor run --device playback:" + recording.string() + " --seconds 4 --frames 4");
  // Both outputs are already held in memory, so the comparisons below need no files.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  const auto a = LastFrame(live.out), b = LastFrame(played.out);
  ASSERT_EQ(a["users"].size(), 1u) << live.out;
  ASSERT_EQ(b["users"].size(), 1u) << played.out;
  // Height and tilt are still being found in the first frames; the horizontal place is not.
  for (int axis : {0, 2})
    EXPECT_NEAR(b["users"][0]["joints"]["Pelvis"][axis].get<double>(),
                a["users"][0]["joints"]["Pelvis"][axis].get<double>(), 0.05)
        << "axis " << axis;
}

}  // namespace
}  // namespace orvane::clitest
