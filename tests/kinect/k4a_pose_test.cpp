#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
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
  sensor.detectFloorForPoseEstimation = false;
  KinectInterop::SensorData record;
  sensor.InitPoseEstimation(&record, k4a::Calibration{});
  EXPECT_EQ(sensor.GetFloorDetector(), nullptr);
  sensor.ProcessImuFrame(Rest(10000));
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
  EXPECT_LT(Vector3::Angle(sensor->GetFloorDetector()->GetImuUpVector(), Vector3(0, 0, -1)), 0.01f);

  sensor->EnablePoseStream(&record, false);
  EXPECT_EQ(sensor->GetFloorDetector(), nullptr);
  sensor->EnablePoseStream(&record, true);
  EXPECT_NE(sensor->GetFloorDetector(), nullptr);
  sensor->CloseSensor(&record);
  EXPECT_EQ(sensor->GetFloorDetector(), nullptr);
}

}  // namespace
}  // namespace orvane
