#include "kinect/sensors/Kinect4AzureInterface.h"

#include <filesystem>
#include <string>

#include "engine/Log.h"

namespace orvane {

using namespace KinectInterop;

std::shared_ptr<BaseSensorSettings> Kinect4AzureInterface::GetSensorSettings(
    std::shared_ptr<BaseSensorSettings> settings) {
  auto k4aSettings = std::dynamic_pointer_cast<K4ASensorSettings>(settings);
  if (!k4aSettings) k4aSettings = std::make_shared<K4ASensorSettings>();
  DepthSensorBase::GetSensorSettings(k4aSettings);
  k4aSettings->colorCameraMode = colorCameraMode;
  k4aSettings->depthCameraMode = depthCameraMode;
  k4aSettings->deviceSyncMode = deviceSyncMode;
  k4aSettings->subDeviceDelayUsec = subDeviceDelayUsec;
  k4aSettings->flipImuRotation = flipImuRotation;
  k4aSettings->playbackPosSeconds = playbackPosSeconds;
  k4aSettings->loopPlayback = loopPlayback;
  return k4aSettings;
}

void Kinect4AzureInterface::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  if (!settings) return;
  DepthSensorBase::SetSensorSettings(settings);
  if (auto k4aSettings = std::dynamic_pointer_cast<K4ASensorSettings>(settings)) {
    colorCameraMode = k4aSettings->colorCameraMode;
    depthCameraMode = k4aSettings->depthCameraMode;
    deviceSyncMode = k4aSettings->deviceSyncMode;
    subDeviceDelayUsec = k4aSettings->subDeviceDelayUsec;
    flipImuRotation = k4aSettings->flipImuRotation;
    playbackPosSeconds = k4aSettings->playbackPosSeconds;
    loopPlayback = k4aSettings->loopPlayback;
  }
}

std::vector<SensorDeviceInfo> Kinect4AzureInterface::GetAvailableSensors() {
  std::vector<SensorDeviceInfo> sensors;
  const uint32_t count = k4a::GetDeviceBackend().GetInstalledCount();
  for (uint32_t i = 0; i < count; ++i) {
    SensorDeviceInfo info{std::to_string(i), "Kinect4Azure", FrameSource::TypeAll};
    if (consoleLogMessages) Log::Info("  D" + std::to_string(i) + ": " + info.sensorName + ", id: " + info.sensorId);
    sensors.push_back(std::move(info));
  }
  return sensors;
}

std::unique_ptr<SensorData> Kinect4AzureInterface::OpenSensor(KinectManager* kinectManager, FrameSource dwFlags,
                                                             bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(kinectManager, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);

  if (deviceStreamingMode == DeviceStreamingMode::PlayRecording) {
    if (recordingFile.empty()) {
      Log::Error("Playback selected, but the path to recording file is missing.");
      return nullptr;
    }
    if (!std::filesystem::exists(recordingFile)) {
      Log::Error("PlayRecording selected, but the recording file cannot be found: " + recordingFile);
      return nullptr;
    }
    // Recording playback needs a playback backend, which does not exist yet.
    Log::Error("Recording playback is not available: " + recordingFile);
    return nullptr;
  }

  const int available = static_cast<int>(GetAvailableSensors().size());
  if (deviceIndex >= available) {
    Log::Error("  D" + std::to_string(deviceIndex) +
               " is not available. You can set the device index to -1, to disable it.");
    return nullptr;
  }
  kinectSensor = k4a::GetDeviceBackend().Open(static_cast<uint32_t>(deviceIndex));
  if (!kinectSensor) {
    Log::Error("  D" + std::to_string(deviceIndex) + " cannot be opened.");
    return nullptr;
  }
  // Camera start-up, calibration and frame capture need a device backend that delivers frames;
  // none exists yet, so an opened device is closed again and reported as not opened.
  Log::Error("  D" + std::to_string(deviceIndex) + " cannot be opened.");
  kinectSensor.reset();
  return nullptr;
}

std::unique_ptr<Component> Kinect4AzureInterface::Clone() const {
  auto copy = std::make_unique<Kinect4AzureInterface>();
  CopySettingsTo(*copy);
  copy->colorCameraMode = colorCameraMode;
  copy->depthCameraMode = depthCameraMode;
  copy->cameraFPS = cameraFPS;
  copy->deviceSyncMode = deviceSyncMode;
  copy->subDeviceDelayUsec = subDeviceDelayUsec;
  copy->flipImuRotation = flipImuRotation;
  copy->playbackPosSeconds = playbackPosSeconds;
  copy->loopPlayback = loopPlayback;
  copy->detectFloorForPoseEstimation = detectFloorForPoseEstimation;
  return copy;
}

void Kinect4AzureInterface::CloseSensor(SensorData* sensorData) {
  DepthSensorBase::CloseSensor(sensorData);
  kinectSensor.reset();
}

}  // namespace orvane

