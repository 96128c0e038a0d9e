// orvane avatar: a built-in garment driven by replayed body lines; its arms and legs point where
// the user's do, it is scaled to the user, and wrong invocations are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StandingBody.h"
#include "cli_run.h"
#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"
#include "math/Quaternion.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using clitest::RunCli;
using nlohmann::json;

// A user 2 m from the sensor with the standard skeleton's proportions, the torso 10 % taller;
// the given joints turned, every other rotation the identity.
std::string Line(uint64_t time, const std::vector<std::pair<JointType, Quaternion>>& turned) {
  // 0.572 is 1.1 times 0.52, which is where the 1.1 expected in scale[1] comes from.
  BodyData body = clitest::StandingBody(42, {0.0f, 0.0f, 2.0f}, 0.572f);
  // Only the rotation changes. The joint positions stay those of the T-pose, so a bone that moves
  // in the output was moved by its rotation.
  for (const auto& [joint, q] : turned) body.joint[static_cast<int>(joint)].normalRotation = q;
  float now = 0;
  return GetBodyFrameAsCsv({body}, 1, time, Vector3(1, 1, 1), now, ';');
}

// Turns recorded lines into a file in the test's folder and the command's output back into JSON,
// one object per printed frame.
class AvatarCliTest : public clitest::DataDirTest {
 protected:
  AvatarCliTest() : DataDirTest("avatar") {}
  // The stream closes on return, so the file is complete before a command reads it. The path goes
  // into the shell command as it is, without quotes.
  std::string Write(const std::vector<std::string>& lines) {
    const auto path = dir / "lines.txt";
    std::ofstream out(path);
    for (const auto& l : lines) out << l << "\n";
    return path.string();
  }
  // A failing exit code is recorded but does not stop the test, and no output gives an empty
  // vector. Callers therefore assert the size before they index.
  std::vector<json> Frames(const std::string& args) {
    const auto r = RunCli("avatar " + args);
    EXPECT_EQ(r.exitCode, 0) << r;
    std::vector<json> frames;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) frames.push_back(json::parse(line));
    return frames;
  }
};

Vector3 V(const json& a) { return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}; }
// Normalizing drops the bone's length, so only the way it points is compared, whatever the
// garment's size or place.
Vector3 Direction(const json& frame, const char* from, const char* to) {
  return (V(frame["bones"][to]["position"]) - V(frame["bones"][from]["position"])).Normalized();
}

// Turns -x to +y: the left arm, stretched out along -x, ends up pointing straight up.
const Quaternion kArmUp = Quaternion::AngleAxis(-90.0f, Vector3::forward);
// Turns -y to +z: a hanging leg ends up pointing along +z.
const Quaternion kLegForward = Quaternion::AngleAxis(-90.0f, Vector3::right);

TEST_F(AvatarCliTest, GarmentFollowsTheUserAndIsScaledToThem) {
  // The first line has no turned joints and gives the rest directions; the second turns the left
  // arm and leg. Comparing the two frames avoids writing the garment's own rest pose into the
  // test.
  const std::string lines = Write({Line(100, {}), Line(200, {{JointType::ShoulderLeft, kArmUp},
                                                             {JointType::HipLeft, kLegForward}})});
  const auto frames = Frames(lines + " --model Clothing/0000 --fps 10");
  ASSERT_EQ(frames.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const json& f = frames[i];
    EXPECT_EQ(f["frame"], i);
    EXPECT_EQ(f["user"], 42);
    EXPECT_EQ(f["bones"].size(), 19u);  // every body bone of the garment's rig
    EXPECT_EQ(f["bones"]["LeftHand"]["rotation"].size(), 4u);
    EXPECT_NEAR(f["scale"][1].get<float>(), 1.1f, 0.01f) << f["scale"];  // torso 10 % taller
  }
  // Frame 0: identity rotations leave the arms in T-pose and the legs at rest; frame 1 turns them.
  const Vector3 arm0 = Direction(frames[0], "LeftUpperArm", "LeftLowerArm");
  const Vector3 leg0 = Direction(frames[0], "LeftUpperLeg", "LeftLowerLeg");
  EXPECT_LT(Vector3::Angle(Direction(frames[1], "LeftUpperArm", "LeftLowerArm"), kArmUp * arm0), 1.0f);
  EXPECT_LT(Vector3::Angle(Direction(frames[1], "LeftUpperLeg", "LeftLowerLeg"), kLegForward * leg0), 1.0f);
  // The checks above are relative to frame 0. This one is absolute and would catch a rest arm that
  // did not lie along -x.
  EXPECT_LT(Vector3::Angle(Direction(frames[1], "LeftUpperArm", "LeftLowerArm"), Vector3::up), 1.0f);
}

