/*
 * Opens and closes the camera component on a live device or a recording. OpenSensor first obtains
 * the source and its calibration, then derives the image sizes, buffers and camera records from
 * that calibration and hands it to pose estimation and body tracking. A failure once the source is
 * held goes through ReleaseDevice, which CloseSensor uses too, and ends in a null result. Live
 * devices come from the global device backend, which has to be installed before opening.
 */
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"

#include <filesystem>
#include <string>

#include "engine/Log.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/sensors/k4a/K4ABodyTrackerAdapter.h"
#include "kinect/sensors/k4a/K4ADeviceSetup.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/SensorSettingsJson.h"

namespace orvane {

using namespace KinectInterop;

namespace {
// Widened before the multiplication, so that a large size cannot overflow int; a width or height
// that is not positive counts as no pixels.
std::size_t Pixels(int w, int h) { return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0; }
}  // namespace

// Generates both JSON directions with the field names as keys. A key missing from the JSON takes
// the value of a default-constructed record, and a new settings field has to be added here to be
// stored.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(K4ASensorModes, colorCameraMode, depthCameraMode, deviceSyncMode,
                                                subDeviceDelayUsec, flipImuRotation, playbackPosSeconds, loopPlayback)

std::shared_ptr<BaseSensorSettings> Kinect4AzureInterface::DecodeSettings(const nlohmann::json& json) {
  return DecodeSettingsRecord<K4ASensorSettings>(json);
}

std::shared_ptr<BaseSensorSettings> Kinect4AzureInterface::GetSensorSettings(
    std::shared_ptr<BaseSensorSettings> settings) {
  return GetSettingsRecord<K4ASensorModes>(std::move(settings), *this);
}

void Kinect4AzureInterface::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  SetSettingsRecord<K4ASensorModes>(settings, *this);
}

std::vector<SensorDeviceInfo> Kinect4AzureInterface::GetAvailableSensors() {
  std::vector<SensorDeviceInfo> sensors;
  const uint32_t count = k4a::GetDeviceBackend().GetInstalledCount();
  for (uint32_t i = 0; i < count; ++i) {
    // The id is the backend's index as text, not the serial number, so listing does not have to
    // open a device.
    SensorDeviceInfo info{std::to_string(i), "Kinect4Azure", FrameSource::TypeAll};
    if (consoleLogMessages) Log::Info("  D" + std::to_string(i) + ": " + info.sensorName + ", id: " + info.sensorId);
    sensors.push_back(std::move(info));
  }
  return sensors;
}

