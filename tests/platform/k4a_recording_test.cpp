/*
 * Writes recordings from synthetic images, IMU samples and bodies, then checks that playback
 * returns the same data. One group of helpers builds predictable input, Record writes it and
 * returns a copy of what it wrote, and the tests compare that copy with what comes out of the
 * file. Playback is tried as a stream with seeking and as a device that keeps the recorded pace.
 * The last tests cut or patch the bytes of a good file in memory and check which damage refuses
 * the file and which costs only a block or a cluster.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/k4a/mkv/Ebml.h"
#include "platform/k4a/mkv/K4ARecorder.h"
#include "platform/k4a/mkv/MkvPlayback.h"
#include "platform/k4a/mkv/PlaybackDevice.h"
#include "platform/k4a/mkv/BodyFrameCodec.h"

namespace orvane::k4a::mkv {
namespace {

namespace fs = std::filesystem;

// Fills the parameters in list order and then sets the metric radius by its own index, so that
// value wins over a list entry in the same place. The list must not be longer than the parameter
// array, since the loop has no bound of its own.
Intrinsics MakeIntrinsics(std::initializer_list<float> p) {
  Intrinsics intr;
  intr.model = LensModel::BrownConrady;
  intr.parameterCount = 14;
  int i = 0;
  for (float v : p) intr.parameters[i++] = v;
  intr[kMetricRadius] = 1.7f;
  return intr;
}

// The nine values are a row-major rotation about the x axis; the angle is turned from degrees into
// radians first.
Extrinsics RotationX(float degrees, std::array<float, 3> t) {
  const float a = degrees * 3.14159265f / 180.0f;
  Extrinsics e;
  e.rotation = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
  e.translation = t;
  return e;
}

// Builds the same calibration for the same modes each time, so a test can call it again for the
// expected values instead of keeping them. The optical centre and focal length scale with the
// image: a 320 x 288 depth image gets a centre of (159.3, 145.3) and a focal length of 252.8. The
// depth camera keeps its default extrinsics.
Calibration TestCalibration(DepthMode depth, ColorResolution color) {
  Calibration c;
  const ImageSize d = DepthModeSize(depth), k = ColorResolutionSize(color);
  c.depthCameraCalibration.resolutionWidth = d.width;
  c.depthCameraCalibration.resolutionHeight = d.height;
  c.depthCameraCalibration.intrinsics = MakeIntrinsics(
      {d.width / 2.0f - 0.7f, d.height / 2.0f + 1.3f, d.width * 0.79f, d.width * 0.79f, 0.45f, -0.09f, -0.008f, 0.8f,
       -0.017f, -0.038f, 0.0f, 0.0f, -0.00007f, -0.00015f});
  c.colorCameraCalibration.resolutionWidth = k.width;
  c.colorCameraCalibration.resolutionHeight = k.height;
  c.colorCameraCalibration.intrinsics = MakeIntrinsics(
      {k.width / 2.0f + 2.5f, k.height / 2.0f - 3.1f, k.width * 0.47f, k.width * 0.47f, 0.83f, -2.98f, 1.66f, 0.71f,
       -2.81f, 1.59f, 0.0f, 0.0f, -0.00017f, 0.00077f});
  c.colorCameraCalibration.extrinsics = RotationX(-6.0f, {-32.1f, -1.9f, 3.8f});
  c.gyroExtrinsics = RotationX(84.0f, {-51.0f, 3.4f, 1.1f});
  c.accelExtrinsics = RotationX(84.0f, {-50.2f, 3.1f, 0.6f});
  return c;
}

// Rotation entries lie between -1 and 1 and get a tighter tolerance than translations, which are
// in the tens here.
void ExpectExtrinsicsNear(const Extrinsics& a, const Extrinsics& b) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.rotation[i], b.rotation[i], 1e-5);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.translation[i], b.translation[i], 1e-3);
}

// Sizes, model and parameter count must match exactly. The floating-point values may differ a
// little, because the calibration is stored in the file as JSON text.
void ExpectCameraNear(const CameraCalibration& a, const CameraCalibration& b) {
  EXPECT_EQ(a.resolutionWidth, b.resolutionWidth);
  EXPECT_EQ(a.resolutionHeight, b.resolutionHeight);
  EXPECT_EQ(a.intrinsics.model, b.intrinsics.model);
  EXPECT_EQ(a.intrinsics.parameterCount, b.intrinsics.parameterCount);
  for (int i = 0; i < kIntrinsicParamCount; ++i)
    EXPECT_NEAR(a.intrinsics.parameters[i], b.intrinsics.parameters[i], 1e-3) << "parameter " << i;
  ExpectExtrinsicsNear(a.extrinsics, b.extrinsics);
}

// Makes an image whose bytes depend on the format and the seed, so a frame that lands in the wrong
// place shows up in a byte comparison. MJPG gets filler that is no real JPEG, with a length that
// varies too: seed 0 gives 1000 bytes and seed 2 gives 1034.
std::shared_ptr<Image> PatternImage(ImageFormat format, int width, int height, uint64_t timeUsec, int seed) {
  std::shared_ptr<Image> image;
  if (format == ImageFormat::ColorMjpg) {
    // Static, so the bytes stay alive for as long as an image may point at them. When the outer
    // vector grows it moves the inner ones, and their heap buffers stay at the same address.
    static std::vector<std::vector<uint8_t>> keep;
    keep.emplace_back(1000 + seed * 17);
    for (size_t i = 0; i < keep.back().size(); ++i) keep.back()[i] = static_cast<uint8_t>(i * 31 + seed);
    image = Image::CreateFromBuffer(format, width, height, 0, keep.back().data(), keep.back().size(), {});
  } else {
    image = Image::Create(format, width, height);
    uint8_t* p = image->GetBuffer();
    // The seed shifts each byte by 13, modulo 256. Record gives the depth and infrared images of a
    // frame neighbouring seeds, so swapping the two would be noticed.
    for (size_t i = 0; i < image->GetSize(); ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 640 + seed * 13);
  }
  image->SetDeviceTimestampUsec(timeUsec);
  return image;
}

std::vector<uint8_t> Bytes(const Image& image) { return {image.GetBuffer(), image.GetBuffer() + image.GetSize()}; }

// `count` bodies and a body-index map with a block of pixels per body.
std::shared_ptr<k4abt::TrueBodies> MakeBodies(int count, int width, int height) {
  // All values follow from the body and joint index: with b = 1 and j = 3 the id is 8, the
  // position is (31, -15, 2003) and the confidence level is (3 + 1) % 4 = 0.
  auto frame = std::make_shared<k4abt::TrueBodies>();
  for (int b = 0; b < count; ++b) {
    k4abt::TrueBody body;
    body.id = 7 + static_cast<uint32_t>(b);
    for (int j = 0; j < k4abt::kJointCount; ++j) {
      auto& joint = body.skeleton.joints[j];
      joint.position = {10.0f * j + b, -5.0f * j, 2000.0f + j};
      joint.orientation = {0.5f, 0.5f, -0.5f, 0.5f};
      joint.confidenceLevel = static_cast<k4abt::ConfidenceLevel>((j + b) % 4);
    }
    frame->bodies.push_back(body);
  }
  // Each body owns a strip 40 pixels wide below row 20, and a pixel holds the body's index, not
  // its id. With two bodies, column 45 gives 45 / 40 = 1, while column 85 gives 2, which is no
  // body, and so becomes background.
  frame->bodyIndexMap = Image::Create(ImageFormat::Custom8, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame->bodyIndexMap->Row<uint8_t>(y)[x] =
          x / 40 < count && y > 20 ? static_cast<uint8_t>(x / 40) : k4abt::kBodyIndexMapBackground;
  return frame;
}

// Floats are compared exactly, because the body track must return them unchanged. A failed ASSERT
// leaves only this helper, so the calling test goes on.
void ExpectBodiesEqual(const k4abt::TrueBodies& a, const k4abt::TrueBodies& b) {
  ASSERT_EQ(a.bodies.size(), b.bodies.size());
  for (size_t i = 0; i < a.bodies.size(); ++i) {
    EXPECT_EQ(a.bodies[i].id, b.bodies[i].id);
    for (int j = 0; j < k4abt::kJointCount; ++j) {
      const auto &x = a.bodies[i].skeleton.joints[j], &y = b.bodies[i].skeleton.joints[j];
      EXPECT_EQ(x.position.x, y.position.x);
      EXPECT_EQ(x.position.z, y.position.z);
      EXPECT_EQ(x.orientation.w, y.orientation.w);
      EXPECT_EQ(x.orientation.z, y.orientation.z);
      EXPECT_EQ(x.confidenceLevel, y.confidenceLevel);
    }
  }
  ASSERT_TRUE(a.bodyIndexMap && b.bodyIndexMap);
  EXPECT_EQ(a.bodyIndexMap->GetWidthPixels(), b.bodyIndexMap->GetWidthPixels());
  EXPECT_EQ(std::vector<uint8_t>(a.bodyIndexMap->GetBuffer(), a.bodyIndexMap->GetBuffer() + a.bodyIndexMap->GetSize()),
            std::vector<uint8_t>(b.bodyIndexMap->GetBuffer(), b.bodyIndexMap->GetBuffer() + b.bodyIndexMap->GetSize()));
}

// Gives each test a directory of its own and deletes it afterwards with everything in it.
class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates parallel runs, and the test name separates the tests within one
    // run.
    dir_ = fs::temp_directory_path() /
           ("orvane_rec_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// What one recording run wrote, to compare with what plays back.
struct Written {
  // Index f means the same frame here and in bodies. The bodies stay empty when the recording was
  // made without them.
  std::vector<std::shared_ptr<Capture>> captures;
  std::vector<ImuSample> imu;
  std::vector<std::shared_ptr<k4abt::TrueBodies>> bodies;
};

// One second leaves room below the first frame: IMU times start 500 us earlier and colour can lead
// by the depth delay, and neither may go below zero in unsigned arithmetic.
constexpr uint64_t kFirstFrameUsec = 1000000;

// Frames at the configured rate with colour `colorLeadUsec` before depth; IMU every ms from
// before the first frame to after the last, written in bursts that lag the cameras.
Written Record(const std::string& path, const DeviceConfiguration& config, int frames, bool imu, bool bodies) {
  // Feeds the recorder frame by frame and keeps each item it wrote in the result. The captures
  // hold the very images that were written, so a test can compare them byte for byte.
  std::string error;
  RecorderSettings settings;
  settings.imuTrack = imu;
  settings.bodyTrack = bodies;
  settings.serialNumber = "000123456789";
  auto recorder = K4ARecorder::Create(path, config, TestCalibration(config.depthMode, config.colorResolution),
                                      settings, error);
  // ASSERT macros need a function that returns void, so a failure is noted here and the early
  // return below hands back an empty result.
  EXPECT_TRUE(recorder) << error;
  Written w;
  if (!recorder) return w;
  // Integer division: 30 fps gives 33333 us and 5 fps gives 200000 us. The tests count on these
  // rounded values.
  const uint64_t period = 1000000 / static_cast<uint64_t>(FramesPerSecond(config.cameraFps));
  const ImageSize color = ColorResolutionSize(config.colorResolution), depth = DepthModeSize(config.depthMode);
  // The first IMU time is 999500, before the first depth image, so with no colour lead the
  // recording starts at this sample.
  uint64_t imuTime = kFirstFrameUsec - 500;
  for (int f = 0; f < frames; ++f) {
    const uint64_t t = kFirstFrameUsec + f * period;
    auto capture = Capture::Create();
    // Colour is stamped earlier than depth by the configured delay: with 20000 us the first colour
    // image is at 980000 and its depth image at 1000000.
    if (config.colorResolution != ColorResolution::Off)
      capture->SetColorImage(PatternImage(config.colorFormat, color.width, color.height,
                                          t - config.depthDelayOffColorUsec, f));
    // Passive infrared delivers no depth image, but it still gets the infrared one below.
    if (config.depthMode != DepthMode::Off && config.depthMode != DepthMode::PassiveIr)
      capture->SetDepthImage(PatternImage(ImageFormat::Depth16, depth.width, depth.height, t, f + 1));
    if (config.depthMode != DepthMode::Off)
      capture->SetIrImage(PatternImage(ImageFormat::Ir16, depth.width, depth.height, t, f + 2));
    if (bodies) {
      // The count runs 0, 1, 2 and starts over, so the first frame has an attachment with no
      // bodies in it. The damaged body block test relies on that.
      w.bodies.push_back(MakeBodies(f % 3, depth.width, depth.height));
      capture->SetAttachment(w.bodies.back());
    }
    EXPECT_TRUE(recorder->WriteCapture(*capture));
    w.captures.push_back(capture);
    // Each burst ends half a period after its frame, and the last one three periods after. At 30
    // fps the first burst runs from 999500 to 1016500, which is 18 samples. The time carries over
    // between frames, so no sample is repeated or skipped.
    for (; imu && imuTime < t + (f + 1 == frames ? 3 * period : period / 2); imuTime += 1000) {
      ImuSample s;
      s.accTimestampUsec = imuTime;
      // The 3 us offset shows whether the gyroscope time is stored by itself or copied from the
      // accelerometer.
      s.gyroTimestampUsec = imuTime + 3;
      s.accSample = {-9.7f, 0.1f * f, static_cast<float>(imuTime % 1000) * 0.001f};
      s.gyroSample = {0.01f, -0.02f, 0.003f * f};
      EXPECT_TRUE(recorder->WriteImuSample(s));
      w.imu.push_back(s);
    }
  }
  EXPECT_TRUE(recorder->Close(error)) << error;
  return w;
}

// The depth delay is left at its default; a test that needs one sets it on the result.
DeviceConfiguration Config(ImageFormat format, ColorResolution color, DepthMode depth, Fps fps = Fps::Fps30) {
  DeviceConfiguration c;
  c.colorFormat = format;
  c.colorResolution = color;
  c.depthMode = depth;
  c.cameraFps = fps;
  return c;
}

// Compares settings, calibration, images, bodies and IMU samples with what Record wrote, then
// seeks. The seeks come last because they move the read positions that the sequential part depends
// on.
TEST_F(RecordingTest, RecordingPlaysBackWhatWasWritten) {
  const auto config = Config(ImageFormat::ColorBgra32, ColorResolution::R720p, DepthMode::Nfov2x2Binned);
  const std::string path = Path("full.mkv");
  const Written w = Record(path, config, 6, true, true);

  // OpenPlayback is the general entry and needs the MKV reader registered first. The other tests
  // call OpenMkvPlayback directly.
  RegisterMkvPlayback();
  std::string error;
  auto playback = OpenPlayback(path, error);
  ASSERT_TRUE(playback) << error;
  const RecordConfiguration rc = playback->GetRecordConfiguration();
  EXPECT_EQ(rc.colorFormat, ImageFormat::ColorBgra32);
  EXPECT_EQ(rc.colorResolution, ColorResolution::R720p);
  EXPECT_EQ(rc.depthMode, DepthMode::Nfov2x2Binned);
  EXPECT_EQ(rc.cameraFps, Fps::Fps30);
  EXPECT_TRUE(rc.colorTrackEnabled && rc.depthTrackEnabled && rc.irTrackEnabled && rc.imuTrackEnabled);
  EXPECT_EQ(rc.startTimestampOffsetUsec, kFirstFrameUsec - 500);  // the first IMU sample comes first
  // The length runs from the start to the last accelerometer time. Here that is 1266500 - 999500 =
  // 267000 us; the gyroscope time 3 us later does not count.
  EXPECT_EQ(playback->GetRecordingLengthUsec(), w.imu.back().accTimestampUsec - rc.startTimestampOffsetUsec);

  Calibration calibration;
  ASSERT_TRUE(playback->GetCalibration(calibration));
  const Calibration expected = TestCalibration(config.depthMode, config.colorResolution);
  ExpectCameraNear(calibration.depthCameraCalibration, expected.depthCameraCalibration);
  ExpectCameraNear(calibration.colorCameraCalibration, expected.colorCameraCalibration);
  ExpectExtrinsicsNear(calibration.gyroExtrinsics, expected.gyroExtrinsics);
  ExpectExtrinsicsNear(calibration.accelExtrinsics, expected.accelExtrinsics);

  for (size_t f = 0; f < w.captures.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    std::shared_ptr<Capture> c;
    ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
    // Each pair holds the played and the written image of one kind, so the three kinds share the
    // same checks.
    for (auto [got, want] : {std::pair{c->GetColorImage(), w.captures[f]->GetColorImage()},
                             std::pair{c->GetDepthImage(), w.captures[f]->GetDepthImage()},
                             std::pair{c->GetIrImage(), w.captures[f]->GetIrImage()}}) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->GetFormat(), want->GetFormat());
      EXPECT_EQ(got->GetDeviceTimestampUsec(), want->GetDeviceTimestampUsec());
      EXPECT_EQ(Bytes(*got), Bytes(*want));
    }
    auto bodies = std::dynamic_pointer_cast<const k4abt::TrueBodies>(c->GetAttachment());
    ASSERT_TRUE(bodies);
    ExpectBodiesEqual(*bodies, *w.bodies[f]);
    // MakeBodies puts no time on the index map, so the depth time has to be given to it on the way
    // through the file.
    EXPECT_EQ(bodies->bodyIndexMap->GetDeviceTimestampUsec(), c->GetDepthImage()->GetDeviceTimestampUsec());
  }
  std::shared_ptr<Capture> c;
  EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Eof);
  // Asked twice on purpose: the end must be reported again and not wrap round to the start.
  EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Eof);

  ImuSample s;
  // Captures and IMU samples have separate read positions. Reading all captures first must not use
  // up any samples.
  for (const ImuSample& want : w.imu) {
    ASSERT_EQ(playback->GetNextImuSample(s), StreamResult::Succeeded);
    EXPECT_EQ(s.accTimestampUsec, want.accTimestampUsec);
    EXPECT_EQ(s.gyroTimestampUsec, want.gyroTimestampUsec);
    EXPECT_EQ(s.accSample.z, want.accSample.z);
    EXPECT_EQ(s.gyroSample.z, want.gyroSample.z);
    // No temperature was set when writing, and it must come back as NaN rather than as a number
    // that looks real.
    EXPECT_TRUE(std::isnan(s.temperature));
  }
  EXPECT_EQ(playback->GetNextImuSample(s), StreamResult::Eof);

  // Seeking: from the start, from the end and to a device time.
  const uint64_t frame3 = w.captures[3]->GetDepthImage()->GetDeviceTimestampUsec();
  // An offset from Begin counts from the start of the recording, not from device time zero:
  // 1099999 - 999500 = 100499 us.
  ASSERT_TRUE(playback->SeekTimestamp(static_cast<int64_t>(frame3 - rc.startTimestampOffsetUsec), SeekOrigin::Begin));
  ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
  EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), frame3);
  // One seek moves both streams, so the next sample has to belong to the new position as well.
  ASSERT_EQ(playback->GetNextImuSample(s), StreamResult::Succeeded);
  // Looks up the expected sample in the written data: samples lie at 1099500 and 1100500, and the
  // first at or after 1099999 is the second of them.
  const auto firstAfter = std::find_if(w.imu.begin(), w.imu.end(), [&](const ImuSample& x) {
    return x.accTimestampUsec >= frame3;
  });
  ASSERT_NE(firstAfter, w.imu.end());
  EXPECT_EQ(s.accTimestampUsec, firstAfter->accTimestampUsec);
  // The target is 1059999, between frame 1 at 1033333 and frame 2 at 1066666. The seek must land
  // on the later one, which is frame3 - 33333.
  ASSERT_TRUE(playback->SeekTimestamp(static_cast<int64_t>(frame3 - 40000), SeekOrigin::DeviceTime));
  ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
  EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), frame3 - 33333);
  ASSERT_TRUE(playback->SeekTimestamp(0, SeekOrigin::End));
  EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Eof);
  // A target past the end is accepted and leaves both streams at their end.
  ASSERT_TRUE(playback->SeekTimestamp(static_cast<int64_t>(playback->GetRecordingLengthUsec()) + 10,
                                      SeekOrigin::Begin));
  EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Eof);
  EXPECT_EQ(playback->GetNextImuSample(s), StreamResult::Eof);
  // A target before the start is accepted too, and playback begins at the first frame.
  ASSERT_TRUE(playback->SeekTimestamp(-5, SeekOrigin::Begin));
  ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
  EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), kFirstFrameUsec);
  ASSERT_TRUE(playback->SeekTimestamp(0, SeekOrigin::Begin));
  ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
  EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), kFirstFrameUsec);
}

// Runs Record and playback for setups that lack a colour, depth or infrared track or use another
// format, rate or delay.
TEST_F(RecordingTest, CameraModesRoundTrip) {
  struct Case {
    const char* name;
    DeviceConfiguration config;
    int32_t depthDelayUsec;
  };
  // The last row matters most: its delay of 20000 us is more than half of the 33333 us period, so
  // pairing images by nearest time would go wrong.
  const Case cases[] = {
      {"mjpg colour only", Config(ImageFormat::ColorMjpg, ColorResolution::R1080p, DepthMode::Off), 0},
      {"passive infrared", Config(ImageFormat::ColorMjpg, ColorResolution::Off, DepthMode::PassiveIr), 0},
      {"wide depth at 15 fps", Config(ImageFormat::ColorMjpg, ColorResolution::Off, DepthMode::Wfov2x2Binned, Fps::Fps15), 0},
      {"nv12 with depth delay", Config(ImageFormat::ColorNv12, ColorResolution::R720p, DepthMode::Nfov2x2Binned), 20000},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DeviceConfiguration config = tc.config;
    config.depthDelayOffColorUsec = tc.depthDelayUsec;
    // All cases use one file name, so each recording replaces the one before it.
    const std::string path = Path("modes.mkv");
    const Written w = Record(path, config, 3, false, false);
    std::string error;
    auto playback = OpenMkvPlayback(path, error);
    ASSERT_TRUE(playback) << error;
    const RecordConfiguration rc = playback->GetRecordConfiguration();
    EXPECT_EQ(rc.colorResolution, config.colorResolution);
    // Without a colour track there is no format to compare.
    if (config.colorResolution != ColorResolution::Off) EXPECT_EQ(rc.colorFormat, config.colorFormat);
    EXPECT_EQ(rc.depthMode, config.depthMode);
    EXPECT_EQ(rc.cameraFps, config.cameraFps);
    EXPECT_EQ(rc.depthDelayOffColorUsec, tc.depthDelayUsec);
    EXPECT_EQ(rc.depthTrackEnabled, config.depthMode != DepthMode::Off && config.depthMode != DepthMode::PassiveIr);
    EXPECT_FALSE(rc.imuTrackEnabled);
    Calibration calibration;
    EXPECT_TRUE(playback->GetCalibration(calibration));
    // With the delay, the depth image at 1000000 belongs to the colour image at 980000, although
    // the next colour image, at 1013333, is nearer in time. Playback has to take the delay into
    // account when it builds a capture.
    for (const auto& want : w.captures) {
      std::shared_ptr<Capture> c;
      ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
      // The colour and depth of one moment arrive together even when the delay exceeds half a frame.
      for (auto [got, expected] : {std::pair{c->GetColorImage(), want->GetColorImage()},
                                   std::pair{c->GetDepthImage(), want->GetDepthImage()},
                                   std::pair{c->GetIrImage(), want->GetIrImage()}}) {
        // Both must be present or both absent; a pair that is absent on both sides then has
        // nothing more to compare.
        ASSERT_EQ(got != nullptr, expected != nullptr);
        if (!got) continue;
        EXPECT_EQ(got->GetDeviceTimestampUsec(), expected->GetDeviceTimestampUsec());
        EXPECT_EQ(Bytes(*got), Bytes(*expected));
      }
    }
    std::shared_ptr<Capture> c;
    EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Eof);
  }
}

// Covers refusals while writing and refusals when creating a recorder. A refused write must not
// spoil the recorder, as valid captures still follow.
TEST_F(RecordingTest, RecorderRefusesWhatDoesNotFitTheRecording) {
  const auto config = Config(ImageFormat::ColorBgra32, ColorResolution::R720p, DepthMode::Nfov2x2Binned);
  std::string error;
  auto recorder = K4ARecorder::Create(Path("r.mkv"), config, TestCalibration(config.depthMode, config.colorResolution),
                                      {}, error);
  ASSERT_TRUE(recorder) << error;
  auto wrongSize = Capture::Create();
  // The recording is set up for 320 x 288 depth images, so this size cannot go into its track.
  wrongSize->SetDepthImage(PatternImage(ImageFormat::Depth16, 640, 576, 5000, 0));
  EXPECT_FALSE(recorder->WriteCapture(*wrongSize));
  ImuSample s;
  EXPECT_FALSE(recorder->WriteImuSample(s));  // no IMU track
  auto ok = Capture::Create();
  ok->SetDepthImage(PatternImage(ImageFormat::Depth16, 320, 288, 5000000, 0));
  EXPECT_TRUE(recorder->WriteCapture(*ok));
  // The same capture is used again with a new time: 5 s, then 6 s, then 4 s. The recorder holds
  // recent captures back to sort them, and the jump to 6 s forces the one at 5 s out, so 4 s comes
  // too late.
  ok->GetDepthImage()->SetDeviceTimestampUsec(6000000);
  EXPECT_TRUE(recorder->WriteCapture(*ok));  // pushes the first one out
  ok->GetDepthImage()->SetDeviceTimestampUsec(4000000);
  EXPECT_FALSE(recorder->WriteCapture(*ok));  // older than what is on disk
  EXPECT_TRUE(recorder->Close(error)) << error;
  // A closed recorder takes nothing more, whatever the time stamp.
  EXPECT_FALSE(recorder->WriteCapture(*ok));

  DeviceConfiguration none;
  EXPECT_FALSE(K4ARecorder::Create(Path("n.mkv"), none, {}, {}, error));
  EXPECT_NE(error.find("cannot record"), std::string::npos);
  // The parent directory does not exist, and the recorder must fail instead of creating it.
  EXPECT_FALSE(K4ARecorder::Create((dir_ / "missing" / "x.mkv").string(), config, {}, {}, error));
}

// Plays a file through the device interface: which modes it accepts, when captures become
// available, and what is returned at the end and after a stop.
TEST_F(RecordingTest, RecordingPlaysAsADeviceAtItsPace) {
  // At 5 fps the frames are 200 ms apart, which leaves a wide margin for the check that the second
  // frame is not ready yet.
  const auto config = Config(ImageFormat::ColorBgra32, ColorResolution::R720p, DepthMode::Nfov2x2Binned, Fps::Fps5);
  const std::string path = Path("device.mkv");
  const Written w = Record(path, config, 3, true, false);
  PlaybackDeviceBackend backend(path);
  // One file counts as one device, so index 0 is the only one that opens.
  ASSERT_EQ(backend.GetInstalledCount(), 1u);
  EXPECT_FALSE(backend.Open(1));
  auto device = backend.Open(0);
  ASSERT_TRUE(device);

  Calibration calibration;
  EXPECT_TRUE(device->GetCalibration(config.depthMode, config.colorResolution, calibration));
  // The file holds the calibration of the recorded modes only, so a request for another depth mode
  // has to fail.
  EXPECT_FALSE(device->GetCalibration(DepthMode::WfovUnbinned, config.colorResolution, calibration));
  std::shared_ptr<Capture> c;
  EXPECT_EQ(device->GetCapture(c, 0), WaitResult::Failed);  // cameras off
  // Colour was recorded at 720p, and playback does not rescale it. The refusal must leave the
  // device able to start with a valid configuration below.
  EXPECT_FALSE(device->StartCameras(Config(ImageFormat::ColorBgra32, ColorResolution::R1080p, config.depthMode)));

  // Asking for less than was recorded is allowed; the colour is then left out of the captures.
  DeviceConfiguration depthOnly = config;
  depthOnly.colorResolution = ColorResolution::Off;
  ASSERT_TRUE(device->StartCameras(depthOnly));
  ASSERT_TRUE(device->StartImu());
  ASSERT_EQ(device->GetCapture(c, kWaitInfinite), WaitResult::Succeeded);
  EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), kFirstFrameUsec);
  EXPECT_FALSE(c->GetColorImage());  // not asked for
  EXPECT_EQ(device->GetCapture(c, 0), WaitResult::Timeout);  // the next frame is 200 ms later
  ImuSample s;
  ASSERT_EQ(device->GetImuSample(s, kWaitInfinite), WaitResult::Succeeded);
  // Samples are handed out from the start of the recording, including those from before the first
  // frame.
  EXPECT_EQ(s.accTimestampUsec, w.imu.front().accTimestampUsec);
  for (int f = 1; f < 3; ++f) {
    ASSERT_EQ(device->GetCapture(c, kWaitInfinite), WaitResult::Succeeded);
    EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), w.captures[f]->GetDepthImage()->GetDeviceTimestampUsec());
  }
  // Running out of frames looks like a device with nothing new, so it times out. Once the cameras
  // are stopped, the same call fails instead.
  EXPECT_EQ(device->GetCapture(c, 20), WaitResult::Timeout);  // the end
  device->StopCameras();
  EXPECT_EQ(device->GetCapture(c, 20), WaitResult::Failed);
  EXPECT_EQ(device->GetImuSample(s, 20), WaitResult::Failed);

  // A missing file counts as no device installed, and opening it gives nothing back.
  EXPECT_EQ(PlaybackDeviceBackend(Path("none.mkv")).GetInstalledCount(), 0u);
  EXPECT_FALSE(PlaybackDeviceBackend(Path("none.mkv")).Open(0));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns the position of the first match, or npos. The cast is needed because char may be signed:
// byte 0x80 would otherwise be compared as 128 against -128.
size_t Find(const std::vector<uint8_t>& bytes, const std::string& text) {
  auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                        [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// Calls `visit` for each element with `id` below the segment, depth first, until it returns true.
bool Visit(const ByteSource& src, uint64_t begin, uint64_t end, uint32_t id,
           const std::function<bool(const Element&)>& visit) {
  // Walks the sibling elements from begin to end and calls itself for the containers it knows. A
  // matching element is shown to the visitor before its children. The result tells whether a
  // visitor accepted an element, so false also covers a malformed range.
  EbmlReader r(src, begin, end);
  Element e;
  std::string error;
  while (r.Next(e, error)) {
    if (e.id == id && visit(e)) return true;
    if ((e.id == kIdSegment || e.id == kIdCluster || e.id == kIdBlockGroup) &&
        Visit(src, e.dataOffset, e.End(), id, visit))
      return true;
  }
  return false;
}

// Damage to the structure or the header must refuse the whole file with a useful message, while
// damage inside a single IMU or body block must cost only that block.
TEST_F(RecordingTest, HostileFilesAreRefusedCleanly) {
  const auto config = Config(ImageFormat::ColorMjpg, ColorResolution::Off, DepthMode::Nfov2x2Binned);
  const std::string path = Path("small.mkv");
  // Two frames keep the file small and still give it IMU blocks and body blocks to damage.
  Record(path, config, 2, true, true);
  const std::vector<uint8_t> good = ReadAll(path);
  std::string error;
  // The untouched bytes have to open, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(OpenMkvPlayback(MemorySource(good), error)) << error;

  // Every truncation: the segment then claims more than the file holds.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{4}, size_t{30}, size_t{60}, good.size() / 7, good.size() / 3,
                     good.size() / 2, good.size() - 41, good.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // Cleared so that a message from an earlier round cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(OpenMkvPlayback(MemorySource({good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)}), error));
    EXPECT_NE(error.find("at byte"), std::string::npos) << error;
  }

  // One kind of damage, applied in place to a copy of the good file, and a part of the message it
  // must lead to.
  struct Mutation {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* message;
  };
  // Overwrites text without changing the file length, so the element sizes stay valid and only the
  // content is wrong. The new text may be shorter: writing "x" replaces just the opening brace,
  // which is enough to break the JSON.
  auto patchText = [](const std::string& from, const std::string& to) {
    return [from, to](std::vector<uint8_t>& b) {
      const size_t at = Find(b, from);
      ASSERT_NE(at, std::string::npos) << from;
      std::memcpy(b.data() + at, to.data(), to.size());
    };
  };
  const Mutation mutations[] = {
      {"segment size beyond the file",
       [](std::vector<uint8_t>& b) {
         const size_t at = Find(b, "\x18\x53\x80\x67");
         ASSERT_NE(at, std::string::npos);
         b[at + 4] = 0x01, b[at + 5] = 0x00, b[at + 6] = 0x00, b[at + 7] = 0x40;  // 2^48 and more
       },
       "runs past its parent"},
      {"tracks of unknown size",
       [](std::vector<uint8_t>& b) {
         // The walk reads from a copy, because the visitor changes b while the reader is still in
         // use.
         const std::vector<uint8_t> copy = b;
         ASSERT_TRUE(Visit(*MemorySource(copy), 0, copy.size(), kIdTracks, [&](const Element& e) {
           // The element id takes four bytes, so offset 4 is the first byte of the size. An
           // unknown size is accepted for the segment of an unfinished recording, but not here.
           b[e.offset + 4] = 0xFF;  // a one-byte size of all ones
           return true;
         }));
       },
       "unknown size"},
      {"calibration that is not JSON", patchText("{\"CalibrationInformation\"", "x"), "calibration"},
      {"depth mode tag missing", patchText("K4A_DEPTH_MODE", "K4A_DEPTH_MODX"), "depth mode"},
      {"depth mode of another size", patchText("NFOV_2X2BINNED", "WFOV_2X2BINNED"), "does not match"},
      {"not a recording", [](std::vector<uint8_t>& b) { b[0] = 0x42; }, "not a recording"},
  };
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.name);
    // Each mutation starts from the good bytes, so the damage does not add up.
    std::vector<uint8_t> bytes = good;
    m.apply(bytes);
    error.clear();
    EXPECT_FALSE(OpenMkvPlayback(MemorySource(bytes), error));
    EXPECT_NE(error.find(m.message), std::string::npos) << error;
  }

  // A lying lace count fails that IMU block only; the samples after it still play.
  std::vector<uint8_t> bytes = good;
  // In a block, the track number takes one byte, the time two and the flags one, so the flags are
  // at offset 3 and the lace count at offset 4. The count is stored minus one: 0xFF claims 256
  // samples. The visitor stops at the first laced block.
  ASSERT_TRUE(Visit(*MemorySource(good), 0, good.size(), kIdBlock, [&](const Element& e) {
    if (bytes[e.dataOffset + 3] != 0x04) return false;  // not a laced block
    bytes[e.dataOffset + 4] = 0xFF;
    return true;
  }));
  auto playback = OpenMkvPlayback(MemorySource(bytes), error);
  ASSERT_TRUE(playback) << error;
  ImuSample s;
  StreamResult result;
  // Reads up to the first result that is not a sample; the loop needs no body.
  while ((result = playback->GetNextImuSample(s)) == StreamResult::Succeeded) {
  }
  EXPECT_EQ(result, StreamResult::Failed);
  // The failed call has moved past the bad block, so the next one returns a sample from a later
  // block.
  EXPECT_EQ(playback->GetNextImuSample(s), StreamResult::Succeeded);
  EXPECT_GT(s.accTimestampUsec, kFirstFrameUsec);

  // A body block that does not hold whole bodies is left out, the capture still plays.
  bytes = good;
  // The first byte of a block is its track number with the marker bit 0x80, here track 4. The
  // payload begins at offset 4 with the body count. The first body block belongs to frame 0, which
  // Record wrote with no bodies, so a count of 1 has no data behind it.
  ASSERT_TRUE(Visit(*MemorySource(good), 0, good.size(), kIdSimpleBlock, [&](const Element& e) {
    if (bytes[e.dataOffset] != (0x80 | 4)) return false;  // not the body track
    bytes[e.dataOffset + 4] = 1;  // claims one body in a frame of none
    return true;
  }));
  playback = OpenMkvPlayback(MemorySource(bytes), error);
  ASSERT_TRUE(playback) << error;
  std::shared_ptr<Capture> c;
  ASSERT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
  EXPECT_TRUE(c->GetDepthImage());
  // The attachment is dropped as a whole; no body is made up from the damaged block.
  EXPECT_FALSE(c->GetAttachment());

  // For a file that cannot be opened, the error must name the path.
  EXPECT_FALSE(OpenMkvPlayback(Path("absent.mkv"), error));
  EXPECT_NE(error.find("absent.mkv"), std::string::npos);
}

// A recording whose writer never closed it (the process was killed): what reached the file plays
// back up to its last complete cluster; a cut inside a cluster loses only that cluster, a cut
// before the first one leaves nothing to play.
TEST_F(RecordingTest, UnfinishedRecordingPlaysUpToItsLastCompleteCluster) {
  // Writes 30 frames without IMU or bodies and takes the bytes while the recorder is still open.
  // Those bytes are then cut at several places and opened from memory.
  const auto config = Config(ImageFormat::ColorMjpg, ColorResolution::Off, DepthMode::Nfov2x2Binned);
  const std::string path = Path("killed.mkv");
  std::string error;
  auto recorder = K4ARecorder::Create(path, config, TestCalibration(config.depthMode, config.colorResolution), {}, error);
  ASSERT_TRUE(recorder) << error;
  const ImageSize depth = DepthModeSize(config.depthMode);
  std::vector<uint64_t> times;
  for (int f = 0; f < 30; ++f) {
    const uint64_t t = kFirstFrameUsec + static_cast<uint64_t>(f) * 33333;
    auto capture = Capture::Create();
    capture->SetDepthImage(PatternImage(ImageFormat::Depth16, depth.width, depth.height, t, f));
    capture->SetIrImage(PatternImage(ImageFormat::Ir16, depth.width, depth.height, t, f + 1));
    ASSERT_TRUE(recorder->WriteCapture(*capture));
    times.push_back(t);
  }
  // This has to be read before Close, since closing finishes the file and the unfinished state
  // would be gone.
  const std::vector<uint8_t> onDisk = ReadAll(path);  // as a crash would leave it
  ASSERT_TRUE(recorder->Close(error)) << error;

  size_t whole = 0;
  // The full length comes first and sets the reference count. The second cut removes 1000 bytes,
  // which breaks the last cluster.
  for (size_t cut : {onDisk.size(), onDisk.size() - 1000}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    auto playback = OpenMkvPlayback(MemorySource({onDisk.begin(), onDisk.begin() + static_cast<ptrdiff_t>(cut)}), error);
    ASSERT_TRUE(playback) << error;
    size_t frames = 0;
    std::shared_ptr<Capture> c;
    while (playback->GetNextCapture(c) == StreamResult::Succeeded) {
      // Keeps the index below within the list if playback returns more frames than were written.
      ASSERT_LT(frames, times.size());
      EXPECT_EQ(c->GetDepthImage()->GetDeviceTimestampUsec(), times[frames]);
      ASSERT_TRUE(c->GetIrImage());
      ++frames;
    }
    // A count of 0 marks the first pass. That pass must give at least 20 of the 30 frames but not
    // all, because the recorder still holds the newest ones in memory. The second pass must give
    // exactly one frame less.
    if (whole == 0) {
      whole = frames;
      EXPECT_GE(frames, 20u);  // all but the reordering window
      EXPECT_LT(frames, times.size());
    } else {
      EXPECT_EQ(frames, whole - 1);
    }
  }
  // As the earlier recorder left it: the segment's size field 0 instead of unknown.
  {
    std::vector<uint8_t> zeroSized = onDisk;
    const size_t segment = Find(zeroSized, "\x18\x53\x80\x67");
    ASSERT_NE(segment, std::string::npos);
    // The leading 0x01 says that the size field is eight bytes long. The seven bytes after it are
    // the value, and setting them to zero makes the size 0 while the length of the field stays the
    // same.
    ASSERT_EQ(zeroSized[segment + 4], 0x01);  // an 8-byte size field
    std::fill_n(zeroSized.begin() + static_cast<ptrdiff_t>(segment) + 5, 7, uint8_t{0});
    // A size of 0 here has to be read like an unknown size and not as an empty segment.
    auto playback = OpenMkvPlayback(MemorySource(std::move(zeroSized)), error);
    ASSERT_TRUE(playback) << error;
    std::shared_ptr<Capture> c;
    EXPECT_EQ(playback->GetNextCapture(c), StreamResult::Succeeded);
  }
  // The four bytes are the id of a cluster. The cut keeps them and four more, so the first cluster
  // has begun but holds no complete data, and the file must be refused.
  const size_t firstCluster = Find(onDisk, "\x1F\x43\xB6\x75");
  ASSERT_NE(firstCluster, std::string::npos);
  EXPECT_FALSE(OpenMkvPlayback(MemorySource({onDisk.begin(), onDisk.begin() + static_cast<ptrdiff_t>(firstCluster) + 8}),
                               error));
}

}  // namespace
}  // namespace orvane::k4a::mkv
