#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/sim/SimScene.h"

namespace orvane::sim {
namespace {

using namespace k4abt;

SceneModel::PlacedBody BodyAt(const std::string& motion, double t, float x = 0.5f, float z = 2.5f) {
  Scene scene;
  VisitorSetup v;
  v.motion = motion;
  v.x = x;
  v.z = z;
  v.id = 3;
  scene.visitors = {v};
  SceneModel model;
  std::string error;
  EXPECT_TRUE(model.Build(scene, error)) << error;
  auto bodies = model.BodiesAt(t);
  EXPECT_EQ(bodies.size(), 1u);
  return bodies.empty() ? SceneModel::PlacedBody{} : bodies[0];
}

float LowestFoot(const BodyPose& p) {
  return std::min({p.position[kFootLeft].y, p.position[kFootRight].y, p.position[kAnkleLeft].y,
                   p.position[kAnkleRight].y});
}

// The built-in motions do what their names say, placed at the visitor's spot with the feet on the
// floor (the visitor's left at -X when facing the sensor).
TEST(SceneMotions, BuiltInMotionsPoseAsNamed) {
  const auto stand = BodyAt("stand", 0.5).pose;
  EXPECT_NEAR(stand.position[kPelvis].x, 0.5f, 0.02f);
  EXPECT_NEAR(stand.position[kPelvis].z, 2.5f, 0.01f);
  EXPECT_NEAR(LowestFoot(stand), 0.04f, 0.001f);
  EXPECT_LT(stand.position[kHandRight].y, stand.position[kShoulderRight].y - 0.4f);

  const auto tpose = BodyAt("tpose", 0.5).pose;
  EXPECT_NEAR(tpose.position[kHandLeft].y, tpose.position[kShoulderLeft].y, 0.02f);
  EXPECT_LT(tpose.position[kHandLeft].x, 0.5f - 0.7f);
  EXPECT_GT(tpose.position[kHandRight].x, 0.5f + 0.7f);
  EXPECT_LT(tpose.position[kNose].z, tpose.position[kHead].z) << "faces the sensor";

  const auto raised = BodyAt("raise-right-hand", 2.0).pose;
  EXPECT_GT(raised.position[kHandRight].y, raised.position[kHead].y + 0.1f);
  EXPECT_LT(raised.position[kHandLeft].y, raised.position[kShoulderLeft].y - 0.4f);
  const auto lowered = BodyAt("raise-right-hand", 0.5).pose;
  EXPECT_LT(lowered.position[kHandRight].y, lowered.position[kShoulderRight].y - 0.4f);

  const auto swipeStart = BodyAt("swipe-left", 1.3).pose;
  const auto swipeEnd = BodyAt("swipe-left", 1.8).pose;
  EXPECT_GT(swipeStart.position[kHandRight].x - swipeEnd.position[kHandRight].x, 0.5f) << "towards the left";
  EXPECT_LT(swipeStart.position[kHandRight].z, swipeStart.position[kPelvis].z - 0.3f) << "in front of the body";

  const auto walkStart = BodyAt("walk-in", 0.0).pose;
  const auto walkMid = BodyAt("walk-in", 1.25).pose;
  const auto walkEnd = BodyAt("walk-in", 4.0).pose;
  EXPECT_NEAR(walkStart.position[kPelvis].x, 0.5f - 2.0f, 0.02f);
  EXPECT_NEAR(walkMid.position[kPelvis].x, 0.5f - 1.0f, 0.05f);
  EXPECT_NEAR(walkEnd.position[kPelvis].x, 0.5f, 0.02f);
  EXPECT_NEAR(LowestFoot(walkMid), 0.04f, 0.001f);
  EXPECT_GT(walkMid.position[kNose].x, walkMid.position[kHead].x) << "faces where it walks";
  EXPECT_LT(walkEnd.position[kNose].z, walkEnd.position[kHead].z) << "then faces the sensor";
}

// A pointing visitor raises the hand in 0.6 s to the point (in the visitor's frame: right, up,
// forward) and holds it there, the other arm hanging; a point out of reach is reached towards.
// Hand keys curl the hand tip against the wrist from their time on.
TEST(SceneMotions, PointingAndHandPoses) {
  Scene scene;
  std::string error;
  ASSERT_TRUE(ParseScene(R"({"visitors": [
      {"id": 1, "motion": "point-right-hand", "position": [0.5, 2.5], "pointAt": [0.1, 0.4, 0.3],
       "rightHand": [[0, "open"], [1, "closed"], [2, "lasso"]]},
      {"id": 2, "motion": "point-left-hand", "position": [-1, 2.5], "pointAt": [-2, 0.4, 2]}]})",
                         scene, error))
      << error;
  SceneModel model;
  ASSERT_TRUE(model.Build(scene, error)) << error;
  const auto start = model.BodiesAt(0.0), held = model.BodiesAt(1.5), later = model.BodiesAt(2.5);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_LT(start[0].pose.position[kHandRight].y, start[0].pose.position[kShoulderRight].y - 0.4f);
  const BodyPose& p = held[0].pose;
  const Vector3 hand = p.position[kHandRight] - p.position[kPelvis];
  EXPECT_NEAR(hand.x, 0.1f, 0.015f);
  EXPECT_NEAR(hand.y, 0.4f, 0.005f);
  EXPECT_NEAR(hand.z, -0.3f, 0.005f) << "in front, towards the sensor";
  EXPECT_LT(p.position[kHandLeft].y, p.position[kShoulderLeft].y - 0.4f) << "the other arm hangs";
  const float upper = Vector3::Distance(p.position[kShoulderRight], p.position[kElbowRight]);
  const float lower = Vector3::Distance(p.position[kElbowRight], p.position[kHandRight]);
  EXPECT_NEAR(upper, 0.28f, 1e-3f);
  EXPECT_NEAR(lower, 0.33f, 1e-3f);
  EXPECT_LT(p.position[kElbowRight].y, p.position[kShoulderRight].y) << "the elbow bends down";

  const BodyPose& far = held[1].pose;
  const Vector3 reach = far.position[kHandLeft] - far.position[kShoulderLeft];
  EXPECT_NEAR(reach.Magnitude(), 0.61f, 0.005f);
  EXPECT_LT(reach.x, -0.3f);
  EXPECT_LT(reach.z, -0.3f);

  const auto curl = [](const BodyPose& b) {
    return Quaternion::Angle(b.rotation[kWristRight], b.rotation[kHandtipRight]);
  };
  EXPECT_LT(curl(start[0].pose), 0.5f);
  EXPECT_NEAR(curl(held[0].pose), 90.0f, 0.5f);
  EXPECT_NEAR(curl(later[0].pose), 70.0f, 0.5f);
  EXPECT_LT(Quaternion::Angle(p.rotation[kWristLeft], p.rotation[kHandtipLeft]), 0.5f) << "open by default";
}

