#include "kinect/sensors/Kinect4AzureInterface.h"

#include <filesystem>
#include <string>

#include "engine/Log.h"
#include "kinect/sensors/SensorSettingsJson.h"

namespace orvane {

using namespace KinectInterop;

// With this macro variant a key missing from the JSON takes the value of a default-constructed
// K4ASensorModes instead of throwing, so older or partial settings still load.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(K4ASensorModes, colorCameraMode, depthCameraMode, deviceSyncMode,
                                                subDeviceDelayUsec, flipImuRotation, playbackPosSeconds, loopPlayback)

inline void to_json(nlohmann::json& j, const Kinect4AzureInterface::K4ASensorSettings& s) {
  SettingsRecordToJson<K4ASensorModes>(j, s);
}
inline void from_json(const nlohmann::json& j, Kinect4AzureInterface::K4ASensorSettings& s) {
  SettingsRecordFromJson<K4ASensorModes>(j, s);
}

std::shared_ptr<BaseSensorSettings> Kinect4AzureInterface::DecodeSettings(const nlohmann::json& json) {
  return DecodeSettingsRecord<K4ASensorSettings>(json);
}

// Fills the given record when it is of this sensor's type; for null or another type a new record
// is made, so callers must use the returned pointer and not the one they passed in.
std::shared_ptr<BaseSensorSettings> Kinect4AzureInterface::GetSensorSettings(
    std::shared_ptr<BaseSensorSettings> settings) {
  auto k4aSettings = std::dynamic_pointer_cast<K4ASensorSettings>(settings);
  if (!k4aSettings) k4aSettings = std::make_shared<K4ASensorSettings>();
  DepthSensorBase::GetSensorSettings(k4aSettings);
  // The cast limits the assignment to the modes part, leaving what the base class has just written
  // alone.
  static_cast<K4ASensorModes&>(*k4aSettings) = *this;
  return k4aSettings;
}

void Kinect4AzureInterface::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  if (!settings) return;
  DepthSensorBase::SetSensorSettings(settings);
  // A record of another type still reaches the base class above, but leaves the modes of this
  // sensor unchanged.
  if (auto k4aSettings = std::dynamic_pointer_cast<K4ASensorSettings>(settings)) {
    static_cast<K4ASensorModes&>(*this) = *k4aSettings;
  }
}

std::vector<SensorDeviceInfo> Kinect4AzureInterface::GetAvailableSensors() {
  std::vector<SensorDeviceInfo> sensors;
  const uint32_t count = k4a::GetDeviceBackend().GetInstalledCount();
  // The id is the device's position as text, "0" for the first one. It differs from
  // sensorDeviceId, which OpenSensor sets to the serial number of a live device or to the file
  // name of a recording.
  for (uint32_t i = 0; i < count; ++i) {
    SensorDeviceInfo info{std::to_string(i), "Kinect4Azure", FrameSource::TypeAll};
    if (consoleLogMessages) Log::Info("  D" + std::to_string(i) + ": " + info.sensorName + ", id: " + info.sensorId);
    sensors.push_back(std::move(info));
  }
  return sensors;
}

std::unique_ptr<SensorData> Kinect4AzureInterface::OpenSensor(SensorHost* host, FrameSource dwFlags,
                                                             bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(host, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);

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

// The copy starts as a new, unopened sensor. Only settings are carried over here, not the device,
// the recording or the calibration, so it has to be opened on its own.
std::unique_ptr<Component> Kinect4AzureInterface::Clone() const {
  auto copy = std::make_unique<Kinect4AzureInterface>();
  CopySettingsTo(*copy);
  static_cast<K4AComponentSettings&>(*copy) = *this;
  return copy;
}

void Kinect4AzureInterface::CloseSensor(SensorData* sensorData) {
  DepthSensorBase::CloseSensor(sensorData);
  kinectSensor.reset();
  StopFloorDetector();
}

}  // namespace orvane

