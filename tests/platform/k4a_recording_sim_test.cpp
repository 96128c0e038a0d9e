// A recording of the simulated device plays back as a device whose tracker reports the same
// bodies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "k4a/sim_fixture.h"
#include "platform/k4a/mkv/K4ARecorder.h"
#include "platform/k4a/mkv/MkvPlayback.h"
#include "platform/k4a/mkv/PlaybackDevice.h"
#include "platform/k4a/mkv/RecordingDevice.h"
#include "platform/k4abt/K4ABackends.h"
#include "platform/k4abt/SimulatedTracker.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4a::mkv {
namespace {

namespace fs = std::filesystem;

// Simulated captures are recorded while they are also kept in memory; the file is then opened as a
// device with a tracker, and each tracked frame is compared with the bodies attached to the live
// capture of the same index.
TEST(RecordingOfSimulatedDevice, PlaysBackToTheSameBodies) {
  // The process id keeps test processes that run at the same time from writing to one file.
  const fs::path path = fs::temp_directory_path() / ("orvane_sim_" + std::to_string(::getpid()) + ".mkv");
  const DeviceConfiguration config = testing::NfovWith720p();
  auto device = testing::StartedDevice(testing::SteppedScene(1.0f, 10.0f, {testing::Visitor("stand", 0.0f, 2.5f)}));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->StartImu());
  Calibration calibration;
  ASSERT_TRUE(device->GetCalibration(config.depthMode, config.colorResolution, calibration));
  RecorderSettings settings;
  // The body track carries the simulated truth, which the playback tracker needs to report the
  // same bodies.
  settings.imuTrack = settings.bodyTrack = true;
  std::string error;
  auto recorder = K4ARecorder::Create(path.string(), config, calibration, settings, error);
  ASSERT_TRUE(recorder) << error;
  std::vector<std::shared_ptr<Capture>> live;
  // Each capture is written and also kept. The IMU queue is then drained with a timeout of 0,
  // which takes what is ready and ends at the first result other than Succeeded.
  for (int f = 0; f < 6; ++f) {
    std::shared_ptr<Capture> c;
    ASSERT_EQ(device->GetCapture(c, 1000), WaitResult::Succeeded);
    ASSERT_TRUE(recorder->WriteCapture(*c));
    live.push_back(c);
    ImuSample s;
    while (device->GetImuSample(s, 0) == WaitResult::Succeeded) ASSERT_TRUE(recorder->WriteImuSample(s));
  }
  // The recording has to be closed before it is opened again below, as closing finishes the file.
  ASSERT_TRUE(recorder->Close(error)) << error;
  device->StopCameras();