// Visitors appear within their time spans; entries with one id are one person; the default
// scene walks in and then holds a T-pose.
TEST(SceneMotions, TimeSpansAndIds) {
  Scene scene = DefaultScene();
  SceneModel model;
  std::string error;
  ASSERT_TRUE(model.Build(scene, error)) << error;
  auto early = model.BodiesAt(1.0), late = model.BodiesAt(10.0);
  ASSERT_EQ(early.size(), 1u);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(early[0].id, late[0].id);
  EXPECT_NEAR(late[0].pose.position[kPelvis].z, 2.0f, 0.01f);
  EXPECT_NEAR(late[0].pose.position[kHandRight].y, late[0].pose.position[kShoulderRight].y, 0.02f);

  VisitorSetup a, b;
  a.id = 1, a.from = 1.0, a.until = 2.0;
  b.id = 2, b.x = 1.0f;
  scene.visitors = {a, b};
  ASSERT_TRUE(model.Build(scene, error));
  EXPECT_EQ(model.BodiesAt(0.5).size(), 1u);
  EXPECT_EQ(model.BodiesAt(1.5).size(), 2u);
  EXPECT_EQ(model.BodiesAt(2.0).size(), 1u);
}

// A motion file of body frame lines: each line's first tracked body, in order of the line times;
// a line without one, or the time after the last line, means the visitor has gone; a bad line is
// an error with its line number.
TEST(SceneMotions, MotionFileOfBodyFrameLines) {
  auto joints = [](float handY) {
    std::string s;
    for (int j = 0; j < 32; ++j) {
      float y = j == 14 ? handY : 0.5f;  // the body model's HandRight
      if (j == 18 || j == 22) y = -0.4f;  // the feet, lower than the rest
      s += ";2;0.100;" + std::to_string(-y).substr(0, 6) + ";2.000;0.000;0.000;0.000";
    }
    return s;
  };
  const auto path = std::filesystem::temp_directory_path() / "orvane_motion_lines.txt";
  {
    std::ofstream out(path);
    out << "k4b;1000;1;32;-1;-1;1;1;5" << joints(0.2f) << "\n";
    out << "k4b;11000000;1;32;-1;-1;1;1;5" << joints(0.9f) << "\n";
    out << "k4b;21000000;1;32;-1;-1;1;0\n";
  }
  std::string error;
  auto motion = LoadMotionFile(path.string(), error);
  ASSERT_TRUE(motion) << error;
  BodyPose pose;
  ASSERT_TRUE(motion->Pose(0.5, pose));
  EXPECT_NEAR(pose.position[kHandRight].y - pose.position[kFootLeft].y, 0.6f, 0.01f);
  EXPECT_NEAR(pose.position[kPelvis].x, 0.0f, 1e-5f) << "relative to the pelvis";
  ASSERT_TRUE(motion->Pose(1.5, pose));
  EXPECT_NEAR(pose.position[kHandRight].y - pose.position[kFootLeft].y, 1.3f, 0.01f);
  EXPECT_FALSE(motion->Pose(2.5, pose)) << "a line without a tracked body";

  {
    std::ofstream out(path);
    out << "k4b;1000;1;32;-1;-1;1;1;5" << joints(0.2f) << "\n";
    out << "k4b;2000;1;32;-1;-1;1;1;5;2;0.1\n";
  }
  EXPECT_FALSE(LoadMotionFile(path.string(), error));
  EXPECT_NE(error.find(":2: not a body frame line"), std::string::npos) << error;
  for (const char* scale : {"inf;-1;1", "-1;-1;3e38"}) {  // positions that would not be finite
    SCOPED_TRACE(scale);
    {
      std::ofstream out(path);
      out << "k4b;1000;1;32;" << scale << ";1;5" << joints(0.2f) << "\n";
    }
    EXPECT_FALSE(LoadMotionFile(path.string(), error));
    EXPECT_NE(error.find(":1: not a body frame line"), std::string::npos) << error;
  }
  EXPECT_FALSE(LoadMotionFile("/nonexistent/motion.txt", error));
}

