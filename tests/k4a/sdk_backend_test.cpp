/*
 * Checks the "sdk" sensor backends against a loaded library and against a path where there is
 * none. The library is chosen through environment variables, which must be set before
 * MakeSensorBackends runs. With the library present, one test follows the data through: the
 * device's calibration sets up the tracker, its capture is queued there, and the resulting body
 * frame is matched to that capture by the depth image's time stamp. The other test expects the
 * backends to be made all the same, but with no device and no tracker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/Log.h"
#include "platform/k4a/sim/SimCalibration.h"
#include "platform/k4a/sim/SimDevice.h"
#include "platform/k4abt/K4ABackends.h"
#include "platform/k4abt/SdkBackend.h"

namespace orvane::k4abt {
namespace {

// Points the loader at the stand-in library (both roles) for one test.
class StandIn {
 public:
  // An unset or empty variable leaves ok_ false and the loader's variables untouched; the test
  // must check ok() before it goes on.
  StandIn() {
    const char* path = std::getenv("ORVANE_K4A_STANDIN");
    ok_ = path && *path;
    if (!ok_) return;
    setenv("ORVANE_K4A_LIB", path, 1);
    setenv("ORVANE_K4ABT_LIB", path, 1);
  }
  // Clears the variables for later tests in this process. They are removed, not put back to values
  // they had before.
  ~StandIn() {
    unsetenv("ORVANE_K4A_LIB");
    unsetenv("ORVANE_K4ABT_LIB");
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Through the loaded library: the device opens with its serial and calibration, streams
// captures and IMU samples with time-outs told apart, and the tracker delivers the bodies of
// the device's captures with their index map and input capture.
TEST(SdkBackend, LoadsTheStandInAndDeliversBodies) {
  // Declared first, so it is destroyed last and the variables stay set until the tracker, the
  // device and the backends are gone.
  StandIn standIn;
  ASSERT_TRUE(standIn.ok()) << "ORVANE_K4A_STANDIN is not set";
  ScopedLogCapture log;
  SensorBackends sdk;
  std::string error;
  ASSERT_TRUE(MakeSensorBackends("sdk", sdk, error)) << error;
  EXPECT_EQ(sdk.devices->Name(), "sdk");
  EXPECT_EQ(sdk.trackers->Name(), "sdk");
  EXPECT_TRUE(log.Messages().empty());
  ASSERT_EQ(sdk.devices->GetInstalledCount(), 1u);
  // Only index 0 exists, as the count of 1 above shows.
  EXPECT_FALSE(sdk.devices->Open(3));
  auto device = sdk.devices->Open(0);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetSerialNumber(), "000000000001");

  k4a::Calibration calib, expected;
  ASSERT_TRUE(device->GetCalibration(k4a::DepthMode::NfovUnbinned, k4a::ColorResolution::R720p, calib));
  // Computes the same calibration directly, so the exact comparisons show that nothing changes on
  // its way through the library.
  ASSERT_TRUE(k4a::sim::MakeCalibration(k4a::DepthMode::NfovUnbinned, k4a::ColorResolution::R720p, expected));
  EXPECT_EQ(calib.depthCameraCalibration.intrinsics.parameters, expected.depthCameraCalibration.intrinsics.parameters);
  EXPECT_EQ(calib.colorCameraCalibration.extrinsics.rotation, expected.colorCameraCalibration.extrinsics.rotation);
  EXPECT_EQ(calib.colorCameraCalibration.extrinsics.translation,
            expected.colorCameraCalibration.extrinsics.translation);
  EXPECT_EQ(calib.accelExtrinsics.rotation, expected.accelExtrinsics.rotation);
  EXPECT_EQ(calib.colorCameraCalibration.resolutionWidth, 1280);

  std::shared_ptr<k4a::Capture> capture;
  // Must come before StartCameras: stopped cameras report Failed, while Timeout is kept for
  // running ones with nothing due.
  EXPECT_EQ(device->GetCapture(capture, 0), k4a::WaitResult::Failed) << "cameras not started";
  k4a::DeviceConfiguration config;
  config.colorFormat = k4a::ImageFormat::ColorBgra32;
  config.colorResolution = k4a::ColorResolution::R720p;
  config.depthMode = k4a::DepthMode::NfovUnbinned;
  ASSERT_TRUE(device->StartCameras(config));
  ASSERT_TRUE(device->StartImu());
  ASSERT_EQ(device->GetCapture(capture, 0), k4a::WaitResult::Succeeded);
  ASSERT_TRUE(capture->GetDepthImage() && capture->GetColorImage() && capture->GetIrImage());
  EXPECT_EQ(capture->GetDepthImage()->GetWidthPixels(), 640);
  EXPECT_EQ(capture->GetColorImage()->GetStrideBytes(), 1280 * 4);
  // Kept as a number because the capture is released before the body frame that must carry this
  // stamp is popped.
  const uint64_t stamp = capture->GetDepthImage()->GetDeviceTimestampUsec();
  // The first frame's slot, give or take the device's timing jitter (three times jitterUs at most).
  EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(k4a::sim::kFirstFrameUsec),
              3.0 * sim::SensorSetup{}.jitterUs);
  k4a::ImuSample sample;
  ASSERT_EQ(device->GetImuSample(sample, 0), k4a::WaitResult::Succeeded);
  // The length of the vector is tested because it does not depend on how the sensor is tilted; at
  // rest it is gravity alone.
  EXPECT_NEAR(std::sqrt(sample.accSample.x * sample.accSample.x + sample.accSample.y * sample.accSample.y +
                        sample.accSample.z * sample.accSample.z),
              9.81, 0.1);
  EXPECT_EQ(device->GetImuSample(sample, 0), k4a::WaitResult::Timeout) << "no sample after the frame yet";

  auto tracker = sdk.trackers->CreateTracker(calib, {}, error);
  ASSERT_TRUE(tracker) << error;
  tracker->SetTemporalSmoothing(0.0f);
  // Refused at once and leaves nothing in the queue: the first result popped below carries stamp
  // 12345, from the next capture.
  EXPECT_EQ(tracker->EnqueueCapture(k4a::Capture::Create(), 0), k4a::WaitResult::Failed) << "no depth image";
  // A capture of ours (as a recording gives) goes in as a capture of the library, over our images.
  {
    auto ours = k4a::Capture::Create();
    auto depth = k4a::Image::Create(k4a::ImageFormat::Depth16, 640, 576, 640 * 2);
    ASSERT_TRUE(depth);
    depth->SetDeviceTimestampUsec(12345);
    depth->GetBuffer()[7] = 42;
    ours->SetDepthImage(depth);
    ASSERT_EQ(tracker->EnqueueCapture(ours, 0), k4a::WaitResult::Succeeded);
    std::unique_ptr<BodyFrame> frame;
    ASSERT_EQ(tracker->PopResult(frame, 1000), k4a::WaitResult::Succeeded);
    EXPECT_EQ(frame->GetDeviceTimestampUsec(), 12345u);
    auto input = frame->GetCapture();
    ASSERT_TRUE(input && input->GetDepthImage());
    // Equal addresses show that the pixels are shared through the library and back.
    EXPECT_EQ(input->GetDepthImage()->GetBuffer(), depth->GetBuffer()) << "our buffer, not a copy";
    EXPECT_EQ(input->GetDepthImage()->GetDeviceTimestampUsec(), 12345u);
  }
  ASSERT_EQ(tracker->EnqueueCapture(capture, 0), k4a::WaitResult::Succeeded);
  capture.reset();  // the tracker holds its own reference
  std::unique_ptr<BodyFrame> frame;
  ASSERT_EQ(tracker->PopResult(frame, 1000), k4a::WaitResult::Succeeded);
  ASSERT_EQ(frame->GetNumBodies(), 1u);
  EXPECT_EQ(frame->GetBodyId(0), 7u);
  // One body means index 0 is the only valid one; an index past the end gives the invalid id
  // instead of failing.
  EXPECT_EQ(frame->GetBodyId(1), kInvalidBodyId);
  Skeleton skeleton;
  ASSERT_TRUE(frame->GetBodySkeleton(0, skeleton));
  // Joint positions are in millimetres, so the pelvis is expected about 2 m from the depth camera,
  // give or take 20 cm.
  EXPECT_NEAR(skeleton.joints[kPelvis].position.z, 2000.0f, 200.0f);
  EXPECT_EQ(skeleton.joints[kPelvis].confidenceLevel, ConfidenceLevel::Medium);
  EXPECT_EQ(frame->GetDeviceTimestampUsec(), stamp);
  auto map = frame->GetBodyIndexMap();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->GetWidthPixels(), 640);
  size_t body = 0;
  // The map holds body indices, not ids: the body with id 7 is marked 0, and background pixels
  // hold 255. The limit of 5000 is about 1.4 percent of the 640 x 576 pixels.
  for (size_t i = 0; i < map->GetSize(); ++i) body += map->GetBuffer()[i] == 0;
  EXPECT_GT(body, 5000u);
  auto input = frame->GetCapture();
  ASSERT_TRUE(input && input->GetDepthImage());
  EXPECT_EQ(input->GetDepthImage()->GetDeviceTimestampUsec(), stamp);
  frame.reset();
  tracker->Shutdown();
  // After Shutdown an empty queue is Failed and not Timeout, so a reading loop can tell that no
  // more results will come.
  EXPECT_EQ(tracker->PopResult(frame, 0), k4a::WaitResult::Failed);
}

// Without the libraries the "sdk" device behaves as "none" and says so once.
TEST(SdkBackend, WithoutTheLibrariesBehavesAsNoDevice) {
  setenv("ORVANE_K4A_LIB", "/nonexistent/libsensor.so", 1);
  ScopedLogCapture log;
  SensorBackends sdk;
  std::string error;
  // A missing library is no error here: the call still succeeds, and the log carries the news.
  ASSERT_TRUE(MakeSensorBackends("sdk", sdk, error)) << error;
  // Cleared before the backends are used, so the path must have been read during
  // MakeSensorBackends for the message below to name it.
  unsetenv("ORVANE_K4A_LIB");
  EXPECT_EQ(sdk.devices->GetInstalledCount(), 0u);
  EXPECT_FALSE(sdk.trackers->CreateTracker({}, {}, error));
  // One message in all, although both the device count and the tracker were asked for; the two
  // text checks below therefore look at the same message.
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_TRUE(log.Contains("Sensor library not found (tried /nonexistent/libsensor.so, libk4a.so.1.4",
                           LogLevel::Warning));
  EXPECT_TRUE(log.Contains("no device and no body tracking"));
}

}  // namespace
}  // namespace orvane::k4abt
