// The second camera family from the command line: listed, run on the simulated room, its
// images saved; it tracks no bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "cli_run.h"

namespace orvane::clitest {
namespace {

TEST(RealSenseCommand, ListedAndRunsTheSimulatedCameraWithoutUsers) {
  const CliResult list = RunCli("sensor list");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("realsense:simulated[:SCENE.json]|playback:FILE.bag: "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("no body tracking"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  D0: Intel RealSense D435"), std::string::npos) << list.out;

  // The folder is not created here, so the run has to make it for --save-images. The process id
  // keeps test programs running at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_realsense_" + std::to_string(::getpid()));
  const CliResult r = RunCli("sensor run --device realsense:simulated --seconds 1.5 --save-images " + dir.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");  // no body frames
  const struct {
    const char* name;
    uint32_t width, height;
    int colorType;  // 0 grey, 6 RGBA
  } files[] = {{"depth.png", 640, 480, 0}, {"infrared.png", 640, 480, 0}, {"color.png", 640, 480, 6}};
  for (const auto& f : files) {
    const std::string bytes = ReadWholeFile(dir / f.name);
    // Stops the test before the fixed offsets below, up to byte 25, could be read past the end of
    // a missing or cut-off file.
    ASSERT_GT(bytes.size(), 1000u) << f.name;
    // Reads a big-endian number. The cast to uint8_t comes first because char may be signed: 640
    // is the bytes 0, 0, 2, 0x80, and a sign-extended 0x80 would set the upper bits of the result.
    const auto be32 = [&](std::size_t at) {
      return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
             (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    // In a PNG the 8-byte signature and the header chunk's length and name take 16 bytes; width,
    // height, bit depth and colour type follow at 16, 20, 24 and 25.
    EXPECT_EQ(be32(16), f.width) << f.name;
    EXPECT_EQ(be32(20), f.height) << f.name;
    EXPECT_EQ(uint8_t(bytes[25]), f.colorType) << f.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "bodyindex.png"));
  std::filesystem::remove_all(dir);
}

// What a run records plays back as a device of its own.
TEST(RealSenseCommand, RecordingGoesRound) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_realsense_bag_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto bag = dir / "room.bag";
  // Recorded without colour: played with what it has, though colour is asked for by default.
  const CliResult recorded =
      RunCli("sensor run --device realsense:simulated --seconds 0.5 --color off --record " + bag.string());
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  ASSERT_TRUE(std::filesystem::exists(bag));
  // A `.part` file still there after exit 0 would mean the recording was not brought to its final
  // name.
  EXPECT_FALSE(std::filesystem::exists(bag.string() + ".part"));
  const CliResult played = RunCli("sensor run --device realsense:playback:" + bag.string() + " --seconds 0.5 --save-images " +
                                  (dir / "img").string());
  ASSERT_EQ(played.exitCode, 0) << played.err;
  EXPECT_GT(ReadWholeFile(dir / "img" / "depth.png").size(), 1000u);
  EXPECT_FALSE(std::filesystem::exists(dir / "img" / "color.png"));
  // The folder exists and just the file is missing. That is a failure while running, exit 1, not
  // wrong usage, exit 2.
  const CliResult missing = RunCli("sensor run --device realsense:playback:" + (dir / "none.bag").string() + " --seconds 0.5");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.bag: cannot open"), std::string::npos) << missing.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::clitest
