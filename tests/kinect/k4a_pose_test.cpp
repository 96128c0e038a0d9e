/*
 * Feeds hand-made or simulated IMU samples through the pose path and checks what comes out at its
 * end. Through the interface a sample enters by ProcessImuFrame, its pose moves on in
 * ProcessSensorDataInThread and reaches the record in UpdateSensorData, so the first test keeps
 * that order. The last test drives K4AImuPose directly and compares its Euler angles with the tilt
 * of the device.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "k4a/sim_fixture.h"
#include "kinect/sensors/k4a/K4AImuPose.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/SensorData.h"

namespace orvane {
namespace {

K4AImuSample Rest(uint64_t ticks, Vector3 acc = Vector3(0, 0, 9.8f)) {
  K4AImuSample s;
  s.acc = acc;
  s.accTimestamp = s.gyroTimestamp = ticks;
  return s;
}

TEST(K4APose, ImuPoseReachesTheRecordOnTheFrameTick) {
  Kinect4AzureInterface sensor;
  // With this off InitPoseEstimation makes no floor detector, which leaves the test with the IMU
  // pose alone.
  sensor.detectFloorForPoseEstimation = false;
  KinectInterop::SensorData record;
  sensor.InitPoseEstimation(&record, k4a::Calibration{});
  EXPECT_EQ(sensor.GetFloorDetector(), nullptr);
  sensor.ProcessImuFrame(Rest(10000));
  // A pose needs an earlier sample to measure the time step from, so the tick expected below is
  // that of this second sample.
  sensor.ProcessImuFrame(Rest(16000));
  sensor.ProcessSensorDataInThread(&record);
  sensor.UpdateSensorData(&record, nullptr, false);
  EXPECT_EQ(record.lastSensorPoseFrameTime, 16000u);
  // A sample whose time went back changes nothing.
  sensor.ProcessImuFrame(Rest(12000));
  sensor.ProcessSensorDataInThread(&record);
  sensor.UpdateSensorData(&record, nullptr, false);
  EXPECT_EQ(record.lastSensorPoseFrameTime, 16000u);
}

TEST(K4APose, FloorDetectorGetsTheAccelerometerOnTheFrameTickOnly) {
  Engine engine;
  auto* sensor = engine.CreateObject("sensor")->AddComponent<Kinect4AzureInterface>();
  KinectInterop::SensorData record;
  record.depthImageWidth = 8;
  record.depthImageHeight = 8;
  sensor->InitPoseEstimation(&record, k4a::Calibration{});
  ASSERT_NE(sensor->GetFloorDetector(), nullptr);
  // The first sample with |y| >= 1 sets the flip.
  sensor->ProcessImuFrame(Rest(10000, Vector3(0, -9.8f, 0)));
  EXPECT_TRUE(sensor->GetFlipImuRotation());
  EXPECT_EQ(sensor->GetFloorDetector()->GetImuUpVector(), Vector3::up);  // not from the poll thread
  sensor->ProcessImuFrame(Rest(20000, Vector3(0, 0, -9.8f)));
  sensor->UpdateSensorData(&record, nullptr, false);
  // Angle ignores length, so (0, 0, -9.8) matches the unit vector; the direction of the first
  // sample would be 90 degrees off.
  EXPECT_LT(Vector3::Angle(sensor->GetFloorDetector()->GetImuUpVector(), Vector3(0, 0, -1)), 0.01f);

  sensor->EnablePoseStream(&record, false);
  EXPECT_EQ(sensor->GetFloorDetector(), nullptr);
  sensor->EnablePoseStream(&record, true);
  EXPECT_NE(sensor->GetFloorDetector(), nullptr);
  sensor->CloseSensor(&record);
  EXPECT_EQ(sensor->GetFloorDetector(), nullptr);
}

// Moves an angle from 0..360 to -180..180, so a tilt of -10 that reads as 350 compares as -10.
float Signed(float deg) { return deg > 180.0f ? deg - 360.0f : deg; }

// The IMU pose of a device standing still, from its first samples: level (exactly, or as the
// simulated device reads with its noise) is level, not upside down, and a tilt is the tilt.
TEST(K4APose, ImuPoseOfADeviceAtRestIsHowItStands) {
  const struct {
    const char* name;
    float tilt;
    bool exact;
  } cases[] = {{"exactly level", 0.0f, true}, {"level", 0.0f, false}, {"tilted down", 10.0f, false},
               {"tilted up", -10.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<k4a::K4ADevice> device;
    if (!c.exact) {
      device = k4a::testing::StartedDevice(k4a::testing::SteppedScene(1.0f, c.tilt));
      ASSERT_TRUE(device && device->StartImu());
    }
    K4AImuPose pose;
    pose.Reset(false);
    std::optional<K4AImuPose::Pose> last;
    for (int i = 0; i < 300; ++i) {
      K4AImuSample s = Rest(10000 + 6000 * static_cast<uint64_t>(i), Vector3(0, 0, -9.81f));
      if (device) {
        k4a::ImuSample read{};
        // The stepped clock moves with the captures read.
        for (int tries = 0; device->GetImuSample(read, 0) != k4a::WaitResult::Succeeded; ++tries) {
          std::shared_ptr<k4a::Capture> capture;
          // A poll with timeout 0 does not wait, so a device that yields no sample fails here
          // after ten captures instead of looping forever.
          ASSERT_LT(tries, 10);
          device->GetCapture(capture, 1000);
        }
        s.acc = Vector3(read.accSample.x, read.accSample.y, read.accSample.z);
        s.gyro = Vector3(read.gyroSample.x, read.gyroSample.y, read.gyroSample.z);
        // Microseconds become ticks of 100 ns, and the gyro takes the accelerometer's time so that
        // both halves of the sample agree.
        s.accTimestamp = s.gyroTimestamp = read.accTimestampUsec * 10;
      }
      // A sample without a pose, such as the first one, leaves last as it was, so the checks see
      // the newest pose.
      if (auto p = pose.ProcessSample(s, true)) last = p;
    }
    ASSERT_TRUE(last);
    const Vector3 e = last->rotation.EulerAngles();
    EXPECT_NEAR(Signed(e.x), c.tilt, 0.5f);
    EXPECT_NEAR(Signed(e.z), 0.0f, 0.5f);
  }
}

}  // namespace
}  // namespace orvane
