#pragma once
// Sensor component for the depth camera with body tracking. So far only the device lookup
// of its open path exists: without a device it reports the camera as not available.
#include <memory>

#include "kinect/sensors/K4ACameraModel.h"
#include "kinect/sensors/Kinect4AzureSettings.h"
#include "platform/k4a/K4ADevice.h"

namespace orvane {

class Kinect4AzureInterface : public K4ACameraSensor, public K4AComponentSettings {
 public:
  struct K4ASensorSettings : BaseSensorSettings, K4ASensorModes {};

  // The settings record decoded from JSON (see DepthSensorBase::DecodeSettings).
  static std::shared_ptr<BaseSensorSettings> DecodeSettings(const nlohmann::json& json);

  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::Kinect4Azure;
  }
  std::shared_ptr<BaseSensorSettings> GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) override;
  void SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) override;
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  std::string GetInterfaceClassName() const override { return "Kinect4AzureInterface"; }
  std::unique_ptr<Component> Clone() const override;

  // Intrinsics record of a calibrated camera (camType 0 depth, 1 color); throws std::runtime_error
  // "Intrinsics length is less than expected: " + count for fewer than 15 parameters.
  static std::shared_ptr<KinectInterop::CameraIntrinsics> GetCameraIntrinsics(int camType,
                                                                              const k4a::CameraCalibration& camParams) {
    return K4ACameraModel::GetCameraIntrinsics(camType, camParams);
  }
  static std::shared_ptr<KinectInterop::CameraExtrinsics> GetCameraExtrinsics(const k4a::Extrinsics& camExtr) {
    return K4ACameraModel::GetCameraExtrinsics(camExtr);
  }

 private:
  std::unique_ptr<k4a::K4ADevice> kinectSensor;
};

}  // namespace orvane