std::unique_ptr<SensorData> Kinect4AzureInterface::OpenSensor(SensorHost* host, FrameSource dwFlags,
                                                             bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(host, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
  auto sensorData = std::make_unique<SensorData>();
  const bool playback = deviceStreamingMode == DeviceStreamingMode::PlayRecording;
  // The component can be opened again after a close, so the marks of the last run are cleared: a
  // streamEnded left true would report the new stream as finished at once.
  endOfRecordingLogged = false;
  playbackImuUsec = -1;
  streamEnded = false;
  colorFormatWarned = false;

  if (playback) {
    if (recordingFile.empty()) {
      Log::Error("Playback selected, but the path to recording file is missing.");
      return nullptr;
    }
    if (!std::filesystem::exists(recordingFile)) {
      Log::Error("PlayRecording selected, but the recording file cannot be found: " + recordingFile);
      return nullptr;
    }
    if (consoleLogMessages) Log::Info("Playing back: " + recordingFile);
    std::string error;
    kinectPlayback = k4a::OpenPlayback(recordingFile, error);
    if (!kinectPlayback) {
      Log::Error("Can't open the recording " + recordingFile + ": " + error);
      return nullptr;
    }
    sensorPlatform = DepthSensorPlatform::Kinect4Azure;
    // The file name without folder and last extension serves as id: "takes/hall.mkv" gives "hall".
    sensorDeviceId = std::filesystem::path(recordingFile).stem().string();
    const k4a::RecordConfiguration rc = kinectPlayback->GetRecordConfiguration();
    // The recording dictates the modes, so the component's own settings are overwritten. The casts
    // need both sides' enumerators to carry the same numbers.
    colorCameraMode = static_cast<ColorCameraMode>(rc.colorResolution);
    depthCameraMode = static_cast<DepthCameraMode>(rc.depthMode);
    cameraFPS = static_cast<CameraFPS>(rc.cameraFps);
    deviceSyncMode = static_cast<WiredSyncMode>(rc.wiredSyncMode);
    if (!kinectPlayback->GetCalibration(coordMapperCalib)) {
      Log::Error("The recording has no calibration: " + recordingFile);
      ReleaseDevice();
      return nullptr;
    }
    playbackStartTime = 0;
  } else {
    const int available = static_cast<int>(GetAvailableSensors().size());
    if (deviceIndex >= available) {
      Log::Error("  D" + std::to_string(deviceIndex) + " is not available: " + std::to_string(available) +
                 (available == 1 ? " device" : " devices") + " found.");
      return nullptr;
    }
    // A negative index passes the test above and is caught here: cast to unsigned, -1 would ask
    // for device 4294967295. It ends at the null check like a device that fails to open.
    kinectSensor = deviceIndex >= 0 ? k4a::GetDeviceBackend().Open(static_cast<uint32_t>(deviceIndex)) : nullptr;
    if (!kinectSensor) {
      Log::Error("  D" + std::to_string(deviceIndex) + " cannot be opened.");
      return nullptr;
    }
    sensorPlatform = DepthSensorPlatform::Kinect4Azure;
    sensorDeviceId = kinectSensor->GetSerialNumber();

    // The component passes itself as the settings record, so a lowered frame rate or the passive
    // infrared mode stays visible in its own fields.
    const K4ADeviceSetup setup = MakeDeviceSetup(*this, dwFlags, isSyncDepthAndColor);
    frameSourceFlags = setup.frameSources;
    // From here on the flags include the color a sync master adds, so an infrared-only master gets
    // its color buffer and texture below.
    dwFlags = setup.frameSources;
    k4a::DeviceConfiguration config;
    // Fixed, because the stride, raw frame and texture below are all laid out for four bytes per
    // pixel in this order.
    config.colorFormat = k4a::ImageFormat::ColorBgra32;
    config.colorResolution = static_cast<k4a::ColorResolution>(setup.colorResolution);
    config.depthMode = static_cast<k4a::DepthMode>(setup.depthMode);
    config.cameraFps = static_cast<k4a::Fps>(setup.cameraFps);
    config.synchronizedImagesOnly = setup.synchronizedImagesOnly;
    config.wiredSyncMode = static_cast<k4a::WiredSyncMode>(setup.wiredSyncMode);
    config.subordinateDelayOffMasterUsec = setup.subordinateDelayUsec;
    if (setup.startCameras) {
      if (!kinectSensor->StartCameras(config)) {
        Log::Error("  D" + std::to_string(deviceIndex) + " cannot start its cameras.");
        ReleaseDevice();
        return nullptr;
      }
      // Set only after a successful start, as ReleaseDevice reads it to decide whether there are
      // cameras to stop.
      isCamerasStarted = true;
    } else {
      Log::Warning(setup.warning);
    }
    if (setup.startImu) {
      // A missing IMU is not fatal: the sensor opens with a warning, and the flag keeps
      // ReleaseDevice from stopping what never ran.
      isImuStarted = kinectSensor->StartImu();
      if (!isImuStarted) Log::Warning("  D" + std::to_string(deviceIndex) + " cannot start its IMU.");
    }
    // Asked for with the same modes the cameras were started with, because the image sizes below
    // are taken from it.
    if (isCamerasStarted &&
        !kinectSensor->GetCalibration(config.depthMode, config.colorResolution, coordMapperCalib)) {
      Log::Error("  D" + std::to_string(deviceIndex) + " has no calibration for its modes.");
      ReleaseDevice();
      return nullptr;
    }
  }

  const Vector3 scale(-1.0f, -1.0f, 1.0f);
  sensorData->colorImageScale = sensorData->depthImageScale = sensorData->infraredImageScale = scale;
  sensorData->sensorSpaceScale = scale;
  sensorRotOffset = Vector3(6.0f, 0.0f, 0.0f);
  sensorRotFlipZ = true;
  sensorRotIgnoreY = true;
  sensorData->colorImageFormat = ColorImageFormat::BGRA32;
  sensorData->colorImageStride = 4;

  const auto& colorCal = coordMapperCalib.colorCameraCalibration;
  const auto& depthCal = coordMapperCalib.depthCameraCalibration;
  if (HasFlag(dwFlags, FrameSource::TypeColor)) {
    sensorData->colorImageWidth = colorCal.resolutionWidth;
    sensorData->colorImageHeight = colorCal.resolutionHeight;
    // Counted in bytes, hence the factor 4: 1280 x 720 takes 3686400. The depth and infrared
    // frames below have one element per pixel.
    rawColorImage.Assign(Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight) * 4);
    sensorData->colorImageTexture =
        std::make_shared<Texture2D>(sensorData->colorImageWidth, sensorData->colorImageHeight, TextureFormat::BGRA32);
    sensorData->colorImageTexture->opaque = true;  // the camera's alpha is always full
  }
  if (HasFlag(dwFlags, FrameSource::TypeDepth)) {
    sensorData->depthImageWidth = depthCal.resolutionWidth;
    sensorData->depthImageHeight = depthCal.resolutionHeight;
    rawDepthImage.Assign(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight));
    sensorData->depthImage.assign(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight), 0);
  }
  if (HasFlag(dwFlags, FrameSource::TypeInfrared)) {
    // Infrared comes from the depth camera and shares its size fields, which are still 0 here when
    // depth was not requested.
    if (sensorData->depthImageWidth == 0) {
      sensorData->depthImageWidth = depthCal.resolutionWidth;
      sensorData->depthImageHeight = depthCal.resolutionHeight;
    }
    rawInfraredImage.Assign(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight));
    sensorData->infraredImage.assign(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight), 0);
    minInfraredValue = 0.0f;
    maxInfraredValue = 1000.0f;
  }

  // Playback starts no cameras, so it is named separately. GetCameraIntrinsics throws on a
  // calibration with too few parameters; catching it here keeps to the null result of the other
  // failures.
  if (isCamerasStarted || playback) {
    try {
      sensorData->colorCamIntr = GetCameraIntrinsics(1, colorCal);
      sensorData->depthCamIntr = GetCameraIntrinsics(0, depthCal);
    } catch (const std::exception& e) {
      Log::Error(e.what());
      ReleaseDevice();
      return nullptr;
    }
    // The depth camera is the reference, so the color camera's extrinsics are the ones that lead
    // from depth to color.
    sensorData->depth2ColorExtr = GetCameraExtrinsics(colorCal.extrinsics);
    sensorData->color2DepthExtr = GetCameraExtrinsics(depthCal.extrinsics);
  }

  // A recording sets up pose estimation even when no pose was requested, but then without the
  // floor detector.
  if (HasFlag(dwFlags, FrameSource::TypePose) || playback)
    InitPoseEstimation(sensorData.get(), coordMapperCalib, HasFlag(dwFlags, FrameSource::TypePose));

  if (HasFlag(dwFlags, FrameSource::TypeBody)) {
    InitBodyTracking(dwFlags, sensorData.get(), BodyTracking::K4ATrackerFactory(coordMapperCalib), true);
    // Without a tracker there are no body frames to pair depth with, so the pairing is switched
    // off and the sensor still opens.
    if (isSyncBodyAndDepth && !HasBodyTracker()) isSyncBodyAndDepth = false;
  }

  if (consoleLogMessages) Log::Info("Kinect4Azure-sensor opened: " + sensorDeviceId);
  return sensorData;
}