  k4abt::SensorBackends backends;
  // The text after "playback:" is the path. One call fills both the device backend and the tracker
  // backend.
  ASSERT_TRUE(k4abt::MakeSensorBackends("playback:" + path.string(), backends, error)) << error;
  auto playback = backends.devices->Open(0);
  ASSERT_TRUE(playback);
  Calibration recorded;
  ASSERT_TRUE(playback->GetCalibration(config.depthMode, config.colorResolution, recorded));
  auto tracker = backends.trackers->CreateTracker(recorded, {}, error);
  ASSERT_TRUE(tracker) << error;
  // With smoothing off a joint depends on its own frame alone, so it can be held against that
  // frame's truth.
  tracker->SetTemporalSmoothing(0.0f);
  ASSERT_TRUE(playback->StartCameras(config));
  // One capture goes in and one result comes out on each pass, which keeps the popped frame, the
  // played capture and the live one in step.
  for (const auto& want : live) {
    std::shared_ptr<Capture> c;
    ASSERT_EQ(playback->GetCapture(c, 1000), WaitResult::Succeeded);
    EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), want->GetDepthImage()->GetDeviceTimestampUsec());
    // The truth is taken from the live capture and not from the played one, so the comparison
    // spans the whole way through the file.
    const auto truth = std::dynamic_pointer_cast<const k4abt::TrueBodies>(want->GetAttachment());
    ASSERT_TRUE(truth);
    ASSERT_EQ(tracker->EnqueueCapture(c, 1000), WaitResult::Succeeded);
    std::unique_ptr<k4abt::BodyFrame> frame;
    ASSERT_EQ(tracker->PopResult(frame, 2000), WaitResult::Succeeded);
    ASSERT_EQ(frame->GetNumBodies(), truth->bodies.size());
    // Body 0 is read below, so an empty frame has to stop the test here, even if the truth were
    // empty too.
    ASSERT_GE(frame->GetNumBodies(), 1u);
    EXPECT_EQ(frame->GetBodyId(0), truth->bodies[0].id);
    k4abt::Skeleton skeleton;
    ASSERT_TRUE(frame->GetBodySkeleton(0, skeleton));
    // The recorded truth, with the playback tracker's jitter (5 mm at 2 m, 6 mm here): within 5 sigma.
    for (int j : {k4abt::kPelvis, k4abt::kHead, k4abt::kHandRight}) {
      // The visitor is placed with 2.5 and the noise is given for 2 m, so the factor is 2.5 / 2 =
      // 1.25. With 5 mm of noise the bound is 5 * 1.25 * 5 = 31.25 mm.
      EXPECT_NEAR(skeleton.joints[j].position.x, truth->bodies[0].skeleton.joints[j].position.x,
                  5.0f * 1.25f * k4abt::kSimulatedTrackerNoiseMm);
      EXPECT_NEAR(skeleton.joints[j].position.z, truth->bodies[0].skeleton.joints[j].position.z,
                  5.0f * 1.25f * k4abt::kSimulatedTrackerNoiseMm);
      EXPECT_EQ(skeleton.joints[j].confidenceLevel, truth->bodies[0].skeleton.joints[j].confidenceLevel);
    }
    const auto map = frame->GetBodyIndexMap();
    ASSERT_TRUE(map);
    // The index map gets no tolerance: each byte must equal the truth.
    EXPECT_EQ(std::vector<uint8_t>(map->GetBuffer(), map->GetBuffer() + map->GetSize()),
              std::vector<uint8_t>(truth->bodyIndexMap->GetBuffer(),
                                   truth->bodyIndexMap->GetBuffer() + truth->bodyIndexMap->GetSize()));
  }
  playback->StopCameras();
  fs::remove(path);

  // A prefix without a path and a path that does not exist are both refused, and the second error
  // must name the file.
  EXPECT_FALSE(k4abt::MakeSensorBackends("playback:", backends, error));
  EXPECT_FALSE(k4abt::MakeSensorBackends("playback:/nonexistent/x.mkv", backends, error));
  EXPECT_NE(error.find("/nonexistent/x.mkv"), std::string::npos);
}

