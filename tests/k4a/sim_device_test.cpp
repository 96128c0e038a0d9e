#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "k4a/sim_fixture.h"
#include "platform/k4a/sim/SimCalibration.h"

namespace orvane::k4a {
namespace {

using testing::NfovWith720p;
using testing::StartedDevice;
using testing::SteppedScene;
using testing::Visitor;

constexpr double kRadToDeg = 180.0 / 3.14159265358979;

// Least-squares plane n . p = d through points (n unit, facing the origin).
void FitPlane(const std::vector<Float3>& pts, double n[3], double& d) {
  double c[3] = {0, 0, 0};
  for (const auto& p : pts) c[0] += p.x, c[1] += p.y, c[2] += p.z;
  for (double& v : c) v /= static_cast<double>(pts.size());
  double m[3][3] = {};
  for (const auto& p : pts) {
    const double q[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] += q[i] * q[j];
  }
  // Normal = eigenvector of the smallest eigenvalue: inverse iteration on m.
  double v[3] = {0, 1, 0};
  for (int it = 0; it < 50; ++it) {
    // Solve m x = v by Cramer's rule.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    double x[3];
    for (int k = 0; k < 3; ++k) {
      double a[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = j == k ? v[i] : m[i][j];
      x[k] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
              a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
             det;
    }
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (int k = 0; k < 3; ++k) v[k] = x[k] / len;
  }
  d = v[0] * c[0] + v[1] * c[1] + v[2] * c[2];
  if (d > 0) {
    for (double& k : v) k = -k;
    d = -d;
  }
  for (int k = 0; k < 3; ++k) n[k] = v[k];
}

// The floor in the depth image lies at the scene's height and tilt, and the accelerometer at rest
// agrees with it.
TEST(SimulatedDevice, FloorAndAccelerometerShowHeightAndTilt) {
  struct Case {
    float height, tilt;
  };
  for (const Case c : {Case{1.0f, 10.0f}, Case{1.6f, 25.0f}, Case{0.8f, 0.0f}}) {
    SCOPED_TRACE(::testing::Message() << "height " << c.height << " tilt " << c.tilt);
    auto device = StartedDevice(SteppedScene(c.height, c.tilt));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->StartImu());
    Calibration calib;
    ASSERT_TRUE(device->GetCalibration(DepthMode::NfovUnbinned, ColorResolution::R720p, calib));
    std::shared_ptr<Capture> capture;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(device->GetCapture(capture, 0), WaitResult::Succeeded);
    auto depth = capture->GetDepthImage();
    ASSERT_TRUE(depth);
    // Points of the lowest rows, the floor in front of the sensor.
    std::vector<Float3> pts;
    for (int v = depth->GetHeightPixels() * 3 / 4; v < depth->GetHeightPixels(); v += 2) {
      for (int u = 0; u < depth->GetWidthPixels(); u += 2) {
        const uint16_t d = depth->Row<uint16_t>(v)[u];
        Float3 p;
        if (d == 0 || calib.Convert2DTo3D({float(u), float(v)}, d, CalibrationType::Depth, CalibrationType::Depth,
                                          p) != ConversionResult::Valid)
          continue;
        pts.push_back(p);
      }
    }
    ASSERT_GT(pts.size(), 1000u);
    double n[3], d;
    FitPlane(pts, n, d);
    // World up in depth camera space is (0, -cos a, -sin a) for a camera pitched down by a.
    const double pitch = std::atan2(-n[2], -n[1]) * kRadToDeg;
    EXPECT_NEAR(-d, c.height * 1000.0, 10.0);
    EXPECT_NEAR(pitch, c.tilt + sim::kDepthCameraTiltDeg, 0.5);

    // Mean accelerometer, taken back into depth camera axes, points along that normal.
    double acc[3] = {0, 0, 0};
    int samples = 0;
    ImuSample s;
    while (device->GetImuSample(s, 0) == WaitResult::Succeeded) {
      acc[0] += s.accSample.x, acc[1] += s.accSample.y, acc[2] += s.accSample.z;
      ++samples;
    }
    ASSERT_GT(samples, 10);
    const auto& r = calib.accelExtrinsics.rotation;  // depth -> accelerometer
    double up[3];
    for (int k = 0; k < 3; ++k) up[k] = (r[k] * acc[0] + r[3 + k] * acc[1] + r[6 + k] * acc[2]) / samples;
    const double g = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    EXPECT_NEAR(g, 9.81, 0.05);
    EXPECT_NEAR(std::atan2(-up[2], -up[1]) * kRadToDeg, c.tilt + sim::kDepthCameraTiltDeg, 0.5);
  }
}

// Captures arrive at the frame rate with device time stamps one period apart; reading before the
// next is due times out; reading from stopped cameras fails, also for a reader that waits.
TEST(SimulatedDevice, TimeoutIsToldApartFromFailure) {
  auto scene = SteppedScene(1.0f, 10.0f);
  scene.stepClock = false;
  auto model = std::make_shared<orvane::sim::SceneModel>();
  std::string error;
  ASSERT_TRUE(model->Build(scene, error));
  sim::SimulatedDeviceBackend backend(model);
  auto device = backend.Open(0);
  ASSERT_TRUE(device);
  EXPECT_FALSE(backend.Open(0)) << "a device opens once";
  std::shared_ptr<Capture> capture;
  ImuSample sample;
  EXPECT_EQ(device->GetCapture(capture, 0), WaitResult::Failed);
  EXPECT_FALSE(device->StartImu()) << "the IMU needs the cameras";

  auto config = NfovWith720p();
  config.depthMode = DepthMode::WfovUnbinned;
  EXPECT_FALSE(device->StartCameras(config)) << "WFOV unbinned at 30 fps";
  // A cheap mode at a slow rate, so that a frame is never due again before the next read.
  config.depthMode = DepthMode::Nfov2x2Binned;
  config.colorResolution = ColorResolution::Off;
  config.cameraFps = Fps::Fps5;
  ASSERT_TRUE(device->StartCameras(config));
  ASSERT_TRUE(device->StartImu());
  ASSERT_EQ(device->GetCapture(capture, 1000), WaitResult::Succeeded);
  const uint64_t first = capture->GetDepthImage()->GetDeviceTimestampUsec();
  EXPECT_EQ(device->GetCapture(capture, 0), WaitResult::Timeout);
  ASSERT_EQ(device->GetCapture(capture, 1000), WaitResult::Succeeded);
  const uint64_t second = capture->GetDepthImage()->GetDeviceTimestampUsec();
  // Whole frame slots apart; each image is off its slot by the device's timing jitter (at most
  // three times jitterUs).
  const double apart = static_cast<double>(second) - static_cast<double>(first);
  const double slots = std::round(apart / 200000.0);
  EXPECT_GE(slots, 1.0);
  EXPECT_LE(std::fabs(apart - slots * 200000.0), 6.0 * orvane::sim::SensorSetup{}.jitterUs);
  EXPECT_EQ(capture->GetIrImage()->GetDeviceTimestampUsec(), second);

  ASSERT_EQ(device->GetImuSample(sample, 1000), WaitResult::Succeeded);
  uint64_t last = sample.accTimestampUsec;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(device->GetImuSample(sample, 1000), WaitResult::Succeeded);
    EXPECT_GT(sample.accTimestampUsec, last);
    last = sample.accTimestampUsec;
  }

  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device->StopCameras();
  });
  WaitResult waited = WaitResult::Succeeded;
  while (waited == WaitResult::Succeeded) waited = device->GetCapture(capture, kWaitInfinite);
  stopper.join();
  EXPECT_EQ(waited, WaitResult::Failed);
  EXPECT_EQ(device->GetImuSample(sample, 0), WaitResult::Failed);
}

