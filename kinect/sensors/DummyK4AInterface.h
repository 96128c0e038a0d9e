#pragma once
// A stand-in for the depth camera with fixed image sizes and calibration that opens without a
// device and never delivers a frame. Lets the manager initialise anywhere, e.g. for play mode.
#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

class DummyK4AInterface : public DepthSensorBase {
 public:
  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::DummyK4A;
  }
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(KinectManager* kinectManager, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  std::string GetInterfaceClassName() const override { return "DummyK4AInterface"; }
  std::unique_ptr<Component> Clone() const override;
};

}  // namespace orvane