// The caller only uses the device, and the wrapping backend writes the file as a side effect. The
// file is then read twice: directly, to count and identify what was stored, and as a device, to
// check the colour conversion.
TEST(RecordingOfSimulatedDevice, RecordingBackendRecordsWhatItsDevicesDeliver) {
  const fs::path path = fs::temp_directory_path() / ("orvane_simrec_" + std::to_string(::getpid()) + ".mkv");
  auto model = std::make_shared<orvane::sim::SceneModel>();
  std::string error;
  ASSERT_TRUE(model->Build(testing::SteppedScene(1.0f, 10.0f, {testing::Visitor("stand", 0.0f, 2.5f)}), error));
  // The wrapper owns the simulated backend and passes its captures and samples on to the caller,
  // so what is counted here is what the file should hold.
  RecordingDeviceBackend backend(std::make_unique<sim::SimulatedDeviceBackend>(model), path.string());
  auto device = backend.Open(0);
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->StartCameras(testing::NfovWith720p()));
  ASSERT_TRUE(device->StartImu());
  std::vector<uint64_t> frameTimes;
  std::shared_ptr<Image> firstColor;
  size_t imuSamples = 0;
  for (int f = 0; f < 4; ++f) {
    std::shared_ptr<Capture> c;
    ASSERT_EQ(device->GetCapture(c, 1000), WaitResult::Succeeded);
    frameTimes.push_back(c->GetDepthImage()->GetDeviceTimestampUsec());
    // The first colour image is kept in its original BGRA form for the comparison at the end.
    if (!firstColor) firstColor = c->GetColorImage();
    ImuSample s;
    while (device->GetImuSample(s, 0) == WaitResult::Succeeded) ++imuSamples;
  }
  // Stopping the cameras must leave a complete file, because the path is opened next while the
  // device object still exists.
  device->StopCameras();

  auto playback = OpenMkvPlayback(path.string(), error);
  ASSERT_TRUE(playback) << error;
  EXPECT_TRUE(playback->GetRecordConfiguration().imuTrackEnabled);
  // BGRA colour is recorded as MJPG, as the device records it.
  EXPECT_TRUE(playback->GetRecordConfiguration().colorTrackEnabled);
  EXPECT_EQ(playback->GetRecordConfiguration().colorFormat, ImageFormat::ColorMjpg);
  for (uint64_t t : frameTimes) {
    std::shared_ptr<Capture> c;
    ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
    EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), t);
    ASSERT_TRUE(c->GetColorImage());
    EXPECT_EQ(c->GetColorImage()->GetFormat(), ImageFormat::ColorMjpg);
    EXPECT_TRUE(std::dynamic_pointer_cast<const k4abt::TrueBodies>(c->GetAttachment()));
  }
  std::shared_ptr<Capture> c;
  // Exactly the four delivered captures are in the file, with no extra one at the end.
  EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Eof);
  size_t played = 0;
  ImuSample s;
  while (playback->GetNextImuSample(s) == StreamResult::Succeeded) ++played;
  // Without this check, 0 samples played would equal 0 delivered and the next line would prove
  // nothing.
  EXPECT_GT(imuSamples, 0u);
  EXPECT_EQ(played, imuSamples);

  // Played as a device started for BGRA, the colour is BGRA again, close to what was recorded.
  PlaybackDeviceBackend replay(path.string());
  auto replayed = replay.Open(0);
  // The configuration asks for BGRA while the file holds MJPG, so the playback device has to
  // decode.
  ASSERT_TRUE(replayed && replayed->StartCameras(testing::NfovWith720p()));
  ASSERT_EQ(replayed->GetCapture(c, 5000), WaitResult::Succeeded);
  const auto color = c->GetColorImage();
  ASSERT_TRUE(color && firstColor);
  EXPECT_EQ(color->GetFormat(), ImageFormat::ColorBgra32);
  ASSERT_EQ(color->GetWidthPixels(), firstColor->GetWidthPixels());
  ASSERT_EQ(color->GetHeightPixels(), firstColor->GetHeightPixels());
  // Equal times make sure that both images show the same moment before their pixels are compared.
  EXPECT_EQ(color->GetDeviceTimestampUsec(), firstColor->GetDeviceTimestampUsec());
  // This is the mean absolute difference per byte, on a scale of 0 to 255. The bytes are promoted
  // to int before the subtraction, so 3 - 5 gives -2 and does not wrap.
  double difference = 0.0;
  // Taking the smaller size keeps the loop inside both buffers if one of them has padding.
  const size_t bytes = std::min(color->GetSize(), firstColor->GetSize());
  for (size_t i = 0; i < bytes; ++i) difference += std::abs(color->GetBuffer()[i] - firstColor->GetBuffer()[i]);
  EXPECT_LT(difference / static_cast<double>(bytes), 3.0);  // JPEG at quality 90, rows the right way up
  fs::remove(path);
}

}  // namespace
}  // namespace orvane::k4a::mkv
