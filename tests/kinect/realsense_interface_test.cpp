// The second camera family's component: mode names, camera model, frames and pose from a fake
// pipeline, the faults its open path and re-projections must not have, and the simulated camera.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/SensorKinds.h"
#include "kinect/sensors/realsense/RealSenseInterface.h"
#include "platform/realsense/bag/RsBag.h"
#include "platform/realsense/sim/RsSimulated.h"

#include <unistd.h>

namespace orvane {
namespace {

using KinectInterop::FrameSource;
using Modes = RealSenseModes;

// A pipeline that hands out queued frame sets and records what it was asked for.
struct PipelineLog {
  std::vector<rs::DeviceInfo> devices;
  // Written on every Start, even one that then fails, so a test can read back what was requested
  // either way.
  rs::Config config;
  rs::PipelineProfile profile;  // what Start reports
  std::string startError;       // non-empty: Start fails with it
  // Played front first, one set per poll; once it is empty a poll reports that no frame is
  // waiting.
  std::vector<rs::FrameSet> sets;
  int stopped = 0;
};

// The log is shared with the test, which can therefore queue frames after the pipeline has been
// handed over and still read the counts once the interface has let go of it.
class FakePipeline final : public rs::Pipeline {
 public:
  explicit FakePipeline(std::shared_ptr<PipelineLog> log) : log_(std::move(log)) {}
  bool Start(const rs::Config& config, rs::PipelineProfile& active, std::string& error) override {
    log_->config = config;
    // The comma expression stores the message and then yields false; the active profile is left
    // untouched on this path.
    if (!log_->startError.empty()) return error = log_->startError, false;
    active = log_->profile;
    return true;
  }
  bool PollForFrames(rs::FrameSet& out) override {
    if (log_->sets.empty()) return false;
    out = log_->sets.front();
    log_->sets.erase(log_->sets.begin());
    return true;
  }
  void Stop() override { ++log_->stopped; }

 private:
  std::shared_ptr<PipelineLog> log_;
};

// Pipelines created here all write to the one log, so the test needs no handle on the pipeline
// that the interface creates for itself.
class FakeContext final : public rs::ContextBackend {
 public:
  explicit FakeContext(std::shared_ptr<PipelineLog> log) : log_(std::move(log)) {}
  std::string Name() const override { return "fake"; }
  std::vector<rs::DeviceInfo> QueryDevices() override { return log_->devices; }
  std::unique_ptr<rs::Pipeline> CreatePipeline() override { return std::make_unique<FakePipeline>(log_); }

