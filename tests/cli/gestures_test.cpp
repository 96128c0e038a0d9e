// orvane gestures: recorded body-frame lines become gesture progress, completions and
// cancellations with the timings of the recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using clitest::RunCli;

// One recorded frame of body 1 standing 2 m from the sensor, right hand raised or hanging.
std::string Line(bool handRaised, uint64_t time) {
  BodyData body(kJointCount);
  body.liTrackingID = 1;
  body.bIsTracked = true;
  // Every joint first gets the same tracked position, so none is left unset; the shoulders and
  // hands are then moved to their own places.
  for (auto& j : body.joint) {
    j.trackingState = TrackingState::Tracked;
    j.kinectPos = Vector3(0.0f, 1.0f, 2.0f);
  }
  // Returns a reference, so assigning to at(...) moves the joint in the body.
  auto at = [&body](JointType j) -> Vector3& { return body.joint[static_cast<int>(j)].kinectPos; };
  at(JointType::ShoulderLeft) = {-0.2f, 1.4f, 2.0f};
  at(JointType::ShoulderRight) = {0.2f, 1.4f, 2.0f};
  at(JointType::HandLeft) = {-0.25f, 0.9f, 2.0f};
  // The shoulders are at 1.4, so a raised hand is 0.2 above them and a hanging one 0.5 below.
  at(JointType::HandRight) = handRaised ? Vector3(0.25f, 1.6f, 2.0f) : Vector3(0.25f, 0.9f, 2.0f);
  std::vector<BodyData> bodies{body};
  float t = 0;
  return GetBodyFrameAsCsv(bodies, 1, time, Vector3(1, 1, 1), t, ';');
}

// Writes recordings in which single frames can have the hand lowered, picked by their index from
// 0.
class GesturesCliTest : public clitest::DataDirTest {
 protected:
  GesturesCliTest() : DataDirTest("gestures") {}
  // Frames with the hand raised except those listed.
  std::string Write(int frames, const std::vector<int>& lowered) {
    const auto path = dir / "lines.txt";
    std::ofstream out(path);
    for (int i = 0; i < frames; ++i) {
      const bool low = std::find(lowered.begin(), lowered.end(), i) != lowered.end();
      // Times start at 1000 because a line with time 0 reads as a frame without bodies.
      out << Line(!low, 1000 * (i + 1)) << "\n";
    }
    return path.string();
  }
};

TEST_F(GesturesCliTest, RaisedHandIsCancelledWhenLoweredAndCompletesAfterOneSecond) {
  // At 8 frames per second: raised from 0, lowered at 0.5, raised again from 0.625 to 1.75.
  const std::string file = Write(15, {4});
  const auto r = RunCli("gestures " + file + " --detect RaiseLeftHand,RaiseRightHand --fps 8");
  EXPECT_EQ(r.exitCode, 0) << r;
  // The whole output is compared, so it also shows that the left hand, though asked for, reports
  // nothing, and that the first frame of a raise prints no line.
  EXPECT_EQ(r.out,
            "0.125 1 RaiseRightHand progress 0.125\n"
            "0.250 1 RaiseRightHand progress 0.250\n"
            "0.375 1 RaiseRightHand progress 0.375\n"
            "0.500 1 RaiseRightHand cancelled\n"
            "0.750 1 RaiseRightHand progress 0.125\n"
            "0.875 1 RaiseRightHand progress 0.250\n"
            "1.000 1 RaiseRightHand progress 0.375\n"
            "1.125 1 RaiseRightHand progress 0.500\n"
            "1.250 1 RaiseRightHand progress 0.625\n"
            "1.375 1 RaiseRightHand progress 0.750\n"
            "1.500 1 RaiseRightHand progress 0.875\n"
            "1.625 1 RaiseRightHand completed\n");
}

TEST_F(GesturesCliTest, Errors) {
  const std::string file = Write(2, {});
  const std::string missing = (dir / "missing.txt").string();
  // Wrong options exit with 2 and an unreadable file with 1. A rate of 1e-300 is above 0, but its
  // frame time of 1e300 s is far beyond what a float can hold.
  const struct {
    std::string args;
    int exitCode;
    std::string error;  // start of stderr
  } cases[] = {
      {file + " --detect RaiseRightHand,Cartwheel", 2, "error: --detect: unknown gesture 'Cartwheel'\n"},
      {file + " --detect ,", 2, "error: --detect: unknown gesture ','\n"},
      {file, 2, "error: --detect is required\n"},
      {file + " --detect Wave --fps -1", 2, "error: --fps"},
      {file + " --detect Wave --fps 1e-300", 2, "error: --fps"},
      {missing + " --detect Wave", 1, "error: cannot read " + missing},
  };
  for (const auto& c : cases) {
    const auto r = RunCli("gestures " + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r;
    // Only the start of stderr is compared, so an entry may stop where the rest of the message
    // does not matter.
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << c.args << "\n" << r;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
}  // namespace orvane