TEST_F(AvatarCliTest, MirroredGarmentRaisesTheArmOnTheUsersSide) {
  // The user's right arm drives the mirrored garment's left arm, by its mirrored rotation.
  const Quaternion rightUp = Quaternion::AngleAxis(90.0f, Vector3::forward);
  const std::string lines = Write({Line(100, {}), Line(200, {{JointType::ShoulderRight, rightUp}})});
  const auto frames = Frames(lines + " --model Clothing/0000 --mirrored --frames 0:2");
  ASSERT_EQ(frames.size(), 2u);
  const Quaternion turn = Quaternion::Euler(0, 180, 0);
  const Vector3 arm0 = Direction(frames[0], "LeftUpperArm", "LeftLowerArm");
  // Read from the right: the inverse turn takes the rest arm into the garment's own space, the
  // mirrored rotation is applied there, and the turn brings the result back to the output's space.
  const Vector3 expected = turn * (MirrorRotation(rightUp) * (Quaternion::Inverse(turn) * arm0));
  const Vector3 arm1 = Direction(frames[1], "LeftUpperArm", "LeftLowerArm");
  EXPECT_LT(Vector3::Angle(arm1, expected), 1.0f);
  // The expected direction uses MirrorRotation itself, so this check stands apart from it: y above
  // 0.98 means within about 11.5 degrees of vertical.
  EXPECT_GT(arm1.y, 0.98f);  // up
  EXPECT_NEAR(V(frames[1]["root"]).Magnitude(), 0.0f, 1e-6f);  // lines carry no root position
}

TEST_F(AvatarCliTest, FramesSelectsWhatIsPrinted) {
  const std::string lines = Write({Line(100, {}), Line(200, {}), Line(300, {}), Line(400, {})});
  // The end of the range is exclusive, so 1:3 prints frames 1 and 2. They keep their numbers from
  // the recording instead of starting again at 0.
  const auto frames = Frames(lines + " --model Clothing/0000 --frames 1:3");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["frame"], 1);
  EXPECT_EQ(frames[1]["frame"], 2);
  // An open end runs to the last frame: of four lines, 3: leaves only frame 3.
  EXPECT_EQ(Frames(lines + " --model Clothing/0000 --frames 3:").size(), 1u);
}

TEST_F(AvatarCliTest, RefusesWrongModelsAndRanges) {
  const std::string lines = Write({Line(100, {})});
  const auto hostile = dir / "hostile.fbx";
  std::ofstream(hostile) << "Kaydara FBX Binary  \x00\x1a\x00 garbage";
  const struct {
    std::string args;
    int exitCode;
    const char* message;
  } cases[] = {
      {"--model Clothing/9999", 1, "no built-in garment"},
      {"--model ../../etc/passwd", 1, "no built-in garment"},
      {"--model " + (dir / "missing.fbx").string(), 1, "cannot read"},
      {"--model " + hostile.string(), 1, "cannot import"},
      {"--model Clothing/0000 --frames 5", 2, "--frames"},
      {"--model Clothing/0000 --frames 4:2", 2, "--frames"},
      {"--model Clothing/0000 --frames a:b", 2, "--frames"},
      {"--model Clothing/0000 --fps 0", 2, "--fps"},
      {"", 2, "--model"},
  };
  // Trouble with the model exits with 1 and a wrong or absent option with 2. The message may stand
  // anywhere in stderr, but stdout has to stay empty, so a refused run prints no frames.
  for (const auto& k : cases) {
    const auto r = RunCli("avatar " + lines + " " + k.args);
    EXPECT_EQ(r.exitCode, k.exitCode) << k.args << "\n" << r;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << "\n" << r;
    EXPECT_EQ(r.out, "") << k.args;
  }
}

}  // namespace
}  // namespace orvane