// Scene files are outside input: numbers are checked before they are converted, and a misspelt
// key is an error naming it instead of a default silently kept.
TEST(SceneFile, NumbersAndKeysAreChecked) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
    int id = 0;
  };
  const Case cases[] = {
      {R"({"visitors": [{"id": 7}]})", "", 7},
      {R"({"visitors": [{"id": 2147483647}]})", "", 2147483647},
      {R"({"visitors": [{"id": 3.0}]})", "", 3},
      {R"({"visitors": [{"id": 1e10}]})", "Number out of range for 'visitors[0].id'"},
      {R"({"visitors": [{"id": 4294967297}]})", "Number out of range for 'visitors[0].id'"},
      {R"({"visitors": [{"id": 2.5}]})", "visitors[0].id has the wrong type"},
      {R"({"visitors": [{"id": -1}]})", "visitors[0].id must be a whole number"},
      {R"({"visitors": [{"id": "7"}]})", "visitors[0].id has the wrong type"},
      {R"({"visitors": [{"position": [1e300, 2]}]})", "Number out of range for 'visitors[0].position'"},
      {R"({"visitors": [{"position": [1, 2, 3]}]})", "visitors[0].position must be [x, z]"},
      {R"({"sensor": {"height": 1e300}})", "Number out of range for 'sensor.height'"},
      {R"({"sensor": {"height": 20}})", "sensor.height out of range"},
      {R"({"sensor": {"hieght": 1.2}})", "unknown key \"hieght\" in sensor"},
      {R"({"visitor": []})", "unknown key \"visitor\" in the scene"},
      {R"({"visitors": [{"motoin": "stand"}]})", "unknown key \"motoin\" in visitors[0]"},
      {R"({"room": {"wall": 3}})", "unknown key \"wall\" in room"},
      {R"({"tracker": {"latency": 3}})", "unknown key \"latency\" in tracker"},
      {R"({"visitors": [{"id": 4, "leftHand": "lasso", "rightHand": [[0, "open"], [1.5, "closed"]]}]})", "", 4},
      {R"({"visitors": [{"id": 5, "motion": "point-left-hand", "pointAt": [-0.2, 0.4, 0.3]}]})", "", 5},
      {R"({"visitors": [{"leftHand": "fist"}]})", "visitors[0].leftHand must be"},
      {R"({"visitors": [{"rightHand": [[1, "open"], [0.5, "closed"]]}]})", "visitors[0].rightHand must be"},
      {R"({"visitors": [{"rightHand": [[1, "open", 2]]}]})", "visitors[0].rightHand must be"},
      {R"({"visitors": [{"rightHand": []}]})", "visitors[0].rightHand must be"},
      {R"({"visitors": [{"pointAt": [0.1, 0.2]}]})", "visitors[0].pointAt must be [x, y, z]"},
      {R"({"visitors": [{"pointAt": [0.1, 0.2, 40]}]})", "visitors[0].pointAt must be [x, y, z]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scene scene;
    std::string error;
    const bool ok = ParseScene(c.text, scene, error);
    EXPECT_EQ(ok, *c.error == '\0') << error;
    if (ok) {
      ASSERT_EQ(scene.visitors.size(), 1u);
      EXPECT_EQ(scene.visitors[0].id, c.id);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// A motion or scene named after a device or a FIFO is refused at once instead of growing for
// ever or waiting for a writer; so is a motion file with an endless line.
TEST(SceneFile, OnlyRegularFilesOfBoundedLinesAreRead) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_scene_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto longLine = dir / "long.lines";
  std::ofstream(longLine) << "k4b;1000;1;32;-1;-1;1;1;5" << std::string(300 << 10, ';') << "\n";
  std::string error;
  const std::pair<std::string, const char*> cases[] = {
      {"/dev/zero", "not a regular file"}, {fifo.string(), "not a regular file"}, {longLine.string(), "longer than"}};
  for (const auto& [path, says] : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(LoadMotionFile(path, error));
    EXPECT_NE(error.find(path + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(says), std::string::npos) << error;
    Scene scene;
    EXPECT_FALSE(LoadScene(path, scene, error));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::sim