// Fits any stage of opening and may run twice: resetting an empty pointer does nothing, and the
// flags tell what is running. The transformation and scratch images belong to the poll thread,
// which must have stopped using them by now.
void Kinect4AzureInterface::ReleaseDevice() {
  coordMapperTransform.reset();
  d2cColorData.reset();
  c2dDepthData.reset();
  kinectPlayback.reset();
  if (kinectSensor) {
    // Cameras and IMU are stopped while the device still exists; the reset below closes it.
    if (isCamerasStarted) kinectSensor->StopCameras();
    if (isImuStarted) kinectSensor->StopImu();
    kinectSensor.reset();
  }
  isCamerasStarted = isImuStarted = false;
}

// Carries over settings only: the copy has no device, recording or calibration and must be opened
// on its own.
std::unique_ptr<Component> Kinect4AzureInterface::Clone() const {
  auto copy = std::make_unique<Kinect4AzureInterface>();
  CopySettingsTo(*copy);
  // The cast limits the assignment to the settings base; the whole component cannot be assigned,
  // since it holds mutexes and unique pointers.
  static_cast<K4AComponentSettings&>(*copy) = *this;
  return copy;
}

void Kinect4AzureInterface::CloseSensor(SensorData* sensorData) {
  DepthSensorBase::CloseSensor(sensorData);
  ReleaseDevice();
  StopFloorDetector();
  if (consoleLogMessages) Log::Info("Kinect4Azure-sensor closed: " + sensorDeviceId);
}

}  // namespace orvane