 private:
  std::shared_ptr<PipelineLog> log_;
};

// Installs the fake as the process-wide backend for its own lifetime. Tests declare it before the
// sensor, so it is destroyed after the sensor, and the destructor clears the global for the next
// test.
struct Backend {
  std::shared_ptr<PipelineLog> log = std::make_shared<PipelineLog>();
  Backend() {
    // The position in this list is the deviceIndex the tests choose: 0 is a depth camera, 1 the
    // tracking camera, 2 a camera with no product line. 3 is the first index out of range.
    log->devices = {{"Intel RealSense D435", "D1", "D400"}, {"Intel RealSense T265", "T1", "T200"}, {"Other camera", "O1", ""}};
    rs::SetContextBackend(std::make_shared<FakeContext>(log));
  }
  ~Backend() { rs::SetContextBackend(nullptr); }
};

// Builds the profile a device would report. The pixel format follows from the stream: three bytes
// for colour, two for depth, and one byte for anything else, which here means infrared.
rs::ProfilePtr Profile(rs::Stream stream, int w, int h, int index = 0) {
  auto p = std::make_shared<rs::StreamProfile>();
  p->stream = stream, p->index = index;
  p->format = stream == rs::Stream::Color ? rs::Format::Rgb8 : stream == rs::Stream::Depth ? rs::Format::Z16 : rs::Format::Y8;
  // Infrared takes the depth intrinsics, since anything but colour is looked up as depth.
  p->intrinsics = rs::sim::ModeIntrinsics(stream == rs::Stream::Color ? stream : rs::Stream::Depth, w, h);
  // Only colour is moved away from the reference, by 15 mm along x; the other streams keep the
  // default transform.
  if (stream == rs::Stream::Color) p->toReference.translation = {0.015f, 0.0f, 0.0f};
  return p;
}

// Makes a frame in which every byte is the fill value. A two-byte pixel therefore reads as fill *
// 257, not as fill.
rs::FramePtr Video(const rs::ProfilePtr& p, int bpp, uint8_t fill, double ms) {
  auto f = std::make_shared<rs::Frame>();
  f->profile = p;
  f->width = p->intrinsics.width, f->height = p->intrinsics.height, f->bytesPerPixel = bpp, f->stride = f->width * bpp;
  // The cast comes before the multiplication, so the byte count is computed in size_t and not in
  // int.
  f->data.assign(static_cast<std::size_t>(f->stride) * f->height, fill);
  f->timestampMs = ms;
  // One depth unit is a millimetre, so raw depth values can be read as millimetres.
  if (p->stream == rs::Stream::Depth) f->depthUnits = 0.001f;
  return f;
}

// The five zero coefficients leave the Brown-Conrady models without distortion, so expected pixels
// follow from focal length 600 and centre (320, 240) alone until a test sets a coefficient.
KinectInterop::CameraIntrinsics Pinhole600(KinectInterop::DistortionType type = KinectInterop::DistortionType::BrownConrady) {
  KinectInterop::CameraIntrinsics intr;
  intr.width = 640, intr.height = 480, intr.ppx = 320, intr.ppy = 240, intr.fx = intr.fy = 600;
  intr.distType = type;
  intr.distCoeffs.assign(5, 0.0f);
  return intr;
}

TEST(RealSenseSensor, CameraModesParseFromTheirNames) {
  int w = 0, h = 0, fps = 0;
  RealSenseInterface::ParseCameraMode("_1920_x_1080_30Fps", w, h, fps);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(fps, 30);
  // Between them these lack the rate, the leading underscore or the digits, hold letters or a
  // minus sign, have six digits in a size, or carry text after the end. Each must be refused as a
  // whole.
  for (const std::string bad : {"_1920_x_1080", "", "1920_x_1080_30Fps_", "_a_x_1080_30Fps", "_-5_x_10_30Fps",
                                "_123456_x_10_30Fps", "_640_x_480_Fps", "_640_x_480_30Fps_x"}) {
    try {
      RealSenseInterface::ParseCameraMode(bad, w, h, fps);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining names are still
      // tried.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      // The name follows the message with no separator, so the empty name gives the bare text.
      EXPECT_EQ(std::string(e.what()), "Invalid camera mode" + bad);
    }
  }
  // Every member of both tables opens: its name is its size.
  EXPECT_EQ(ToString(Modes::ColorCameraMode::_320_x_180_30Fps), "_320_x_180_30Fps");
  EXPECT_EQ(ToString(Modes::DepthCameraMode::_1280_x_720_30Fps), "_1280_x_720_30Fps");
  // A value with no enumerator turns into its number. The open-failure test relies on this to get
  // a mode name that cannot be parsed.
  EXPECT_EQ(ToString(static_cast<Modes::ColorCameraMode>(11)), "11");
}

TEST(RealSenseSensor, TimestampsAndCameraModel) {
  // Milliseconds become whole microseconds: 1234.5 * 1000 = 1234500.
  EXPECT_EQ(RealSenseInterface::TimestampUsec(1234.5), 1234500u);
  // Converting a negative, huge or non-finite double to an unsigned integer is undefined in C++,
  // so such times must become 0 before the conversion.
  for (double bad : {std::nan(""), -1.0, 1e300, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(RealSenseInterface::TimestampUsec(bad), 0u) << bad;

  RealSenseInterface sensor;
  const auto intr = Pinhole600();
  // x = (420 - 320) / 600 * 2 = 0.3333; y is 0 because the pixel lies on the centre row.
  const Vector3 p = sensor.UnprojectPoint(intr, Vector2(420, 240), 2.0f);
  EXPECT_NEAR(p.x, 0.3333f, 1e-4f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, 2.0f, 1e-6f);
  // u = 0.5 / 2 * 600 + 320 = 470 and v = -0.25 / 2 * 600 + 240 = 165.
  const Vector2 q = sensor.ProjectPoint(intr, Vector3(0.5f, -0.25f, 2.0f));
  EXPECT_NEAR(q.x, 470.0f, 1e-3f);
  EXPECT_NEAR(q.y, 165.0f, 1e-3f);
  // Behind the camera, on its plane or not a number: no pixel.
  const float nan = std::nanf("");
  for (const Vector3& bad : {Vector3(0.1f, 0.1f, 0.0f), Vector3(0.1f, 0.1f, -1.0f), Vector3(nan, 0.0f, 1.0f)})
    EXPECT_EQ(sensor.ProjectPoint(intr, bad), Vector2::zero);
  EXPECT_EQ(sensor.UnprojectPoint(intr, Vector2(nan, 1.0f), 1.0f), Vector3::zero);
  // F-theta at the optical axis (radius 0) is the principal point, not NaN.
  auto theta = Pinhole600(KinectInterop::DistortionType::Theta);
  theta.distCoeffs[0] = 0.9f;
  const Vector2 centre = sensor.ProjectPoint(theta, Vector3(0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(centre.x, 320.0f);
  EXPECT_FLOAT_EQ(centre.y, 240.0f);
  // Modified Brown-Conrady: radial first, then the tangential terms.
  auto mbc = Pinhole600(KinectInterop::DistortionType::ModifiedBrownConrady);
  mbc.distCoeffs = {0.1f, 0.0f, 0.01f, 0.0f, 0.0f};
  // Here r^2 = 0.25, so x becomes 0.5 * 1.025 = 0.5125 and u = 627.5. The tangential term adds
  // 0.01 * 0.25 = 0.0025 to y, so v = 241.5. With y = 0 and the fourth coefficient 0, x gets no
  // tangential part.
  const Vector2 d = sensor.ProjectPoint(mbc, Vector3(0.5f, 0.0f, 1.0f));
  EXPECT_NEAR(d.x, 600.0f * 0.5125f + 320.0f, 1e-3f);                 // x * (1 + 0.1 * 0.25)
  EXPECT_NEAR(d.y, 600.0f * 0.01f * (0.25f) + 240.0f, 1e-3f);         // c2 (r^2 + 2 y^2)

  // The rotation is column-major: column 0 = (0, 1, 0) sends x to y.
  KinectInterop::CameraExtrinsics extr{{0, 1, 0, -1, 0, 0, 0, 0, 1}, {0.1f, 0.2f, 0.3f}};
  // Column 0 plus the translation gives (0.1, 1.2, 0.3). Reading the same nine numbers row by row
  // would give y = -0.8, so this check catches a transposed matrix.
  const Vector3 t = sensor.TransformPoint(extr, Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(t.x, 0.1f, 1e-6f);
  EXPECT_NEAR(t.y, 1.2f, 1e-6f);
  EXPECT_NEAR(t.z, 0.3f, 1e-6f);
  // A default-constructed transform does not act as the identity: the point comes back as zero,
  // not unchanged.
  EXPECT_EQ(sensor.TransformPoint(KinectInterop::CameraExtrinsics{}, Vector3::one), Vector3::zero);
}

TEST(RealSenseSensor, DevicesAndOpenFailures) {
  Backend backend;
  RealSenseInterface sensor;
  const auto devices = sensor.GetAvailableSensors();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].sensorId, "D1");
  EXPECT_EQ(static_cast<int>(devices[0].sensorCaps), 11);
  EXPECT_EQ(devices[1].sensorCaps, FrameSource::TypePose);
  // A camera of an unknown product line stays in the list with no sources, so the indices of the
  // devices after it do not shift.
  EXPECT_EQ(devices[2].sensorCaps, FrameSource::TypeNone);

  const std::string missing = "/nonexistent/rec.bag";
  // One open that must fail: the settings to apply, the error the fake Start returns, and the text
  // the error log must contain.
  struct Case {
    int index;
    KinectInterop::DeviceStreamingMode mode;
    std::string file, startError, says;
  };
  // Only the last case sets a Start error. In the others the fake would start happily, so the
  // failure has to come from the interface's own checks of the index or the recording path.
  const Case cases[] = {
      {3, KinectInterop::DeviceStreamingMode::ConnectedSensor, "", "",
       "  D3 is not available. You can set the device index to -1, to disable it."},
      {-1, KinectInterop::DeviceStreamingMode::ConnectedSensor, "", "", "  D-1 is not available."},
      {0, KinectInterop::DeviceStreamingMode::PlayRecording, "", "",
       "PlayRecording selected, but the path to recording file is missing."},
      {0, KinectInterop::DeviceStreamingMode::PlayRecording, missing, "",
       "PlayRecording selected, but the recording file cannot be found: " + missing},
      {0, KinectInterop::DeviceStreamingMode::ConnectedSensor, "", "Couldn't resolve requests",
       "RealSenseInterface: Couldn't resolve requests"},
  };
  // The same sensor goes through all the cases, so a failed open must leave it fit for another
  // try. Each round overwrites all the settings a case varies.
  for (const Case& c : cases) {
    // A fresh capture in each round keeps a message logged by an earlier case from satisfying this
    // one.
    ScopedLogCapture log;
    sensor.deviceIndex = c.index;
    sensor.deviceStreamingMode = c.mode;
    sensor.recordingFile = c.file;
    backend.log->startError = c.startError;
    EXPECT_EQ(sensor.OpenSensor(nullptr, FrameSource::TypeDepth, false, false), nullptr) << c.says;
    EXPECT_TRUE(log.Contains(c.says, LogLevel::Error)) << c.says;
  }
  ScopedLogCapture log;
  // Puts back a working device, mode and Start, so that the colour mode set below is the only
  // thing left wrong.
  sensor.deviceIndex = 0;
  sensor.deviceStreamingMode = KinectInterop::DeviceStreamingMode::ConnectedSensor;
  backend.log->startError.clear();
  sensor.colorCameraMode = static_cast<Modes::ColorCameraMode>(11);
  // ParseCameraMode throws on a bad name, but the caller of OpenSensor sees a null record and an
  // error in the log, not an exception.
  EXPECT_EQ(sensor.OpenSensor(nullptr, FrameSource::TypeColor, false, false), nullptr);
  EXPECT_TRUE(log.Contains("Invalid camera mode11", LogLevel::Error));
}

TEST(RealSenseSensor, OpensTheConfiguredStreamsTheDeviceHas) {
  Backend backend;
  RealSenseInterface sensor;
  sensor.colorCameraMode = Modes::ColorCameraMode::_1920_x_1080_30Fps;
  backend.log->profile.streams = {Profile(rs::Stream::Depth, 640, 480), Profile(rs::Stream::Color, 1920, 1080),
                                  Profile(rs::Stream::Infrared, 640, 480, 1)};
  // Pose is requested although device 0 is a depth camera: a source the device lacks is dropped
  // and does not make the open fail.
  const FrameSource all = FrameSource::TypeColor | FrameSource::TypeDepth | FrameSource::TypeInfrared | FrameSource::TypePose;
  auto record = sensor.OpenSensor(nullptr, all, false, false);
  ASSERT_NE(record, nullptr);
  const auto& streams = backend.log->config.streams;
  ASSERT_EQ(streams.size(), 3u);  // no pose stream asked of a depth camera
  EXPECT_EQ(backend.log->config.serial, "D1");
  EXPECT_EQ(streams[0].stream, rs::Stream::Color);
  EXPECT_EQ(streams[0].width, 1920);
  EXPECT_EQ(streams[0].height, 1080);
  EXPECT_EQ(streams[0].format, rs::Format::Rgb8);
  // The depth mode was not set, so this is the default of 640 x 480.
  EXPECT_EQ(streams[1].stream, rs::Stream::Depth);
  EXPECT_EQ(streams[1].width, 640);
  EXPECT_EQ(streams[1].height, 480);
  EXPECT_EQ(streams[2].stream, rs::Stream::Infrared);
  EXPECT_EQ(streams[2].index, 1);
  EXPECT_EQ(streams[2].format, rs::Format::Y8);
  EXPECT_EQ(record->colorImageWidth, 1920);
  // This stride is the bytes of one pixel, not of a row; a row here is 1920 * 3 = 5760 bytes.
  EXPECT_EQ(record->colorImageStride, 3);
  EXPECT_EQ(record->colorImageFormat, KinectInterop::ColorImageFormat::RGB24);
  EXPECT_EQ(record->depthImageWidth, 640);
  EXPECT_EQ(sensor.sensorDeviceId, "D1");
  EXPECT_FALSE(sensor.sensorRotIgnoreY);
  sensor.CloseSensor(record.get());
  EXPECT_EQ(backend.log->stopped, 1);
}

// A recording is played with the sizes it was recorded at, whatever the configured modes, and
// by our own reader whatever the current backend.
TEST(RealSenseSensor, PlaybackTakesTheRecordingsSizes) {
  // The fake has no streams in its profile and no frames queued, so whatever arrives below can
  // only come from the file.
  Backend backend;
  // mkdtemp writes the directory's name over the X characters, so this must be a writable array
  // and not a pointer to a literal.
  char dir[] = "/tmp/rs_play_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/room.bag";
  const std::vector<rs::ProfilePtr> profiles = {Profile(rs::Stream::Depth, 424, 240), Profile(rs::Stream::Color, 848, 480)};
  const rs::FrameSet set{{Video(profiles[0], 2, 1, 40.0), Video(profiles[1], 3, 9, 40.0)}, 40.0};
  const auto bytes = rs::bag::WriteRecording({"Intel RealSense D415", "REC1", "D400"}, profiles, {set});
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the sensor opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  RealSenseInterface sensor;
  sensor.deviceStreamingMode = KinectInterop::DeviceStreamingMode::PlayRecording;
  sensor.recordingFile = file;
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeColor | FrameSource::TypeDepth, false, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->depthImageWidth, 424);
  EXPECT_EQ(record->depthImageHeight, 240);
  EXPECT_EQ(record->colorImageWidth, 848);
  EXPECT_EQ(record->colorImageHeight, 480);
  // For a recording the id is the file name without directory and extension, not the serial stored
  // inside, REC1.
  EXPECT_EQ(sensor.sensorDeviceId, "room");
  // The recorded frame fills the buffers of the recording's size.
  sensor.PollSensorFrames(record.get());
  sensor.ProcessSensorDataInThread(record.get());
  sensor.UpdateSensorData(record.get(), nullptr, false);
  ASSERT_EQ(record->depthImage.size(), 424u * 240u);
  // Both bytes of each depth pixel are 1, so the value is 0x0101 = 257.
  EXPECT_EQ(record->depthImage[0], 257);
  EXPECT_EQ(record->colorImageTexture->RawData()[0], 9);
  sensor.CloseSensor(record.get());
  // A file that is not a recording does not open.
  std::ofstream(file) << "x";
  ScopedLogCapture log;
  EXPECT_EQ(sensor.OpenSensor(nullptr, FrameSource::TypeDepth, false, false), nullptr);
  // The message joins the interface's prefix, the file's path, and the reader's byte offset and
  // reason.
  EXPECT_TRUE(log.Contains("RealSenseInterface: " + file + ": offset 0: not a recording", LogLevel::Error));
  std::filesystem::remove_all(dir);
}

TEST(RealSenseSensor, InfraredWidensAndTrackingCameraPoseMirrorsZ) {
  Backend backend;
  {
    RealSenseInterface sensor;
    backend.log->profile.streams = {Profile(rs::Stream::Infrared, 640, 480, 1)};
    auto record = sensor.OpenSensor(nullptr, FrameSource::TypeInfrared, false, false);
    ASSERT_NE(record, nullptr);
    backend.log->sets.push_back({{Video(backend.log->profile.streams[0], 1, 255, 10.0)}, 10.0});
    sensor.PollSensorFrames(record.get());
    sensor.ProcessSensorDataInThread(record.get());
    sensor.UpdateSensorData(record.get(), nullptr, false);
    // Eight-bit infrared is widened by a factor of 16: 255 * 16 = 4080.
    EXPECT_EQ(record->infraredImage[0], 4080);
    EXPECT_EQ(record->lastInfraredFrameTime, 10000u);
    sensor.CloseSensor(record.get());
  }
  RealSenseInterface sensor;
  sensor.deviceIndex = 1;  // the tracking camera
  auto pose = std::make_shared<rs::StreamProfile>();
  pose->stream = rs::Stream::Pose;
  backend.log->profile.streams = {pose};
  // Depth is asked for as well, but the tracking camera offers only pose, so a single stream
  // reaches the pipeline.
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypePose, false, false);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(backend.log->config.streams.size(), 1u);
  EXPECT_EQ(backend.log->config.streams[0].stream, rs::Stream::Pose);
  EXPECT_EQ(backend.log->config.streams[0].format, rs::Format::SixDof);
  auto frame = std::make_shared<rs::Frame>();
  frame->profile = pose;
  frame->timestampMs = 1234.5;
  frame->pose.translation = {1, 2, 3};
  backend.log->sets.push_back({{frame}, 1234.5});
  sensor.PollSensorFrames(record.get());
  sensor.ProcessSensorDataInThread(record.get());
  sensor.UpdateSensorData(record.get(), nullptr, false);
  EXPECT_EQ(record->lastSensorPoseFrameTime, 1234500u);
  EXPECT_NEAR(record->sensorPosePosition.x, 1.0f, 1e-6f);
  EXPECT_NEAR(record->sensorPosePosition.y, 2.0f, 1e-6f);
  EXPECT_NEAR(record->sensorPosePosition.z, -3.0f, 1e-6f);
  // The interface keeps the pose in the camera's own axes, z = 3, while the record holds it with z
  // negated. Code that reads both must not mix them.
  EXPECT_EQ(sensor.GetPoseData().translation.z, 3.0f);
  EXPECT_EQ(record->depthCamIntr, nullptr);  // a pose camera has no camera model
  sensor.CloseSensor(record.get());
}

// The multi-sensor configuration file's sensor type 3.
TEST(RealSenseSensor, ConfigurationKindDecodesTheModes) {
  const SensorKind* kind = FindSensorKind(KinectInterop::DepthSensorPlatform::RealSense);
  ASSERT_NE(kind, nullptr);
  // The created object lives until the end of this full expression, so the raw pointer is still
  // valid for the cast.
  EXPECT_NE(dynamic_cast<RealSenseInterface*>(kind->create().get()), nullptr);
  // The file stores a mode as its enum number. The depth mode is left out, so the decoded settings
  // must show its default of 640 x 480.
  auto settings = kind->decodeSettings(nlohmann::json::parse(R"({"colorCameraMode": 70, "deviceIndex": 2})"));
  auto record = std::dynamic_pointer_cast<RealSenseInterface::RSSensorSettings>(settings);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->colorCameraMode, Modes::ColorCameraMode::_1920_x_1080_30Fps);
  EXPECT_EQ(record->depthCameraMode, Modes::DepthCameraMode::_640_x_480_30Fps);
  EXPECT_EQ(record->deviceIndex, 2);
  RealSenseInterface sensor;
  sensor.SetSensorSettings(settings);
  EXPECT_EQ(sensor.colorCameraMode, Modes::ColorCameraMode::_1920_x_1080_30Fps);
}

// The simulated camera: one visitor standing 2 m in front of it, frames one per poll.
struct SimulatedRoom {
  SimulatedRoom() {
    orvane::sim::Scene scene = orvane::sim::DefaultScene();
    scene.stepClock = true;
    scene.visitors = {orvane::sim::VisitorSetup{}};
    auto model = std::make_shared<orvane::sim::SceneModel>();
    std::string error;
    // EXPECT is needed here because googletest's ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(model->Build(scene, error)) << error;
    rs::SetContextBackend(rs::sim::MakeSimulatedContext(model));
  }
  ~SimulatedRoom() { rs::SetContextBackend(nullptr); }
};

// Takes one frame along its whole path on a single thread. In the threaded test the first three
// calls run on the poll thread and only UpdateSensorData on the frame tick.
void Tick(RealSenseInterface& sensor, KinectInterop::SensorData* record) {
  sensor.PollSensorFrames(record);
  sensor.PollCoordTransformFrames(record);
  sensor.ProcessSensorDataInThread(record);
  sensor.UpdateSensorData(record, nullptr, false);
}

TEST(RealSenseSensor, SimulatedCameraStreamsTheRoomAndReprojects) {
  SimulatedRoom room;
  RealSenseInterface sensor;
  const FrameSource streams = FrameSource::TypeColor | FrameSource::TypeDepth | FrameSource::TypeInfrared;
  auto record = sensor.OpenSensor(nullptr, streams, true, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(sensor.sensorDeviceId, rs::sim::kDepthCameraSerial);
  Tick(sensor, record.get());
  Tick(sensor, record.get());  // the camera model is made on the tick after the first frames
  ASSERT_NE(record->colorCamIntr, nullptr);
  ASSERT_NE(record->depthCamIntr, nullptr);
  ASSERT_NE(record->depth2ColorExtr, nullptr);
  EXPECT_EQ(record->colorCamIntr->distType, KinectInterop::DistortionType::InverseBrownConrady);
  EXPECT_EQ(record->depthCamIntr->distType, KinectInterop::DistortionType::BrownConrady);
  // The colour camera sits 15 mm along +x, so a point's x drops by 0.015 on the way into its
  // coordinates and gains it on the way back. The two transforms must stay inverses of each other.
  EXPECT_NEAR(record->depth2ColorExtr->translation[0], -0.015f, 1e-6f);
  EXPECT_NEAR(record->color2DepthExtr->translation[0], 0.015f, 1e-6f);

  const int w = record->depthImageWidth, h = record->depthImageHeight;
  // Pixels are stored row by row. There is no further Tick in this test, so all the checks below
  // read the same frame.
  const auto at = [&](int x, int y) { return record->depthImage[static_cast<std::size_t>(y) * w + x]; };
  // The visitor's belly at about 2 m (minus the body's depth), the stereo band on the left empty.
  EXPECT_NEAR(at(w / 2, h / 3), 1900, 120);
  EXPECT_EQ(at(0, h / 2), 0);
  int infraredLit = 0;
  // Widened eight-bit values are multiples of 16, so anything else would not be counted; each true
  // condition adds 1.
  for (uint16_t v : record->infraredImage) infraredLit += v > 0 && v % 16 == 0;
  EXPECT_GT(infraredLit, w * h / 2);
  const auto& rgb = record->colorImageTexture->RawData();
  EXPECT_GT(std::count_if(rgb.begin(), rgb.end(), [](uint8_t v) { return v > 0; }), static_cast<long>(rgb.size() / 2));

  // Colour in the depth camera: undersized targets are refused, a pixel takes the colour it
  // maps to, and pixels mapping outside the colour image (the top rows: the colour camera sees
  // less) keep what they held.
  std::vector<uint8_t> small(100);
  try {
    sensor.TransformDepthFrameToColorFrame(record.get(), small);
    ADD_FAILURE() << "an undersized target was filled";
  } catch (const std::invalid_argument& e) {
    // 640 * 480 * 3 = 921600, the full size of the depth image in colour bytes.
    EXPECT_STREQ(e.what(), "d2cColorFrame is not big enough. Should be 921600 bytes.");
  }
  // The 7 marks untouched pixels. Afterwards a pixel holds a colour if it mapped into the colour
  // image, 0 if it had no depth, and still 7 if it mapped outside.
  std::vector<uint8_t> d2c(static_cast<std::size_t>(w) * h * 3, 7);
  ASSERT_TRUE(sensor.TransformDepthFrameToColorFrame(record.get(), d2c));
  const int cx = w / 2, cy = h / 3;
  const Vector2 c = sensor.MapDepthPointToColorCoords(record.get(), Vector2(cx, cy), at(cx, cy));
  // The mapped coordinates are fractional and are cut to whole pixels here, whereas the check of
  // the opposite direction below rounds them.
  const std::size_t from = (static_cast<std::size_t>(c.y) * record->colorImageWidth + static_cast<std::size_t>(c.x)) * 3;
  const std::size_t to = (static_cast<std::size_t>(cy) * w + cx) * 3;
  EXPECT_EQ(d2c[to], rgb[from]);
  EXPECT_EQ(d2c[to + 1], rgb[from + 1]);
  // Without depth this pixel would be painted black, so the check for a kept 7 on the next line
  // says something only if depth is present.
  ASSERT_NE(at(cx, 1), 0);
  EXPECT_EQ(d2c[static_cast<std::size_t>(w + cx) * 3], 7);
  // Column 0 of the middle row, the pixel already shown to have no depth.
  EXPECT_EQ(d2c[(static_cast<std::size_t>(h / 2) * w) * 3], 0);  // no depth: black
  // Left of the colour image on an inner row: kept too, not taken from the row above's end.
  int leftOfColor = -1;
  // Looks for the first pixel with depth that maps more than a whole pixel left of the image. A
  // nearer one, such as x = -0.4, would truncate or round to column 0 and count as inside.
  for (int x = 0; x < w && leftOfColor < 0; ++x)
    if (at(x, h / 2) != 0 && sensor.MapDepthPointToColorCoords(record.get(), Vector2(x, h / 2), at(x, h / 2)).x < -1.0f)
      leftOfColor = x;
  // Must stop the test if nothing was found, because -1 would be used as a column in the index
  // below.
  ASSERT_GE(leftOfColor, 0);
  EXPECT_EQ(d2c[(static_cast<std::size_t>(h / 2) * w + leftOfColor) * 3], 7);

  // Depth in the colour camera: the colour pixel a depth pixel maps to holds its depth.
  std::vector<uint16_t> c2d(static_cast<std::size_t>(record->colorImageWidth) * record->colorImageHeight, 9);
  std::vector<uint16_t> tooSmall(10);
  EXPECT_THROW(sensor.TransformColorFrameToDepthFrame(record.get(), tooSmall), std::invalid_argument);
  ASSERT_TRUE(sensor.TransformColorFrameToDepthFrame(record.get(), c2d));
  const uint16_t mapped = c2d[static_cast<std::size_t>(std::lround(c.y)) * record->colorImageWidth + std::lround(c.x)];
  // A neighbouring depth pixel may land on the same colour pixel, so the value is held to within
  // 30 mm and not to equality. The prefilled 9 would miss by far.
  EXPECT_NEAR(mapped, at(cx, cy), 30);
  sensor.CloseSensor(record.get());
}

// A scene that asks for it has a tracking camera beside the depth camera, streaming poses only.
TEST(RealSenseSensor, SimulatedTrackingCameraGivesPoses) {
  orvane::sim::Scene scene = orvane::sim::DefaultScene();
  std::string error;
  ASSERT_TRUE(orvane::sim::ParseScene(R"({"clock": "step", "sensor": {"trackingCamera": true}})", scene, error)) << error;
  auto model = std::make_shared<orvane::sim::SceneModel>();
  ASSERT_TRUE(model->Build(scene, error)) << error;
  // Used directly and not installed as the global backend, so there is nothing to clear at the
  // end.
  auto context = rs::sim::MakeSimulatedContext(model);
  const auto devices = context->QueryDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].name, rs::sim::kTrackingCameraName);
  auto pipeline = context->CreatePipeline();
  rs::Config config;
  config.EnableDevice(devices[1].serial);
  config.EnableStream(rs::Stream::Color, -1, 640, 480, rs::Format::Rgb8, 30);
  rs::PipelineProfile active;
  EXPECT_FALSE(pipeline->Start(config, active, error));  // no images from a tracking camera
  // Only the streams are dropped. The serial stays, so the second Start goes to the same tracking
  // camera and also shows that a refused Start can be retried.
  config.streams.clear();
  config.EnableStream(rs::Stream::Pose, -1, 0, 0, rs::Format::SixDof, 0);
  ASSERT_TRUE(pipeline->Start(config, active, error)) << error;
  rs::FrameSet first, second;
  ASSERT_TRUE(pipeline->PollForFrames(first));
  ASSERT_TRUE(pipeline->PollForFrames(second));
  ASSERT_NE(second.PoseFrame(), nullptr);
  EXPECT_EQ(second.PoseFrame()->pose.trackerConfidence, 3u);
  EXPECT_GT(second.timestampMs, first.timestampMs);
  EXPECT_NE(second.PoseFrame()->pose.translation.x, first.PoseFrame()->pose.translation.x);  // it sways
  pipeline->Stop();
}

// The poll thread copies frames, profiles and re-projections while the frame tick builds the
// camera model and takes the frames (ThreadSanitizer).
TEST(RealSenseSensor, PollThreadAndFrameTickShareFramesAndCameraModel) {
  SimulatedRoom room;
  RealSenseInterface sensor;
  sensor.depthCameraMode = Modes::DepthCameraMode::_424_x_240_30Fps;
  sensor.colorCameraMode = Modes::ColorCameraMode::_424_x_240_30Fps;
  auto record = sensor.OpenSensor(nullptr, FrameSource::TypeColor | FrameSource::TypeDepth, false, false);
  ASSERT_NE(record, nullptr);
  // Switched on before the poll thread starts; the loop below waits for the re-projected depth
  // this turns on.
  sensor.EnableColorCameraDepthFrame(record.get(), true);
  std::atomic<bool> stop{false};
  // The lambda holds references to the locals, and destroying a thread that was not joined ends
  // the process. Therefore no ASSERT, which could return early, may stand between here and the
  // join.
  std::thread poll([&] {
    while (!stop) {
      sensor.PollSensorFrames(record.get());
      sensor.PollCoordTransformFrames(record.get());
      sensor.ProcessSensorDataInThread(record.get());
    }
  });
  std::vector<uint16_t> c2d;
  uint64_t c2dTime = 0;
  // Ends at the first re-projected frame, or gives up after 300 rounds of at least 1 ms each so
  // that a failure cannot hang the test.
  for (int i = 0; i < 300 && c2dTime == 0; ++i) {
    sensor.UpdateSensorData(record.get(), nullptr, false);
    sensor.UpdateTransformedFrameTextures(record.get(), nullptr);
    // Sized anew on every round to match the record's buffer, and zeroed so that non-zero values
    // found later can only be depths that were fetched.
    c2d.assign(record->colorCamDepthImage.size(), 0);
    sensor.GetColorCameraDepthFrame(record.get(), c2d, c2dTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The poll thread must have ended before the record is checked and the sensor closed, because
  // its loop uses both.
  stop = true;
  poll.join();
  EXPECT_NE(record->depth2ColorExtr, nullptr);
  EXPECT_NE(c2dTime, 0u);
  EXPECT_TRUE(std::any_of(c2d.begin(), c2d.end(), [](uint16_t v) { return v > 0; }));
  sensor.CloseSensor(record.get());
}

}  // namespace
}  // namespace orvane
