/*
 * Exercises the Azure Kinect sensor interface without hardware, against an in-memory device and a
 * one-capture recording. The installed backend hands out fake devices; a shared log scripts their
 * failures and captures and counts what the sensor does to them. A live test installs the backend
 * before opening the sensor, then polls, and runs the processing and update steps before reading
 * the record. Recordings take another route, through a playback opener the test swaps in and puts
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>

#include "engine/Log.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/SensorData.h"

#include <unistd.h>

namespace orvane {
namespace {

using KinectInterop::FrameSource;

// A plain camera with the principal point in the image centre and the focal length equal to the
// width: 4 x 2 gives cx = 2, cy = 1 and fx = fy = 4.
k4a::CameraCalibration Camera(int w, int h) {
  k4a::CameraCalibration c;
  c.resolutionWidth = w;
  c.resolutionHeight = h;
  c.intrinsics.model = k4a::LensModel::BrownConrady;
  c.intrinsics.parameterCount = 15;
  c.intrinsics[k4a::kCx] = w / 2.0f;
  c.intrinsics[k4a::kCy] = h / 2.0f;
  c.intrinsics[k4a::kFx] = c.intrinsics[k4a::kFy] = static_cast<float>(w);
  return c;
}

// Keeps frames tiny: 16 depth pixels and 8 colour pixels. The fakes return it whatever modes are
// configured, so the record's image sizes come from here.
k4a::Calibration SmallCalibration() {
  k4a::Calibration cal;
  cal.depthCameraCalibration = Camera(4, 4);
  cal.colorCameraCalibration = Camera(4, 2);
  return cal;
}

// Held by shared_ptr in the test, the backend and the device, so the counters can still be read
// after the sensor has destroyed the device. There is no lock, so tests change the fields only
// while no poll thread runs.
struct DeviceLog {
  int opened = 0, closed = 0, camerasStopped = 0;
  bool startCameras = true;
  bool unplugged = false;  // reads fail as after the cable was pulled
  k4a::DeviceConfiguration config;
  std::vector<std::shared_ptr<k4a::Capture>> captures;
};

class FakeDevice final : public k4a::K4ADevice {
 public:
  // Construction counts as opening and destruction as closing, so equal counters mean that no
  // device was left open.
  explicit FakeDevice(std::shared_ptr<DeviceLog> log) : log_(std::move(log)) { ++log_->opened; }
  ~FakeDevice() override { ++log_->closed; }
  std::string GetSerialNumber() const override { return "FAKE1"; }
  bool StartCameras(const k4a::DeviceConfiguration& config) override {
    // Stored before the answer is given, so the requested configuration can be read even when the
    // start fails.
    log_->config = config;
    return log_->startCameras;
  }
  void StopCameras() override { ++log_->camerasStopped; }
  bool StartImu() override { return true; }
  void StopImu() override {}
  bool GetCalibration(k4a::DepthMode, k4a::ColorResolution, k4a::Calibration& out) const override {
    out = SmallCalibration();
    return true;
  }
  k4a::WaitResult GetCapture(std::shared_ptr<k4a::Capture>& out, int32_t) override {
    // Checked ahead of the queue, so a pulled cable fails the read even if captures are waiting.
    // An empty queue is a mere timeout, which the sensor must not take for the end of the stream.
    if (log_->unplugged) return k4a::WaitResult::Failed;
    if (log_->captures.empty()) return k4a::WaitResult::Timeout;
    out = log_->captures.front();
    log_->captures.erase(log_->captures.begin());
    return k4a::WaitResult::Succeeded;
  }
  k4a::WaitResult GetImuSample(k4a::ImuSample&, int32_t) override { return k4a::WaitResult::Timeout; }

 private:
  std::shared_ptr<DeviceLog> log_;
};

class FakeBackend final : public k4a::K4ADeviceBackend {
 public:
  explicit FakeBackend(std::shared_ptr<DeviceLog> log) : log_(std::move(log)) {}
  std::string Name() const override { return "fake"; }
  uint32_t GetInstalledCount() override { return 1; }
  std::unique_ptr<k4a::K4ADevice> Open(uint32_t) override { return std::make_unique<FakeDevice>(log_); }

 private:
  std::shared_ptr<DeviceLog> log_;
};

// Ties the fake backend to a scope. Declare it before the sensor: locals are destroyed in reverse
// order, so the sensor is gone before the backend is taken away.
struct Backend {
  std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
  Backend() { k4a::SetDeviceBackend(std::make_unique<FakeBackend>(log)); }
  ~Backend() { k4a::SetDeviceBackend(nullptr); }
};

TEST(K4ASensor, OpenFailuresReportAndCloseTheDevice) {
  Backend backend;
  {
    ScopedLogCapture log;
    Kinect4AzureInterface sensor;
    // Indexes count from 0 and the backend reports one device, so 1 is the first index out of
    // range.
    sensor.deviceIndex = 1;
    EXPECT_EQ(sensor.OpenSensor(nullptr, FrameSource::TypeDepth, false, false), nullptr);
    EXPECT_TRUE(log.Contains("  D1 is not available: 1 device found.",
                             LogLevel::Error));
    // The index is rejected from the installed count alone, before the backend is asked to open
    // anything.
    EXPECT_EQ(backend.log->opened, 0);
  }
  {
    // The cameras do not start: the opened device is closed again.
    backend.log->startCameras = false;
    Kinect4AzureInterface sensor;
    EXPECT_EQ(sensor.OpenSensor(nullptr, FrameSource::TypeDepth, false, false), nullptr);
    EXPECT_EQ(backend.log->opened, 1);
    // The sensor is still in scope and CloseSensor was not called, so the failed OpenSensor itself
    // must have released the device.
    EXPECT_EQ(backend.log->closed, 1);
  }
}

// The pose stream is switched on and off on the frame thread while the poll thread polls the
// device: the IMU state they share is synchronised (ThreadSanitizer).
TEST(K4ASensor, PoseStreamTogglesWhileThePollThreadRuns) {
  Backend backend;
  Kinect4AzureInterface sensor;
  sensor.detectFloorForPoseEstimation = false;
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypePose, false, false);
  ASSERT_NE(record, nullptr);
  std::atomic<bool> stop{false};
  std::thread poll([&] {
    while (!stop) sensor.PollSensorFrames(record.get());
  });
  // Starts by switching off and, with i = 199 as the last step, ends by switching on. That is why
  // the pose flag is expected to be set after the loop.
  for (int i = 0; i < 200; ++i) sensor.EnablePoseStream(record.get(), i % 2 == 1);
  stop = true;
  // The poll thread uses both the sensor and the record, so it has to finish before the flags are
  // read and the sensor is closed.
  poll.join();
  EXPECT_TRUE(HasFlag(sensor.frameSourceFlags, FrameSource::TypePose));
  sensor.CloseSensor(record.get());
}

TEST(K4ASensor, OpensWithTheDeviceSetupAndCopiesOnlyUsableColor) {
  Backend backend;
  Kinect4AzureInterface sensor;
  // The frame rate is part of the colour mode, so the device has to be configured for 15 fps.
  sensor.colorCameraMode = K4ASensorModes::ColorCameraMode::_4096_x_3072_15Fps;
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeColor | FrameSource::TypeDepth, true, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(backend.log->config.cameraFps, k4a::Fps::Fps15);
  EXPECT_EQ(backend.log->config.colorFormat, k4a::ImageFormat::ColorBgra32);
  EXPECT_TRUE(backend.log->config.synchronizedImagesOnly);
  EXPECT_EQ(sensor.GetSensorDeviceId(), "FAKE1");
  // The widths come from the calibration, not from the 4096 x 3072 mode chosen above.
  EXPECT_EQ(record->depthImageWidth, 4);
  EXPECT_EQ(record->colorImageWidth, 4);
  ASSERT_NE(record->depthCamIntr, nullptr);

  // A capture with depth and a colour image of the wrong size: depth taken, colour skipped once.
  auto capture = k4a::Capture::Create();
  auto depth = k4a::Image::Create(k4a::ImageFormat::Depth16, 4, 4);
  // Each pixel holds 1000 plus its index, so the value 1005 at index 5 below also proves that the
  // pixels kept their order.
  for (int i = 0; i < 16; ++i) reinterpret_cast<uint16_t*>(depth->GetBuffer())[i] = static_cast<uint16_t>(1000 + i);
  depth->SetDeviceTimestampUsec(500);
  capture->SetDepthImage(depth);
  // 8 x 8 does not match the 4 x 2 of the calibration. Queuing the same capture twice gives the
  // warning a second chance to appear, and it must not take it.
  capture->SetColorImage(k4a::Image::Create(k4a::ImageFormat::ColorBgra32, 8, 8));
  ScopedLogCapture log;
  backend.log->captures = {capture, capture};
  sensor.PollSensorFrames(record.get());
  sensor.PollSensorFrames(record.get());
  EXPECT_EQ(log.Count("Color image skipped", LogLevel::Warning), 1u);
  sensor.ProcessSensorDataInThread(record.get());
  sensor.UpdateSensorData(record.get(), nullptr, false);
  // The timestamp of 500 microseconds arrives as 5000, that is, in units of 100 ns.
  EXPECT_EQ(record->lastDepthFrameTime, 5000u);
  EXPECT_EQ(record->depthImage[5], 1005);

  // Unplugged while the cameras run: said once, and the stream has ended.
  EXPECT_FALSE(sensor.IsStreamEnded());
  backend.log->unplugged = true;
  // Three failed reads in a row must leave a single error in the log.
  for (int i = 0; i < 3; ++i) sensor.PollSensorFrames(record.get());
  EXPECT_EQ(log.Count("stopped delivering frames", LogLevel::Error), 1u);
  EXPECT_TRUE(sensor.IsStreamEnded());

  sensor.CloseSensor(record.get());
  EXPECT_EQ(backend.log->camerasStopped, 1);
  EXPECT_EQ(backend.log->closed, 1);
}

// A recording of one capture.
class OneCapturePlayback final : public k4a::K4APlayback {
 public:
  k4a::RecordConfiguration GetRecordConfiguration() const override {
    k4a::RecordConfiguration c;
    c.depthMode = k4a::DepthMode::NfovUnbinned;
    c.depthTrackEnabled = true;
    return c;
  }
  bool GetCalibration(k4a::Calibration& out) const override {
    out = SmallCalibration();
    return true;
  }
  bool SeekTimestamp(int64_t offsetUsec, k4a::SeekOrigin) override {
    // Seeking decides whether the capture is still ahead: an offset of up to one second rewinds to
    // it, while 5 s lands behind it and the next read reports the end.
    read_ = offsetUsec > 1000000;  // past the capture after a second
    return true;
  }
  k4a::StreamResult GetNextCapture(std::shared_ptr<k4a::Capture>& out) override {
    if (read_) return k4a::StreamResult::Eof;
    out = k4a::Capture::Create();
    read_ = true;
    return k4a::StreamResult::Succeeded;
  }
  k4a::StreamResult GetNextImuSample(k4a::ImuSample&) override { return k4a::StreamResult::Eof; }
  uint64_t GetRecordingLengthUsec() const override { return 0; }

 private:
  bool read_ = false;
};

TEST(K4ASensor, EndOfRecordingIsLoggedOnceAndLoopingRestarts) {
  // The process id keeps test processes running side by side from sharing a file.
  const auto file = std::filesystem::temp_directory_path() / ("orvane_rec_" + std::to_string(::getpid()) + ".mkv");
  std::ofstream(file) << "x";
  // The fake opener ignores the path, so the file's content does not matter. The previous opener
  // is kept and put back after the loop.
  auto previous = k4a::SetPlaybackOpener(
      [](const std::string&, std::string&) -> std::unique_ptr<k4a::K4APlayback> { return std::make_unique<OneCapturePlayback>(); });
  for (const bool loop : {false, true}) {
    // A new capture for each pass, so the counts of the first pass do not leak into the second.
    ScopedLogCapture log;
    Kinect4AzureInterface sensor;
    sensor.deviceStreamingMode = KinectInterop::DeviceStreamingMode::PlayRecording;
    sensor.recordingFile = file.string();
    sensor.loopPlayback = loop;
    sensor.playbackPosSeconds = 5.0f;  // fixed position past the only capture
    auto record = sensor.OpenSensor(nullptr, FrameSource::TypeDepth, false, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(sensor.GetSensorDeviceId(), file.stem().string());
    for (int i = 0; i < 3; ++i) sensor.PollSensorFrames(record.get());
    // The fixed position lies past the capture, so with looping each poll runs into the end again
    // and restarts: three polls, three messages. Without looping the end is logged on one poll and
    // the others stay silent.
    EXPECT_EQ(log.Count("End of recording reached: "), loop ? 3u : 1u);
    EXPECT_EQ(log.Count("Looping playback..."), loop ? 3u : 0u);
    sensor.CloseSensor(record.get());
  }
  k4a::SetPlaybackOpener(previous);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace orvane
