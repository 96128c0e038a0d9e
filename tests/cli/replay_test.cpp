// orvane replay: recorded body-frame lines become user events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BodyLines.h"
#include "cli_run.h"
#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using clitest::Line;
using clitest::RunCli;


class ReplayCliTest : public clitest::DataDirTest {
 protected:
  ReplayCliTest() : DataDirTest("replay") {}
  // Ends every line with CR LF, so the tests using it also cover replay's handling of the carriage
  // return, even on the line that is otherwise empty. The stream closes when the method returns,
  // so the file is complete before a command reads it.
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const auto path = dir / name;
    std::ofstream out(path);
    for (const auto& l : lines) out << l << "\r\n";
    return path.string();
  }
};

TEST_F(ReplayCliTest, PrintsUsersAddedAndRemoved) {
  const std::string file = Write("lines.txt", {
                                                  Line({1}, 1000),
                                                  Line({1, 2}, 2000),
                                                  Line({2}, 3000),
                                                  "k4b;4000;1;32;-1;-1;1;0",  // one untracked body
                                                  Line({3}, 5000),
                                                  "",  // no new line: the bodies stay
                                                  "not a body frame",  // rejected: no bodies
                                              });
  const auto r = RunCli("replay " + file + " --fps 10");
  EXPECT_EQ(r.exitCode, 0) << r;
  // A user keeps its slot while others leave: 2 stays in slot 1 after 1 has gone. Once both are
  // removed, 3 starts again at slot 0.
  EXPECT_EQ(r.out,
            "0.100 added 1 slot 0\n"
            "0.200 added 2 slot 1\n"
            "0.300 removed 1 slot 0\n"
            "0.400 removed 2 slot 1\n"
            "0.500 added 3 slot 0\n"
            "0.700 removed 3 slot 0\n");
  EXPECT_EQ(r.err, "");  // info lines of the log only with -v
  EXPECT_NE(RunCli("-v replay " + file + " --fps 10").err.find("info: "), std::string::npos);
}

TEST_F(ReplayCliTest, DefaultRateAndErrors) {
  const std::string file = Write("one.txt", {Line({7}, 1)});
  auto r = RunCli("replay " + file);
  EXPECT_EQ(r.exitCode, 0) << r;
  // Without --fps the first frame falls at 1/30 s, printed with three decimals as 0.033.
  EXPECT_EQ(r.out, "0.033 added 7 slot 0\n");

  r = RunCli("replay " + (dir / "missing.txt").string());
  EXPECT_EQ(r.exitCode, 1) << r;
  EXPECT_EQ(r.err, "error: cannot read " + (dir / "missing.txt").string() +
                       " (missing, unreadable or larger than 256 MiB)\n");
  // Rates outside 1 to 1000 frames a second are refused; far lower ones would make each frame a
  // long catch-up of fixed steps.
  for (const char* fps : {"0", "0.5", "1e-11", "nan", "inf", "1001", "fast"}) {
    r = RunCli("replay " + file + " --fps " + fps);
    EXPECT_EQ(r.exitCode, 2) << fps << "\n" << r;
    EXPECT_EQ(r.err.rfind("error: --fps", 0), 0u) << fps << "\n" << r;
    EXPECT_EQ(r.out, "") << fps;
  }
  // The lower limit itself is accepted, and puts the first line at one full second.
  EXPECT_EQ(RunCli("replay " + file + " --fps 1").out, "1.000 added 7 slot 0\n");
}

}  // namespace
}  // namespace orvane
