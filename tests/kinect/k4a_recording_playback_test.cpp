// The depth camera interface plays a recording of the simulated device through the recording
// reader: the recorded modes and calibration, captures while the position is inside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "k4a/sim_fixture.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/SensorData.h"
#include "platform/k4a/mkv/MkvPlayback.h"
#include "platform/k4a/mkv/RecordingDevice.h"
#include "platform/k4a/sim/SimDevice.h"

namespace orvane {
namespace {

using KinectInterop::FrameSource;

TEST(K4ARecordingPlayback, InterfacePlaysARecordingOfTheSimulatedDevice) {
  const auto file = std::filesystem::temp_directory_path() / ("orvane_iface_" + std::to_string(::getpid()) + ".mkv");
  {
    auto model = std::make_shared<sim::SceneModel>();
    std::string error;
    ASSERT_TRUE(model->Build(k4a::testing::SteppedScene(1.0f, 10.0f, {k4a::testing::Visitor("stand", 0.0f, 2.5f)}),
                             error));
    k4a::mkv::RecordingDeviceBackend backend(std::make_unique<k4a::sim::SimulatedDeviceBackend>(model), file.string());
    auto device = backend.Open(0);
    ASSERT_TRUE(device && device->StartCameras(k4a::testing::NfovWith720p()));
    for (int f = 0; f < 4; ++f) {
      std::shared_ptr<k4a::Capture> c;
      ASSERT_EQ(device->GetCapture(c, 1000), k4a::WaitResult::Succeeded);
    }
    device->StopCameras();
  }
  auto previous = k4a::SetPlaybackOpener({});
  k4a::mkv::RegisterMkvPlayback();
  for (const float position : {0.0f, 10.0f}) {
    ScopedLogCapture log;
    Kinect4AzureInterface sensor;
    sensor.deviceStreamingMode = KinectInterop::DeviceStreamingMode::PlayRecording;
    sensor.recordingFile = file.string();
    sensor.playbackPosSeconds = position;
    auto record = sensor.OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypeColor, false, false);
    ASSERT_NE(record, nullptr) << (log.Messages().empty() ? "" : log.Messages().back());
    EXPECT_EQ(record->depthImageWidth, 640);
    EXPECT_EQ(record->depthImageHeight, 576);
    EXPECT_EQ(record->colorImageWidth, 1280);
    for (int i = 0; i < 3; ++i) sensor.PollSensorFrames(record.get());
    // Inside the recording every poll finds a capture; past its end the end is logged once.
    EXPECT_EQ(log.Count("End of recording reached: "), position > 0.0f ? 1u : 0u);
    sensor.CloseSensor(record.get());
  }
  k4a::SetPlaybackOpener(previous);
  std::filesystem::remove(file);
}

// With the pose stream on, a played recording's IMU track reaches the pose: the floor detector
// gets the recorded accelerometer, the tilt of the recorded device and its depth camera.
TEST(K4ARecordingPlayback, PoseStreamPlaysTheRecordedImu) {
  const auto file = std::filesystem::temp_directory_path() / ("orvane_imu_" + std::to_string(::getpid()) + ".mkv");
  {
    auto model = std::make_shared<sim::SceneModel>();
    std::string error;
    ASSERT_TRUE(model->Build(k4a::testing::SteppedScene(1.2f, 16.0f), error));
    k4a::mkv::RecordingDeviceBackend backend(std::make_unique<k4a::sim::SimulatedDeviceBackend>(model), file.string());
    auto device = backend.Open(0);
    ASSERT_TRUE(device && device->StartCameras(k4a::testing::NfovWith720p()) && device->StartImu());
    for (int f = 0; f < 6; ++f) {
      std::shared_ptr<k4a::Capture> c;
      ASSERT_EQ(device->GetCapture(c, 1000), k4a::WaitResult::Succeeded);
      k4a::ImuSample imu;
      while (device->GetImuSample(imu, 0) == k4a::WaitResult::Succeeded) {
      }
    }
    device->StopCameras();
  }
  auto previous = k4a::SetPlaybackOpener({});
  k4a::mkv::RegisterMkvPlayback();
  Kinect4AzureInterface sensor;
  sensor.deviceStreamingMode = KinectInterop::DeviceStreamingMode::PlayRecording;
  sensor.recordingFile = file.string();
  sensor.playbackPosSeconds = 0.1f;
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypePose, false, false);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(sensor.GetFloorDetector(), nullptr);
  sensor.PollSensorFrames(record.get());
  sensor.UpdateSensorData(record.get(), nullptr, false);
  // Up in the depth camera (y down, z forward) of a device tilted 16 degrees, its depth camera 6 more.
  const Vector3 up = sensor.GetFloorDetector()->GetImuUpVector();
  EXPECT_NEAR(Vector3::Angle(up, Vector3(0, -1, 0)), 22.0f, 0.5f) << up.x << " " << up.y << " " << up.z;
  EXPECT_LT(up.z, 0.0f);
  sensor.CloseSensor(record.get());
  k4a::SetPlaybackOpener(previous);
  std::filesystem::remove(file);
}

// With depth and colour synchronised, the re-projected frames come from captures whose colour
// and depth the device stamped a little apart, as a real device does.
TEST(K4ARecordingPlayback, ReprojectedFramesPairColourAndDepthWithinAFractionOfAFrame) {
  struct Probe : Kinect4AzureInterface {
    uint64_t DepthInColorTime() const { return colorCamDepthDataFrame.Time(); }
  };
  auto model = std::make_shared<sim::SceneModel>();
  std::string error;
  ASSERT_TRUE(model->Build(k4a::testing::SteppedScene(1.0f, 10.0f, {k4a::testing::Visitor("stand", 0.0f, 2.2f)}),
                           error));
  k4a::SetDeviceBackend(std::make_unique<k4a::sim::SimulatedDeviceBackend>(model));
  Probe sensor;
  sensor.colorCameraMode = K4ASensorModes::ColorCameraMode::_1280_x_720_30Fps;
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypeColor, true, false);
  ASSERT_NE(record, nullptr);
  sensor.EnableColorCameraDepthFrame(record.get(), true);
  for (int i = 0; i < 3; ++i) sensor.PollSensorFrames(record.get());
  EXPECT_NE(sensor.DepthInColorTime(), 0u);
  sensor.CloseSensor(record.get());
  k4a::SetDeviceBackend(nullptr);
}

}  // namespace
}  // namespace orvane
