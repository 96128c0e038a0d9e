#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "kinect/floor/KinectFloorDetector.h"
#include "kinect/sensors/FrameSlot.h"
#include "kinect/sensors/SensorData.h"

namespace orvane {
namespace {

constexpr int kW = 320, kH = 288;
constexpr float kF = 250.0f;
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

float Rad(float deg) { return deg * 3.14159265f / 180.0f; }

// Up in the depth camera (x right, y down, z forward) of a sensor pitched down by `tiltDeg` and
// rolled by `rollDeg`.
Vector3 CameraUp(float tiltDeg, float rollDeg = 0.0f) {
  const float a = Rad(tiltDeg), r = Rad(rollDeg);
  const Vector3 up(0.0f, -std::cos(a), -std::sin(a));
  // Roll about the forward axis.
  return Vector3(up.x * std::cos(r) - up.y * std::sin(r), up.x * std::sin(r) + up.y * std::cos(r), up.z);
}

std::vector<Vector3> Rays() {
  std::vector<Vector3> rays(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) rays[y * kW + x] = Vector3((x - kW / 2) / kF, (y - kH / 2) / kF, 1.0f);
  return rays;
}

// Depth (mm) of a room: a floor `height` metres below the sensor and, unless left out, a wall
// 3 m ahead.
std::vector<uint16_t> Room(float height, const Vector3& up, bool wall = true) {
  const Vector3 forward = Vector3::Cross(Vector3::right, up).Normalized() * -1.0f;
  const auto rays = Rays();
  std::vector<uint16_t> depth(rays.size(), 0);
  for (std::size_t i = 0; i < rays.size(); ++i) {
    float t = 1e9f;
    const float du = Vector3::Dot(up, rays[i]);
    if (du < 0.0f) t = std::min(t, -height / du);
    const float df = Vector3::Dot(forward, rays[i]);
    if (wall && df > 0.0f) t = std::min(t, 3.0f / df);
    if (t < 9.0f) depth[i] = static_cast<uint16_t>(std::lround(t * 1000.0f));
  }
  return depth;
}

struct Detector {
  KinectInterop::SensorData record;
  KinectFloorDetector detector;
  FrameSlot<std::vector<uint16_t>> depth;
  uint64_t time = 0;

