/*
 * Opens a RealSense camera or a recording of one, and converts its calibration data for the rest
 * of the program. OpenSensor reads sizes and rates out of the mode names, chooses a backend,
 * requests streams, starts the pipeline and only then sizes the image buffers to match. The
 * backend, pipeline and active profile are shared by the methods: the pipeline is stopped before
 * its backend is replaced or dropped, and the profile is set only after a successful start. The
 * point functions at the end keep no state; they convert to the library's structs and call its
 * camera model.
 */
#include "kinect/sensors/realsense/RealSenseInterface.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/SensorSettingsJson.h"
#include "platform/realsense/RsCameraModel.h"
#include "platform/realsense/bag/RsBag.h"

namespace orvane {

using namespace KinectInterop;

namespace {

// A side of zero or less gives 0 pixels. Widening before the product keeps it out of int range
// limits.
std::size_t Pixels(int w, int h) { return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0; }

template <class Mode, std::size_t N>
std::string NameOf(Mode mode, const std::pair<Mode, const char*> (&names)[N]) {
  // A value outside the table becomes its decimal number. That text has no '_' parts, so
  // ParseCameraMode rejects it and OpenSensor fails with a logged error.
  for (const auto& [m, name] : names)
    if (m == mode) return name;
  return std::to_string(static_cast<int32_t>(mode));
}

using CM = RealSenseModes::ColorCameraMode;
using DM = RealSenseModes::DepthCameraMode;
// These texts are more than labels: ParseCameraMode takes width, height and rate from them. A new
// mode needs a row here in the same form or it cannot be opened.
constexpr std::pair<CM, const char*> kColorNames[] = {
    {CM::_320_x_180_30Fps, "_320_x_180_30Fps"},   {CM::_320_x_240_30Fps, "_320_x_240_30Fps"},
    {CM::_424_x_240_30Fps, "_424_x_240_30Fps"},   {CM::_640_x_360_30Fps, "_640_x_360_30Fps"},
    {CM::_640_x_480_30Fps, "_640_x_480_30Fps"},   {CM::_848_x_480_30Fps, "_848_x_480_30Fps"},
    {CM::_960_x_540_30Fps, "_960_x_540_30Fps"},   {CM::_1280_x_720_30Fps, "_1280_x_720_30Fps"},
    {CM::_1920_x_1080_30Fps, "_1920_x_1080_30Fps"}};
constexpr std::pair<DM, const char*> kDepthNames[] = {
    {DM::_424_x_240_30Fps, "_424_x_240_30Fps"}, {DM::_480_x_270_30Fps, "_480_x_270_30Fps"},
    {DM::_640_x_360_30Fps, "_640_x_360_30Fps"}, {DM::_640_x_480_30Fps, "_640_x_480_30Fps"},
    {DM::_848_x_480_30Fps, "_848_x_480_30Fps"}, {DM::_1280_x_720_30Fps, "_1280_x_720_30Fps"}};

// A whole number of 1 to 5 digits, nothing else.
bool ParsePositive(const std::string& s, int& out) {
  // Five digits are at most 99999, so the value fits an int. The check of the end pointer refuses
  // trailing characters such as "30x", and the sign check refuses 0 and negatives.
  if (s.empty() || s.size() > 5) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out > 0;
}

// Decided by the start of the device name alone. A name with neither prefix gets no capabilities,
// and OpenSensor then requests no stream from it.
FrameSource CapsOf(const std::string& name) {
  if (name.rfind("Intel RealSense D", 0) == 0)
    return FrameSource::TypeColor | FrameSource::TypeInfrared | FrameSource::TypeDepth;
  if (name.rfind("Intel RealSense T", 0) == 0) return FrameSource::TypePose;
  return FrameSource::TypeNone;
}

}  // namespace

std::string ToString(RealSenseModes::ColorCameraMode mode) { return NameOf(mode, kColorNames); }
std::string ToString(RealSenseModes::DepthCameraMode mode) { return NameOf(mode, kDepthNames); }

// The field names are the JSON keys, and a missing key keeps its default value. Renaming a field
// would make saved settings fall back silently.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RealSenseModes, colorCameraMode, depthCameraMode)

std::shared_ptr<BaseSensorSettings> RealSenseInterface::DecodeSettings(const nlohmann::json& json) {
  return DecodeSettingsRecord<RSSensorSettings>(json);
}

std::shared_ptr<BaseSensorSettings> RealSenseInterface::GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) {
  return GetSettingsRecord<RealSenseModes>(std::move(settings), *this);
}

