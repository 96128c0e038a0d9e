#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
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
  const CliResult played = RunCli("sensor run --device playback:" + recording.string() +
                                  " --seconds 4 --frames 4 --save-images " + (dir / "played").string());
  // The simulated device's colour camera is on: the recording has colour, and so has its playback.
  const std::string colorPng = ReadWholeFile(dir / "played" / "color.png");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  ASSERT_GT(colorPng.size(), 24u);
  EXPECT_EQ(colorPng.substr(16, 4), std::string("\0\0\x07\x80", 4)) << "1920 pixels wide";
  const auto a = LastFrame(live.out), b = LastFrame(played.out);
  ASSERT_EQ(a["users"].size(), 1u) << live.out;
  ASSERT_EQ(b["users"].size(), 1u) << played.out;
  // Height and tilt are still being found in the first frames; the horizontal place is not.
  for (int axis : {0, 2})
    EXPECT_NEAR(b["users"][0]["joints"]["Pelvis"][axis].get<double>(),
                a["users"][0]["joints"]["Pelvis"][axis].get<double>(), 0.05)
        << "axis " << axis;
}

// Ctrl-C ends a recording run cleanly: the file is finished and plays back, and the playback
// ends with the recording, not after the --seconds asked for.
TEST(SensorRecording, InterruptedRecordingIsFinishedAndItsPlaybackStopsAtItsEnd) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sensor_int_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto recording = dir / "interrupted.mkv";
  const auto scene = dir / "scene.json";
  std::ofstream(scene) << R"({"visitors": [{"motion": "stand", "position": [0, 2.2]}]})";
  const char* cli = std::getenv("ORVANE_CLI");
  ASSERT_NE(cli, nullptr);
  // One SIGTERM (handled as SIGINT is; a shell's background job ignores SIGINT) to the program
  // alone, a second after it tracks the visitor however busy the machine is; at the latest after
  // 60 s.
  const auto live = dir / "live.jsonl";
  const std::string command = "'" + std::string(cli) + "' sensor run --device simulated:" + scene.string() +
                              " --seconds 120 --record '" + recording.string() + "' >'" + live.string() +
                              "' 2>/dev/null & pid=$!; for i in $(seq 600); do grep -q '\"users\":\\[{' '" +
                              live.string() + "' && break; sleep 0.1; done; sleep 1; kill -TERM $pid; wait $pid";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto start = std::chrono::steady_clock::now();
  const CliResult played = RunCli("sensor run --device playback:" + recording.string() + " --seconds 120");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove_all(dir);
  ASSERT_EQ(played.exitCode, 0) << played;
  EXPECT_EQ(played.err.find("incomplete"), std::string::npos) << played.err;
  EXPECT_EQ(LastFrame(played.out)["users"].size(), 1u) << played.out.substr(0, 2000);
  EXPECT_LT(seconds, 60.0);  // a recording of about 4 s
}

TEST(SensorRecording, OutputsThatCannotBeWrittenAndFilesThatAreNotRecordingsAreErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sensor_bad_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "notes.mkv") << "not a recording\n";
  struct Case {
    std::string args, named;
    int exitCode;
    std::string says;
  };
  const std::string folder = dir.string(), missing = (dir / "none" / "take.mkv").string();
  const Case cases[] = {
      {"--device simulated --record " + folder, folder, 2, "is a folder"},
      {"--device simulated --record " + missing, missing, 2, "does not exist"},
      {"--device simulated --lines " + folder, folder, 2, "is a folder"},
      {"--device simulated --detect Jumps", "Jumps", 2, "unknown gesture"},
      {"--device playback:" + (dir / "notes.mkv").string(), "notes.mkv", 1, "not a recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = RunCli("sensor run --seconds 5 " + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SDK"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::clitest
