/*
 * Runs the built program on simulated, scripted and shipped sample input and checks its exit
 * codes, the JSON lines it prints and the images it saves. Where a test needs input, it writes a
 * scene or body-frame lines to a temporary folder named by the process id and passes the path in
 * the device string. Lines turns stdout into one JSON value per line, and a recorded lines file is
 * also fed to the gestures and avatar commands. The tests share no folder, but the program must be
 * named by ORVANE_CLI and the sample found through ORVANE_SOURCE_DIR. Files have to be read before
 * their folder is removed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BodyLines.h"
#include "cli_run.h"

namespace orvane::clitest {
namespace {

// Blank lines are skipped; a line that is not JSON makes parse throw, so stray text on stdout
// fails the calling test.
std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(SensorCommand, ListsTheBackends) {
  const CliResult r = RunCli("sensor list");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("none:"), std::string::npos);
  EXPECT_NE(r.out.find("simulated[:SCENE.json]:"), std::string::npos);
  EXPECT_NE(r.out.find("  D0: "), std::string::npos);
}

TEST(SensorCommand, SimulatedVisitorIsTrackedOnTheFoundFloorAndRaisesTheRightHand) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sensor_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto scene = dir / "scene.json";
  std::ofstream(scene) << R"({"sensor": {"height": 1.2, "tilt": 8, "noiseMm": 1},
    "visitors": [{"motion": "raise-right-hand", "position": [0, 2.5]}]})";
  const auto lines = dir / "visitor.lines";
  // --detect puts gesture lines among the frames on stdout, while --lines writes the body frames
  // to a file that the gestures and avatar commands read below.
  const CliResult r = RunCli("sensor run --device simulated:" + scene.string() +
                             " --seconds 8 --detect RaiseRightHand --lines " + lines.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The body-frame lines of the run drive the other commands: the gesture is found again, and
  // the garment's arm follows the joint rotations.
  // A line per frame of 1/30 s: replayed at 30 per second, the gesture takes as long as it did.
  const CliResult replayed = RunCli("gestures " + lines.string() + " --detect RaiseRightHand --fps 30");
  EXPECT_EQ(replayed.exitCode, 0) << replayed;
  EXPECT_NE(replayed.out.find("RaiseRightHand completed"), std::string::npos) << replayed.out.substr(0, 1000);
  const CliResult avatar = RunCli("avatar " + lines.string() + " --model Clothing/0000");
  EXPECT_EQ(avatar.exitCode, 0) << avatar.err;
  // Collects the distinct values of the bone as text. An arm that never moves leaves a single
  // entry however many frames there are, so more than five shows that it follows the joints.
  std::set<std::string> upperArm;
  for (const auto& frame : Lines(avatar.out))
    if (frame.contains("bones") && frame["bones"].contains("RightUpperArm"))
      upperArm.insert(frame["bones"]["RightUpperArm"].dump());
  EXPECT_GT(upperArm.size(), 5u) << avatar.out.substr(0, 1000);
  // The later checks need just the captured stdout, so the folder can go now.
  std::filesystem::remove_all(dir);
  const auto frames = Lines(r.out);
  ASSERT_FALSE(frames.empty());
  nlohmann::json last;
  bool raised = false;
  for (const auto& l : frames) {
    // Gesture lines carry no users, so they are kept out of `last`, which has to end up as the
    // final body frame.
    if (l.contains("gesture")) {
      raised |= l["gesture"] == "RaiseRightHand";
    } else {
      last = l;
    }
  }
  EXPECT_TRUE(raised) << r.out.substr(0, 2000);
  // Floor found: the sensor's height, and the depth camera's tilt (the device's plus its own 6 degrees).
  EXPECT_NEAR(last["sensorHeight"].get<double>(), 1.2, 0.02);
  // The scene tilts the device by 8 degrees, so 14 is expected and 13 to 15 accepted.
  EXPECT_NEAR(last["sensorTilt"].get<double>(), 8.0 + 6.0, 1.0);
  ASSERT_EQ(last["users"].size(), 1u);
  const auto& user = last["users"][0];
  EXPECT_EQ(user["slot"], 0);
  // Index 0 is sideways and 2 the distance, matching the scene's position [0, 2.5].
  const auto pelvis = user["joints"]["Pelvis"];
  EXPECT_NEAR(pelvis[0].get<double>(), 0.0, 0.05);
  EXPECT_NEAR(pelvis[2].get<double>(), 2.5, 0.05);
  // The lower foot is taken, so one lifted foot does not matter; heights from -0.01 to 0.11 m
  // pass.
  const double footY = std::min(user["joints"]["FootLeft"][1].get<double>(), user["joints"]["FootRight"][1].get<double>());
  EXPECT_NEAR(footY, 0.05, 0.06);  // feet on the floor at y = 0 (the joint sits above the sole)
}

// The sample the README's examples use (made by tools/make-sample-lines) replays as its
// generator's visitor: one user from the first frames on, swiping left and raising the right hand.
TEST(SensorCommand, TheShippedSampleLinesReplayAsTheSimulatedVisitor) {
  const char* source = std::getenv("ORVANE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string sample = (std::filesystem::path(source) / "docs/examples/visitor.lines").string();
  const CliResult replay = RunCli("replay " + sample + " --fps 30");
  ASSERT_EQ(replay.exitCode, 0) << replay;
  EXPECT_NE(replay.out.find("added 1 slot 0"), std::string::npos) << replay.out;
  // Together with the line above: the visitor gets slot 0 and is not lost at any point of the
  // replay.
  EXPECT_EQ(replay.out.find("removed"), std::string::npos) << replay.out;
  const CliResult gestures = RunCli("gestures " + sample + " --detect SwipeLeft,RaiseRightHand --fps 30");
  EXPECT_NE(gestures.out.find("SwipeLeft completed"), std::string::npos) << gestures.out.substr(0, 1000);
  EXPECT_NE(gestures.out.find("RaiseRightHand completed"), std::string::npos) << gestures.out.substr(0, 1000);
}

TEST(SensorCommand, SavesTheLastFramesImagesAsPng) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sensor_png_" + std::to_string(::getpid()));
  const CliResult r = RunCli("sensor run --device simulated --seconds 1.5 --save-images " + dir.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const struct {
    const char* name;
    uint32_t width, height;
    int depth, colorType;
  } files[] = {{"depth.png", 640, 576, 16, 0}, {"infrared.png", 640, 576, 16, 0}, {"bodyindex.png", 640, 576, 8, 0},
               {"color.png", 1920, 1080, 8, 6}};
  for (const auto& f : files) {
    const std::string bytes = ReadWholeFile(dir / f.name);
    // 33 bytes are the signature (8) and the whole header chunk (4 length, 4 name, 13 data, 4
    // checksum), so the offsets below are in range.
    ASSERT_GT(bytes.size(), 33u) << f.name;
    // Byte 0 of the signature is not a letter, so the comparison starts at 1.
    EXPECT_EQ(bytes.substr(1, 3), "PNG") << f.name;
    const auto be32 = [&](std::size_t at) {
      return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
             (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), f.width) << f.name;
    EXPECT_EQ(be32(20), f.height) << f.name;
    EXPECT_EQ(uint8_t(bytes[24]), f.depth) << f.name;
    EXPECT_EQ(uint8_t(bytes[25]), f.colorType) << f.name;
  }
  std::filesystem::remove_all(dir);
}

// Any family's device string runs: the bodies of a lines file become users, one line a frame.
TEST(SensorCommand, RunsAScriptedDevice) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sensor_lines_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "lines.txt";
  {
    std::ofstream out(path);
    // Three frames of one body with tracking id 7, at times 1000, 1001 and 1002; the id has to
    // come out unchanged as the user's id.
    for (int k = 0; k < 3; ++k) out << Line({7}, 1000 + k) << "\n";
  }
  const CliResult r = RunCli("sensor run --device scripted:" + path.string() + " --seconds 5 --frames 3");
  const CliResult record = RunCli("sensor run --device scripted:" + path.string() + " --record " + (dir / "x.mkv").string());
  // Both runs read the lines file, so the folder goes after them, yet before the first ASSERT,
  // which could leave the test early.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  ASSERT_EQ(lines.back()["users"].size(), 1u) << r.out;
  EXPECT_EQ(lines.back()["users"][0]["id"], 7) << r.out;
  EXPECT_EQ(record.exitCode, 2) << record.err;  // only the depth camera records
}

TEST(SensorCommand, RefusesAnUnknownDevice) {
  const CliResult r = RunCli("sensor run --device nosuch --seconds 1");
  // An unknown device name counts as wrong usage, exit 2, not as a device that failed to open.
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace orvane::clitest
