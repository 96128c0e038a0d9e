// orvane calib project|unproject|depth-to-color, run as a program.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace orvane {
namespace {

using clitest::CliResult;

// Runs the calib commands and reads the numbers they print. One test sends pixels with a depth in
// millimetres to a 3D point and back, for both cameras; the other compares with fixed pixels and
// covers points that have no answer.
clitest::CliResult Calib(const std::string& args) { return clitest::RunCli("calib " + args); }

// Stops at the first text that is not a number, so "invalid" gives an empty vector and the size
// checks fail.
std::vector<double> Numbers(const std::string& s) {
  std::istringstream in(s);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

TEST(CalibCli, UnprojectAndProjectAreInverse) {
  const struct {
    const char* camera;
    double u, v, mm;
  } cases[] = {{"depth", 10, 20, 800}, {"depth", 600, 550, 3000}, {"color", 1900, 1000, 1500}, {"color", 5, 7, 2500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    const std::string pixel = std::to_string(c.u) + " " + std::to_string(c.v) + " " + std::to_string(c.mm);
    const CliResult un = Calib(std::string("unproject --camera ") + c.camera + " " + pixel);
    ASSERT_EQ(un.exitCode, 0);
    const auto p = Numbers(un.out);
    ASSERT_EQ(p.size(), 3u) << un.out;
    EXPECT_DOUBLE_EQ(p[2], c.mm);
    // The trailing newline has to go: inside the shell command it would cut off the redirections
    // that follow the arguments.
    const CliResult pr = Calib(std::string("project --camera ") + c.camera + " " + un.out.substr(0, un.out.size() - 1));
    const auto uv = Numbers(pr.out);
    ASSERT_EQ(uv.size(), 2u) << pr.out;
    EXPECT_NEAR(uv[0], c.u, 0.01);
    EXPECT_NEAR(uv[1], c.v, 0.01);
  }
}

TEST(CalibCli, DepthToColorAndInvalidPoints) {
  // Expected pixels worked out separately from the lens model in double precision. The depth
  // centre at 2 m lies below the colour centre (baseline and tilt of the colour camera).
  const struct {
    const char* args;
    double u, v;
  } points[] = {{"depth-to-color 319.39 339.01 2000", 939.0859, 625.1518},
                {"depth-to-color 0 0 1000", 110.0949, -235.2041},
                {"project 100 -50 1000", 369.6827, 313.8555},
                {"project --camera color -100 -50 1000", 863.2352, 508.6571}};
  // A pixel outside the image is still printed: depth pixel 0 0 at 1 m lands at v = -235.2.
  for (const auto& p : points) {
    const auto uv = Numbers(Calib(p.args).out);
    ASSERT_EQ(uv.size(), 2u) << p.args;
    EXPECT_NEAR(uv[0], p.u, 0.01) << p.args;
    EXPECT_NEAR(uv[1], p.v, 0.01) << p.args;
  }
  // A depth of zero or less is an answer, not an error: the command prints "invalid" and exits
  // with 0. Exit 2 is kept for malformed arguments.
  for (const char* args : {"project 0 0 0", "project --camera color 0.1 0.2 -1", "unproject 320 288 0",
                           "depth-to-color 320 288 0"}) {
    const CliResult r = Calib(args);
    EXPECT_EQ(r.exitCode, 0) << args;
    EXPECT_EQ(r.out, "invalid\n") << args;
  }
  EXPECT_EQ(Calib("project --camera side 1 2 3").exitCode, 2);
  EXPECT_EQ(Calib("unproject 1 2").exitCode, 2);
}

}  // namespace
}  // namespace orvane
