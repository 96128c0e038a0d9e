// The program as a whole: subcommand list, help, exit codes and the error style shared by all
// commands.
#include <gtest/gtest.h>

#include <string>

#include "cli_run.h"

namespace orvane {
namespace {

using clitest::RunCli;

TEST(ProgramCli, ListHelpAndVersion) {
  // No arguments at all asks for the list and exits 0, unlike `calib` without its subcommand,
  // which the next test expects to exit 2.
  auto r = RunCli("");
  EXPECT_EQ(r.exitCode, 0) << r;
  for (const char* name : {"bodytext", "calib", "gestures", "movie", "replay"}) {
    // Matches a list entry, not a mention: the name has to start a line after a two-space indent
    // and be followed by two more spaces.
    EXPECT_NE(r.out.find("\n  " + std::string(name) + "  "), std::string::npos) << name << "\n" << r;
  }
  r = RunCli("--help");
  EXPECT_EQ(r.exitCode, 0) << r;
  for (const char* text : {"-q,--quiet", "-v,--verbose", "ORVANE_DATA_DIR", "XDG_DATA_HOME", "HOME",
                           "ORVANE_RESOURCES_DIR", "Exit status: 0 success, 1 failure, 2 wrong usage."}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r;
  }
  r = RunCli("--version");
  EXPECT_EQ(r.exitCode, 0);
  // With start 0, rfind can match at the very beginning or not at all, so this is a prefix test
  // that leaves the version number open.
  EXPECT_EQ(r.out.rfind("orvane ", 0), 0u) << r;
}

TEST(ProgramCli, WrongUsageExitsTwoWithOneErrorStyle) {
  // For --ratio, 2 and 0.05 lie on either side of the range; nan compares false with both bounds,
  // so a plain test for too small or too large would let it through.
  const struct {
    const char* args;
    const char* error;  // first line of stderr
  } cases[] = {
      {"frobnicate", "error: The following argument was not expected: frobnicate"},
      {"--frobnicate", "error: The following argument was not expected: --frobnicate"},
      {"calib", "error: A subcommand is required"},
      {"calib project 1 2", "error: Z is required"},
      {"calib project 1 2 three", "error: Could not convert: Z = three"},
      {"calib project --camera side 1 2 3", "error: --camera: must be one of depth, color, not side"},
      {"movie thin a.bytes b.bytes --ratio 2", "error: --ratio: must be a number from 0.1 to 1, not 2"},
      {"movie thin a.bytes b.bytes --ratio 0.05", "error: --ratio: must be a number from 0.1 to 1, not 0.05"},
      {"movie thin a.bytes b.bytes --ratio nan", "error: --ratio: must be a number from 0.1 to 1, not nan"},
      {"movie make dir c.bytes --camera-mode 99", "error: --camera-mode: must be a whole number from 0 to 6, not 99"},
      {"-q -v calib project 1 2 3", "error: -q and -v exclude each other"},
      {"replay", "error: LINES_FILE is required"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r;
    EXPECT_EQ(r.out, "") << c.args;
    // Only the prefix is compared; substr shortens itself when stderr is shorter, so that shows as
    // a mismatch.
    EXPECT_EQ(r.err.substr(0, std::string(c.error).size()), c.error) << c.args << "\n" << r;
    EXPECT_NE(r.err.find("\nRun with --help for more information.\n"), std::string::npos) << c.args << "\n" << r;
  }
}

}  // namespace
}  // namespace orvane
