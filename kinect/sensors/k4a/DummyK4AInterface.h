#pragma once
// A stand-in for the depth camera with fixed image sizes and calibration that opens without a
// device and never delivers a frame. Lets the manager initialise anywhere, e.g. for play mode. Maps
// coordinates with the same camera model as the real camera.
#include "kinect/sensors/k4a/K4ACameraModel.h"

namespace orvane {

class DummyK4AInterface : public K4ACameraSensor {
 public:
  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::DummyK4A;
  }
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  std::string GetInterfaceClassName() const override { return "DummyK4AInterface"; }
  std::unique_ptr<Component> Clone() const override;
};

}  // namespace orvane