void RealSenseInterface::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  SetSettingsRecord<RealSenseModes>(settings, *this);
}

// The assignment through the cast copies the RealSenseModes part alone; the backend, the pipeline
// and the image buffers stay with the original.
std::unique_ptr<Component> RealSenseInterface::Clone() const {
  auto copy = std::make_unique<RealSenseInterface>();
  CopySettingsTo(*copy);
  static_cast<RealSenseModes&>(*copy) = *this;
  return copy;
}

// "_640_x_480_30Fps" splits at '_' into "", "640", "x", "480" and "30Fps"; parts 1, 3 and 4 give
// 640, 480 and, cut before the 'F', 30.
void RealSenseInterface::ParseCameraMode(const std::string& sCameraMode, int& camWidth, int& camHeight, int& camFps) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = sCameraMode.find('_', from);
    parts.push_back(sCameraMode.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  // Parsed into locals first, so the caller's values stay untouched when the name is refused.
  int w = 0, h = 0, fps = 0;
  if (parts.size() != 5 || !ParsePositive(parts[1], w) || !ParsePositive(parts[3], h) ||
      !ParsePositive(parts[4].substr(0, parts[4].find('F')), fps))
    throw std::invalid_argument("Invalid camera mode" + sCameraMode);
  camWidth = w, camHeight = h, camFps = fps;
}

// The position in this list is what deviceIndex selects, and the serial number becomes the sensor
// id.
std::vector<SensorDeviceInfo> RealSenseInterface::GetAvailableSensors() {
  std::vector<SensorDeviceInfo> sensors;
  // The component's own backend goes first: after opening it can differ from the shared one, as it
  // does for a recording.
  const auto devices = (backend ? backend : rs::GetContextBackend())->QueryDevices();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SensorDeviceInfo info{devices[i].serial, devices[i].name, CapsOf(devices[i].name)};
    if (consoleLogMessages) Log::Info("  D" + std::to_string(i) + ": " + info.sensorName + ", id: " + info.sensorId);
    sensors.push_back(std::move(info));
  }
  return sensors;
}