  explicit Detector(Component* caller = nullptr) {
    record.depthImageWidth = kW;
    record.depthImageHeight = kH;
    record.sensorSpaceScale = Vector3(-1.0f, -1.0f, 1.0f);
    detector.InitFloorDetector(caller, &record, 10000);
    detector.SetDepthSpaceTable(Rays());
  }
  // Hands over a frame of the room; true when the detector reported a new plane.
  bool Feed(float height, const Vector3& imuUp, const Vector3& floorUp, bool wall = true) {
    detector.UpdateImuUpVector(imuUp, kIdentity);
    depth.With([&](std::vector<uint16_t>& frame, uint64_t& t) {
      frame = Room(height, floorUp, wall);
      t = ++time;
    });
    return detector.UpdateFloorDetector(depth, 0.0f, 10.0f);
  }
  void Result(double now) {
    ASSERT_TRUE(detector.RunKernels());
    detector.ReadBackPlane(now, 0.02);
  }
};

TEST(FloorDetector, FindsHeightAndTiltOfTheFloor) {
  const struct {
    float height, tilt;
  } cases[] = {{1.2f, 20.0f}, {1.0f, 10.0f}, {0.6f, 25.0f}};
  for (const auto& c : cases) {
    Detector d;
    EXPECT_EQ(d.detector.GetHistBufferLength(), 2400);
    // No snapping to the accelerometer: the plane fit decides.
    d.detector.planeMaxTiltInDeg = 0.0f;
    const Vector3 up = CameraUp(c.tilt);
    d.Feed(c.height, up, up);
    d.Result(10.0);
    ASSERT_TRUE(d.detector.IsFloorValid());
    EXPECT_NEAR(d.detector.GetSensorPosition().y, c.height, 0.01f) << c.height;
    // The rotation turns the sensor's view of up into the world's up.
    const Vector3 sensorUp = Vector3::Scale(up, Vector3(-1, -1, 1));
    EXPECT_LT(Vector3::Angle(d.detector.GetSensorRotation() * sensorUp, Vector3::up), 0.3f) << c.tilt;
    EXPECT_GT(d.detector.GetPlanePosNorm()[6], 1000.0f);  // points fitted
  }
}

TEST(FloorDetector, SnapsToTheAccelerometerWithinFiveDegreesOnly) {
  const struct {
    float offsetDeg;
    bool snapped;
  } cases[] = {{0.0f, true}, {4.0f, true}, {-4.5f, true}, {8.0f, false}, {-8.0f, false}};
  for (const auto& c : cases) {
    Detector d;
    const Vector3 imuUp = CameraUp(10.0f, c.offsetDeg);
    // Without the wall only floor points are fitted, however the accelerometer leans.
    d.Feed(1.0f, imuUp, CameraUp(10.0f), false);
    d.Result(10.0);
    ASSERT_TRUE(d.detector.IsFloorValid());
    const Vector3 imuScaled = Vector3::Scale(imuUp, Vector3(-1, -1, 1));
    const float toImu = Vector3::Angle(d.detector.GetFloorNormal(), imuScaled);
    if (c.snapped) {
      EXPECT_LT(toImu, 0.05f) << c.offsetDeg;
    } else {
      EXPECT_NEAR(toImu, std::fabs(c.offsetDeg), 0.3f) << c.offsetDeg;
    }
  }
}

TEST(FloorDetector, SmoothsResultsLessThanASecondApart) {
  Detector d;
  const Vector3 up = CameraUp(0.0f);
  d.Feed(1.0f, up, up);
  d.Result(10.0);  // long after the start: taken as it is
  EXPECT_NEAR(d.detector.GetSensorPosition().y, 1.0f, 0.005f);

  d.Feed(1.5f, up, up);
  d.Result(10.5);  // 0.5 s later: moves by smoothFactor x frame time = 0.1 of the way
  EXPECT_NEAR(d.detector.GetSensorPosition().y, 1.05f, 0.005f);

  d.Feed(1.5f, up, up);
  d.Result(11.5);  // exactly 1 s later: replaced
  EXPECT_NEAR(d.detector.GetSensorPosition().y, 1.5f, 0.01f);
}

TEST(FloorDetector, IgnoresRepeatedFramesAndEmptyAccelerometerSamples) {
  Detector d;
  const Vector3 up = CameraUp(0.0f);
  // Frames before any accelerometer sample (or only empty ones) find no floor along a guessed up.
  d.detector.UpdateImuUpVector(Vector3::zero, kIdentity);
  d.depth.With([&](std::vector<uint16_t>& frame, uint64_t& t) {
    frame = Room(1.0f, up, true);
    t = ++d.time;
  });
  EXPECT_FALSE(d.detector.UpdateFloorDetector(d.depth, 0.0f, 10.0f));
  EXPECT_FALSE(d.detector.RunKernels());
  d.detector.ReadBackPlane(10.0, 0.02);
  EXPECT_FALSE(d.detector.IsFloorValid());

  d.Feed(1.0f, up, up);
  // The same frame time again is not taken.
  EXPECT_FALSE(d.detector.UpdateFloorDetector(d.depth, 0.0f, 10.0f));
  EXPECT_TRUE(d.detector.RunKernels());
  EXPECT_FALSE(d.detector.RunKernels());  // nothing new since

  d.detector.UpdateImuUpVector(Vector3::zero, kIdentity);
  EXPECT_LT(Vector3::Angle(d.detector.GetImuUpVector(), up), 0.01f);
}

TEST(FloorDetector, NoFloorKeepsThePreviousResult) {
  Detector d;
  const Vector3 up = CameraUp(0.0f);
  d.Feed(1.3f, up, up);
  d.Result(10.0);
  ASSERT_TRUE(d.detector.IsFloorValid());
  // An empty frame: no points, no plane.
  d.depth.With([&](std::vector<uint16_t>& frame, uint64_t& t) {
    std::fill(frame.begin(), frame.end(), uint16_t{0});
    t = ++d.time;
  });
  d.detector.UpdateFloorDetector(d.depth, 0.0f, 10.0f);
  d.Result(20.0);
  EXPECT_FALSE(d.detector.IsFloorValid());
  EXPECT_NEAR(d.detector.GetSensorPosition().y, 1.3f, 0.01f);
}

struct Owner : Component {
  std::unique_ptr<Component> Clone() const override { return std::make_unique<Owner>(); }
};

TEST(FloorDetector, TaskReadsThePlaneBackTwoFramesLaterAndReportsItOnce) {
  Engine engine;
  Owner* owner = engine.CreateObject("sensor")->AddComponent<Owner>();
  Detector d(owner);
  const Vector3 up = CameraUp(5.0f);
  EXPECT_FALSE(d.Feed(1.1f, up, up));
  engine.Step(0.02);  // kernels run
  engine.Step(0.02);
  EXPECT_FALSE(d.detector.IsFloorValid());
  engine.Step(0.02);  // read back
  EXPECT_TRUE(d.detector.IsFloorValid());
  EXPECT_TRUE(d.Feed(1.1f, up, up));
  EXPECT_FALSE(d.Feed(1.1f, up, up));
  d.detector.FinishFloorDetector();
  engine.Step(0.02);
}

}  // namespace
}  // namespace orvane
