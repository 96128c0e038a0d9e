// orvane-booth's --device: the device strings of `orvane sensor run`, with its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppServerTest.h"
#include "BoothProcess.h"
#include "engine/Files.h"

namespace orvane {
namespace {

// No server: the fixture for its data folder and the GL driver's leak note.
class BoothDeviceTest : public boothtest::AppServerTest {
 protected:
  BoothDeviceTest() : AppServerTest("booth-device") {}
};

TEST_F(BoothDeviceTest, TakesEveryDeviceStringOfTheSensorCommandWithItsErrors) {
  ASSERT_FALSE(boothtest::BoothBinary().empty()) << "ORVANE_BOOTH is not set";
  const std::string script = (dir / "script.jsonl").string();
  ASSERT_TRUE(Files::WriteAllText(script, boothtest::ScriptLines({{{"quit", true}}})));
  struct Case {
    std::string device;
    int exitCode;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"dummy", 0, {}},  // not a depth-camera backend
      {"bogus", 2, {"--device: unknown device \"bogus\"", "scripted:LINES_FILE", "net:HOST[:PORT]"}},
      {"dummy:x", 2, {"takes no argument"}},
      {"scripted:" + (dir / "missing.lines").string(), 1, {"cannot read"}},  // the string is right, its file is not
  };
  for (const Case& c : cases) {
    const auto run = boothtest::RunBooth({"--headless", "--device", c.device, "--script", script, "--size", "270x480",
                                          "--data", (dir / "data").string()},
                                         dir, {}, 30);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.device << "\n" << run.log;
    for (const std::string& text : c.logged) EXPECT_NE(run.log.find(text), std::string::npos) << c.device << ": " << run.log;
    if (c.exitCode == 0) {
      EXPECT_FALSE(run.Named("screen").empty()) << c.device << ": the booth ran";
    }
  }
}

}  // namespace
}  // namespace orvane
