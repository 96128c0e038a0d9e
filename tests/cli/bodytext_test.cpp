// orvane bodytext read|write, run as a program.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace orvane {
namespace {

using clitest::CliResult;
using nlohmann::json;

// Feeds text to bodytext read and write on standard input and checks both directions: delimited
// body lines to JSON and JSON back to lines. This wrapper puts the input into the options of the
// shared runner. The round trip passes the output of write straight to read, so the two must agree
// on field order and delimiter. Bad input and bad options are told apart by exit code.
clitest::CliResult RunCli(const std::string& args, const std::string& input) {
  return clitest::RunCli(args, {.input = input});
}

// getline drops the newline but would keep a carriage return, and a final newline adds no empty
// entry.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(BodyTextCli, ReadPrintsOneObjectPerLine) {
  // The fields are tag, time, body count, joint count, three scale factors, then a tracked flag
  // for each body. The second line has time 0 and reads as a frame without bodies although its
  // count says 1; its CRLF ending is accepted.
  const CliResult r = RunCli("bodytext read", "k4b;5000000;1;32;-1;-1;1;0\nk4b;0;1;32;-1;-1;1;0\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"count":1,"time":5000000,"bodies":[{"tracked":false,"id":0}]})");
  EXPECT_EQ(json::parse(lines[1]), json::parse(R"({"count":0,"time":0,"bodies":[]})"));
}

TEST(BodyTextCli, WriteThenReadRoundTrips) {
  // The tracked body gives only two joints. The line still has room for 32, and the rest read back
  // with state 0.
  const json frame = {
      {"time", 123456789},
      {"scale", {-1, -1, 1}},
      {"bodies",
       {{{"tracked", false}, {"id", 0}},
        {{"tracked", true},
         {"id", 42},
         {"joints",
          {{{"state", 2}, {"kinectPos", {0.5, 0.25, 2.0}}, {"normalEuler", {10, 20, 30}}},
           {{"state", 1}, {"kinectPos", {-0.125, 0.75, 3.5}}, {"normalEuler", {0, 90, 0}}}}}}}}};
  const CliResult w = RunCli("bodytext write", frame.dump() + "\n");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  const auto lines = Lines(w.out);
  ASSERT_EQ(lines.size(), 1u);
  // An untracked body takes up just its 0 flag. A tracked one has 1, its id, then state, position
  // and angles for each joint, with three decimals.
  EXPECT_EQ(lines[0].rfind("k4b;123456789;2;32;-1;-1;1;0;1;42;2;0.500;0.250;2.000;10.000;20.000;30.000;1;-0.125;", 0), 0u)
      << lines[0];

  for (const std::string& flags : {std::string(), std::string(" --ignore-z")}) {
    const CliResult r = RunCli("bodytext read" + flags, w.out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json out = json::parse(Lines(r.out).at(0));
    EXPECT_EQ(out["count"], 2);
    EXPECT_EQ(out["time"], 123456789);
    ASSERT_EQ(out["bodies"].size(), 2u);
    EXPECT_EQ(out["bodies"][0], json::parse(R"({"tracked":false,"id":0})"));
    const json& body = out["bodies"][1];
    EXPECT_EQ(body["id"], 42);
    ASSERT_EQ(body["joints"].size(), 32u);
    const json& j1 = body["joints"][1];
    EXPECT_EQ(j1["state"], 1);
    // These values are exact in binary and in three decimals, so they can be compared for
    // equality; the angle below gets a tolerance.
    EXPECT_EQ(j1["kinectPos"], json({-0.125, 0.75, 3.5}));
    // Scale -1, -1 negates x and y; with --ignore-z the joint takes the pelvis depth.
    EXPECT_EQ(j1["position"], json({0.125, -0.75, flags.empty() ? 3.5 : 2.0}));
    EXPECT_NEAR(j1["normalEuler"][1].get<double>(), 90.0, 0.01);
    EXPECT_EQ(body["joints"][31]["state"], 0);
  }
}

TEST(BodyTextCli, TabDelimiter) {
  // The shell passes a backslash and a t, and the program turns the two into one tab. Leaving out
  // scale writes 1, 1, 1.
  const CliResult w = RunCli("bodytext write --delim '\\t'", R"({"time":7,"bodies":[{"tracked":false}]})" "\n");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  EXPECT_EQ(w.out, "k4b\t7\t1\t32\t1\t1\t1\t0\n");
  const CliResult r = RunCli("bodytext read --delim '\\t'", w.out);
  EXPECT_EQ(json::parse(Lines(r.out).at(0))["count"], 1);
}

TEST(BodyTextCli, WriteReportsBadInputAndGoesOn) {
  const std::string input =
      "not json\n"
      R"({"time":1,"bodies":[{"tracked":true,"id":1,"joints":[{"state":9}]}]})" "\n"
      R"({"time":2,"scale":[1,2],"bodies":[]})" "\n"
      R"({"time":3,"bodies":[]})" "\n"
      // No time, or time 0, would give a line the reader rejects.
      R"({"bodies":[{"tracked":false}]})" "\n"
      R"({"time":0,"bodies":[{"tracked":false}]})" "\n"
      R"({"time":-4,"bodies":[]})" "\n";
  // Of the seven lines only the fourth can be written. The others are reported by number without
  // ending the run, but the exit code is still 1.
  const CliResult r = RunCli("bodytext write", input);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "k4b;3;0;32;1;1;1\n");
  EXPECT_NE(r.err.find("line 1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 2: state must be an integer from 0 to 3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: scale must be an array of 3 numbers"), std::string::npos) << r.err;
  for (const char* line : {"line 5: ", "line 6: ", "line 7: "}) {
    EXPECT_NE(r.err.find(std::string(line) + "time must be an unsigned integer above 0"), std::string::npos)
        << r.err;
  }

  EXPECT_NE(r.err.find("error: line 3: scale"), std::string::npos) << r.err;

  const auto usage = RunCli("bodytext write --delim ';,'", "{}\n");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.err.rfind("error: --delim: the delimiter must be one character\n", 0), 0u) << usage.err;
}

}  // namespace
}  // namespace orvane