// The capture holds the images of the modes: colour BGRA of the resolution, depth and IR of the
// depth mode; passive IR has no depth.
TEST(SimulatedDevice, ImagesFollowTheModes) {
  struct Case {
    DepthMode depth;
    ColorResolution color;
    int dw, dh, cw, ch;
    bool hasDepth;
  };
  for (const Case c : {Case{DepthMode::Nfov2x2Binned, ColorResolution::Off, 320, 288, 0, 0, true},
                       Case{DepthMode::NfovUnbinned, ColorResolution::R1080p, 640, 576, 1920, 1080, true},
                       Case{DepthMode::PassiveIr, ColorResolution::Off, 1024, 1024, 0, 0, false},
                       Case{DepthMode::Off, ColorResolution::R720p, 0, 0, 1280, 720, false}}) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    auto config = NfovWith720p();
    config.depthMode = c.depth;
    config.colorResolution = c.color;
    auto device = StartedDevice(SteppedScene(1.0f, 10.0f, {Visitor("stand", 0, 2)}), config);
    ASSERT_TRUE(device);
    std::shared_ptr<Capture> capture;
    ASSERT_EQ(device->GetCapture(capture, 0), WaitResult::Succeeded);
    EXPECT_EQ(bool(capture->GetDepthImage()), c.hasDepth);
    EXPECT_EQ(bool(capture->GetIrImage()), c.dw > 0);
    EXPECT_EQ(bool(capture->GetColorImage()), c.cw > 0);
    if (auto ir = capture->GetIrImage()) {
      EXPECT_EQ(ir->GetWidthPixels(), c.dw);
      EXPECT_EQ(ir->GetHeightPixels(), c.dh);
      EXPECT_EQ(ir->GetFormat(), ImageFormat::Ir16);
    }
    if (auto color = capture->GetColorImage()) {
      EXPECT_EQ(color->GetWidthPixels(), c.cw);
      EXPECT_EQ(color->GetHeightPixels(), c.ch);
      EXPECT_EQ(color->GetStrideBytes(), c.cw * 4);
      EXPECT_EQ(color->GetFormat(), ImageFormat::ColorBgra32);
    }
  }
}