// Returns null after logging the reason if a mode, the recording, the device index or the pipeline
// start fails.
std::unique_ptr<SensorData> RealSenseInterface::OpenSensor(SensorHost* host, FrameSource dwFlags,
                                                           bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(host, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
  int colorW = 0, colorH = 0, colorFps = 0, depthW = 0, depthH = 0, depthFps = 0;
  try {
    // Parsed before anything is released, so a bad mode name leaves an earlier pipeline running.
    ParseCameraMode(ToString(colorCameraMode), colorW, colorH, colorFps);
    ParseCameraMode(ToString(depthCameraMode), depthW, depthH, depthFps);
  } catch (const std::invalid_argument& e) {
    Log::Error(e.what());
    return nullptr;
  }
  // A second opening has to stop the old pipeline while the backend that created it is still held.
  ReleasePipeline();
  backend = rs::GetContextBackend();
  rs::Config config;
  playingRecording = deviceStreamingMode == DeviceStreamingMode::PlayRecording;
  bodyWarningLogged = false;
  FrameSource streams = dwFlags;
  if (playingRecording) {
    if (recordingFile.empty()) {
      Log::Error("PlayRecording selected, but the path to recording file is missing.");
      return nullptr;
    }
    if (!std::filesystem::exists(recordingFile)) {
      Log::Error("PlayRecording selected, but the recording file cannot be found: " + recordingFile);
      return nullptr;
    }
    sensorPlatform = DepthSensorPlatform::RealSense;
    // A recording has no serial number here, so its file name serves: "room.bag" gives the id
    // "room".
    sensorDeviceId = std::filesystem::path(recordingFile).stem().string();
    if (consoleLogMessages) Log::Info("Playing back: " + recordingFile);
    // Recordings are read by our own reader, whatever the current backend.
    std::string error;
    // Replaces the backend taken above, so the pipeline below is created by the playback context.
    if (!rs::bag::MakePlaybackContext(recordingFile, true, false, backend, error)) {
      Log::Error("RealSenseInterface: " + error);
      return nullptr;
    }
    config.EnableDeviceFromFile(recordingFile, false);
  } else {
    const auto sensors = GetAvailableSensors();
    if (deviceIndex < 0 || deviceIndex >= static_cast<int>(sensors.size())) {
      Log::Error("  D" + std::to_string(deviceIndex) + " is not available. You can set the device index to -1, to disable it.");
      return nullptr;
    }
    const SensorDeviceInfo& device = sensors[static_cast<std::size_t>(deviceIndex)];
    sensorPlatform = DepthSensorPlatform::RealSense;
    sensorDeviceId = device.sensorId;
    // Chosen by serial number, not by the index, which holds only for the list just made.
    config.EnableDevice(device.sensorId);
    // Only the streams the device has: a depth camera has no pose stream, a tracking camera no
    // images, and asking for one fails the whole start.
    FrameSource caps = device.sensorCaps;
    // A request for bodies is served by the infrared stream. Without this, the mask below would
    // remove the body flag and a request for bodies alone would start no stream.
    if (HasFlag(caps, FrameSource::TypeInfrared)) caps |= FrameSource::TypeBody;
    streams = dwFlags & caps;
  }
  // A recording (in PlayRecording mode or as the backend's device) is played with its own streams
  // at its own sizes: only the kinds are asked for.
  const bool fromFile = playingRecording || backend->PlaysRecordings();
  // A factor for sizes and rates: 640 * 1 requests 640, while 640 * 0 leaves the value open for
  // the recording to decide.
  const int anyOr = fromFile ? 0 : 1;
  if (HasFlag(streams, FrameSource::TypeColor))
    config.EnableStream(rs::Stream::Color, -1, colorW * anyOr, colorH * anyOr, rs::Format::Rgb8, colorFps * anyOr);
  if (HasFlag(streams, FrameSource::TypeDepth))
    config.EnableStream(rs::Stream::Depth, -1, depthW * anyOr, depthH * anyOr, rs::Format::Z16, depthFps * anyOr);
  // Infrared and bodies share one stream, enabled once. It uses the depth mode's size, as the
  // buffers below do.
  if (HasFlag(streams, FrameSource::TypeInfrared) || HasFlag(streams, FrameSource::TypeBody))
    config.EnableStream(rs::Stream::Infrared, 1, depthW * anyOr, depthH * anyOr, rs::Format::Y8, depthFps * anyOr);
  if (HasFlag(streams, FrameSource::TypePose)) config.EnableStream(rs::Stream::Pose, -1, 0, 0, rs::Format::SixDof, 0);

  m_pipeline = backend->CreatePipeline();
  // Held in a local until the start succeeds, so activeProfile never describes a pipeline that
  // failed to start.
  auto profile = std::make_unique<rs::PipelineProfile>();
  std::string error;
  if (!m_pipeline->Start(config, *profile, error)) {
    Log::Error("RealSenseInterface: " + error);
    ReleasePipeline();
    return nullptr;
  }
  activeProfile = std::move(profile);
  // Narrowed to what was requested from the device, so the flags do not promise streams it lacks.
  frameSourceFlags = streams;

  auto sensorData = std::make_unique<SensorData>();
  const Vector3 scale(-1.0f, -1.0f, 1.0f);
  sensorData->colorImageScale = sensorData->depthImageScale = sensorData->infraredImageScale = scale;
  sensorData->sensorSpaceScale = scale;
  sensorRotOffset = Vector3::zero;
  sensorRotFlipZ = true;
  sensorRotIgnoreY = false;
  // Matches the Rgb8 stream requested above: three bytes per pixel, no alpha.
  sensorData->colorImageFormat = ColorImageFormat::RGB24;
  sensorData->colorImageStride = 3;

  // The sizes of what runs: for a recording those of its streams, not of the configured modes.
  const rs::ProfilePtr colorProfile = activeProfile->Find(rs::Stream::Color);
  const rs::ProfilePtr depthProfile = activeProfile->Find(rs::Stream::Depth);
  const rs::ProfilePtr irProfile = activeProfile->Find(rs::Stream::Infrared);
  if (fromFile) {
    if (colorProfile) colorW = colorProfile->intrinsics.width, colorH = colorProfile->intrinsics.height;
    // Infrared stands in for the size when a recording has no depth, because both kinds of buffer
    // use depthW and depthH.
    const rs::ProfilePtr depthLike = depthProfile ? depthProfile : irProfile;
    if (depthLike) depthW = depthLike->intrinsics.width, depthH = depthLike->intrinsics.height;
  }
  if (HasFlag(streams, FrameSource::TypeColor) && colorProfile) {
    sensorData->colorImageWidth = colorW, sensorData->colorImageHeight = colorH;
    // In bytes: 640 x 480 needs 921600. The buffer is made even if the size is not valid for a
    // texture, in which case only the texture is left out.
    rawColorImage.Assign(Pixels(colorW, colorH) * 3);
    if (IsValidTextureSize(colorW, colorH, TextureFormat::RGB24)) {
      sensorData->colorImageTexture = std::make_shared<Texture2D>(colorW, colorH, TextureFormat::RGB24);
      sensorData->colorImageTexture->filterMode = FilterMode::Point;
      sensorData->colorImageTexture->wrapMode = TextureWrapMode::Clamp;
    }
  }
  // Set for infrared alone too, since its images are laid out at the depth size.
  if (depthProfile || irProfile) sensorData->depthImageWidth = depthW, sensorData->depthImageHeight = depthH;
  if (HasFlag(streams, FrameSource::TypeDepth) && depthProfile) {
    rawDepthImage.Assign(Pixels(depthW, depthH));
    sensorData->depthImage.assign(Pixels(depthW, depthH), 0);
  }
  if ((HasFlag(streams, FrameSource::TypeInfrared) || HasFlag(streams, FrameSource::TypeBody)) && irProfile) {
    rawInfraredImage1.assign(Pixels(depthW, depthH), 0);
    infraredWide.assign(Pixels(depthW, depthH), 0);
    rawInfraredImage.Assign(Pixels(depthW, depthH));
    sensorData->infraredImage.assign(Pixels(depthW, depthH), 0);
    minInfraredValue = 0.0f;
    maxInfraredValue = 1000.0f;
  }
  {
    // Profiles and the camera model of an earlier opening would describe the wrong streams, so
    // they are cleared under their lock.
    std::lock_guard lock(cameraLock);
    colorStreamProfile = depthStreamProfile = nullptr;
    cameraModel = CameraModel{};
  }
  // Times and images left from an earlier opening must not be paired with frames of the new one.
  pollDepthTime = lastDepthCoordFrameTime = 0;
  pollColor.clear(), pollDepth.clear();
  lastPollError.clear();

  if (consoleLogMessages) Log::Info("RealSense-sensor opened: " + sensorDeviceId);
  return sensorData;
}

// Does nothing harmful when no pipeline exists, so OpenSensor can call it on first use. It stops
// the pipeline before letting go of it, and leaves the backend to the caller.
void RealSenseInterface::ReleasePipeline() {
  if (m_pipeline) m_pipeline->Stop();
  activeProfile.reset();
  m_pipeline.reset();
}

// The backend goes last, after the pipeline it created has been stopped and released.
void RealSenseInterface::CloseSensor(SensorData* sensorData) {
  DepthSensorBase::CloseSensor(sensorData);
  ReleasePipeline();
  backend.reset();
  if (consoleLogMessages) Log::Info("RealSense-sensor closed: " + sensorDeviceId);
}

std::shared_ptr<CameraIntrinsics> RealSenseInterface::GetCameraIntrinsics(const rs::Intrinsics& intr, int camType) {
  auto out = std::make_shared<CameraIntrinsics>();
  out->cameraType = camType;
  out->width = intr.width, out->height = intr.height;
  out->ppx = intr.ppx, out->ppy = intr.ppy, out->fx = intr.fx, out->fy = intr.fy;
  out->distCoeffs.assign(intr.coeffs.begin(), intr.coeffs.end());
  // The numbers 0-4 are the same in both; a model we do not know counts as none.
  const int model = static_cast<int>(intr.model);
  // The range check comes before the cast, so a model number such as 5 turns into None instead of
  // an enum value without a name.
  out->distType = model >= 0 && model <= 4 ? static_cast<DistortionType>(model) : DistortionType::None;
  // Comes last because the field of view depends on the size and focal lengths filled in above.
  EstimateFOV(*out);
  return out;
}

std::shared_ptr<CameraExtrinsics> RealSenseInterface::GetCameraExtrinsics(const rs::Extrinsics& extr) {
  auto out = std::make_shared<CameraExtrinsics>();
  out->rotation.assign(extr.rotation.begin(), extr.rotation.end());
  out->translation.assign(extr.translation.begin(), extr.translation.end());
  return out;
}

namespace {

// The way back from GetCameraIntrinsics. The model number is cast unchanged, and the loop stops at
// the shorter list, so missing coefficients keep their initial values.
rs::Intrinsics ToRs(const CameraIntrinsics& in) {
  rs::Intrinsics out;
  out.width = in.width, out.height = in.height;
  out.ppx = in.ppx, out.ppy = in.ppy, out.fx = in.fx, out.fy = in.fy;
  out.model = static_cast<rs::Distortion>(static_cast<int32_t>(in.distType));
  for (std::size_t i = 0; i < out.coeffs.size() && i < in.distCoeffs.size(); ++i) out.coeffs[i] = in.distCoeffs[i];
  return out;
}

}  // namespace

// A zero vector reports failure, so a caller cannot tell it from a point that really lies at the
// origin.
Vector3 RealSenseInterface::UnprojectPoint(const CameraIntrinsics& intr, const Vector2& pixel, float depth) {
  const float px[2] = {pixel.x, pixel.y};
  float p[3];
  if (!rs::DeprojectPixel(ToRs(intr), px, depth, p)) return Vector3::zero;
  return {p[0], p[1], p[2]};
}

// The reverse of UnprojectPoint, with the same convention: pixel (0, 0) is also the answer on
// failure.
Vector2 RealSenseInterface::ProjectPoint(const CameraIntrinsics& intr, const Vector3& point) {
  const float p[3] = {point.x, point.y, point.z};
  float px[2];
  if (!rs::ProjectPoint(ToRs(intr), p, px)) return Vector2::zero;
  return {px[0], px[1]};
}

Vector3 RealSenseInterface::TransformPoint(const CameraExtrinsics& extr, const Vector3& point) {
  // Nine rotation and three translation values are copied below; shorter lists would be read past
  // their end.
  if (extr.rotation.size() < 9 || extr.translation.size() < 3) return Vector3::zero;
  rs::Extrinsics e;
  std::copy_n(extr.rotation.begin(), 9, e.rotation.begin());
  std::copy_n(extr.translation.begin(), 3, e.translation.begin());
  const float p[3] = {point.x, point.y, point.z};
  float q[3];
  rs::TransformPoint(e, p, q);
  return {q[0], q[1], q[2]};
}

// Milliseconds to whole microseconds, with the fraction cut off: 33.5 ms gives 33500.
uint64_t RealSenseInterface::TimestampUsec(double ms) {
  const double us = ms * 1000.0;
  // 2^64 and beyond, negatives and NaN do not convert.
  if (!(us >= 0.0) || us >= 18446744073709551616.0) return 0;
  return static_cast<uint64_t>(us);
}

}  // namespace orvane