// The device's imperfections, each against the same scene without it: colour and depth of a
// capture a little apart in time, no depth in the image corners outside the field of view, depth
// noise growing with the square of the distance, and holes where a dark material (the shoes)
// returns too little light.
TEST(SimulatedDevice, ImagesCarryTheDevicesImperfections) {
  const auto depthOf = [](const Capture& c) { return reinterpret_cast<const uint16_t*>(c.GetDepthImage()->GetBuffer()); };
  {
    auto device = StartedDevice(SteppedScene(1.0f, 10.0f, {Visitor("stand", 0.0f, 2.2f)}));
    ASSERT_TRUE(device);
    int apartFrames = 0;
    for (int f = 0; f < 8; ++f) {
      std::shared_ptr<Capture> c;
      ASSERT_EQ(device->GetCapture(c, 1000), WaitResult::Succeeded);
      const double apart = static_cast<double>(c->GetColorImage()->GetDeviceTimestampUsec()) -
                           static_cast<double>(c->GetDepthImage()->GetDeviceTimestampUsec());
      apartFrames += apart != 0.0;
      EXPECT_LE(std::fabs(apart), 6.0 * orvane::sim::SensorSetup{}.jitterUs);  // far within a frame
    }
    EXPECT_GE(apartFrames, 6);
  }
  {
    const int w = 640, h = 576;
    for (const bool corners : {true, false}) {
      auto scene = SteppedScene(1.0f, 10.0f);
      scene.sensor.invalidCorners = corners;
      auto device = StartedDevice(scene);
      std::shared_ptr<Capture> c;
      ASSERT_EQ(device->GetCapture(c, 1000), WaitResult::Succeeded);
      const uint16_t* d = depthOf(*c);
      for (const int i : {0, w - 1, (h - 1) * w, h * w - 1}) EXPECT_EQ(d[i] == 0, corners) << i << " corners " << corners;
      EXPECT_NE(d[(h / 2) * w + w / 2], 0);
    }
  }
  {
    // The back wall at 1.5 and 3.5 m: the frame-to-frame difference at the centre grows ~(3.5/1.5)^2.
    double spread[2];
    for (int k = 0; k < 2; ++k) {
      auto scene = SteppedScene(1.0f, 0.0f);
      scene.room.wallDistance = k == 0 ? 1.5f : 3.5f;
      auto device = StartedDevice(scene);
      std::shared_ptr<Capture> a, b;
      ASSERT_EQ(device->GetCapture(a, 1000), WaitResult::Succeeded);
      ASSERT_EQ(device->GetCapture(b, 1000), WaitResult::Succeeded);
      double sum = 0.0;
      int n = 0;
      for (int v = 268; v < 308; ++v)
        for (int u = 300; u < 340; ++u) {
          const int i = v * 640 + u;
          if (depthOf(*a)[i] == 0 || depthOf(*b)[i] == 0) continue;
          const double diff = static_cast<double>(depthOf(*a)[i]) - depthOf(*b)[i];
          sum += diff * diff;
          ++n;
        }
      ASSERT_GT(n, 1000);
      spread[k] = std::sqrt(sum / n / 2.0);
    }
    EXPECT_NEAR(spread[0], 1.5 * 1.5, 0.6);
    EXPECT_GT(spread[1] / spread[0], 3.5);
  }
  {
    // The same frame with and without the holes: every pixel that lost its reading is dark.
    std::shared_ptr<Capture> with, without;
    for (const bool holes : {true, false}) {
      auto scene = SteppedScene(1.0f, 10.0f, {Visitor("stand", 0.0f, 1.8f)});
      scene.sensor.darkHoles = holes;
      auto device = StartedDevice(scene);
      ASSERT_EQ(device->GetCapture(holes ? with : without, 1000), WaitResult::Succeeded);
    }
    const uint16_t* ir = reinterpret_cast<const uint16_t*>(without->GetIrImage()->GetBuffer());
    int lost = 0;
    for (int i = 0; i < 640 * 576; ++i) {
      const uint16_t plain = depthOf(*without)[i];
      if (depthOf(*with)[i] != 0 || plain == 0) continue;
      ++lost;
      const double albedo = ir[i] * static_cast<double>(plain) * plain / 2.5e9;
      EXPECT_LT(albedo, 0.3) << "pixel " << i;
    }
    EXPECT_GT(lost, 20);
  }
}

}  // namespace
}  // namespace orvane::k4a
