#pragma once
// A stand-in for the depth camera with fixed image sizes and calibration that opens without a
// device and never delivers a frame. Lets the manager initialise anywhere, e.g. for play mode. Maps
// coordinates with the same camera model as the real camera.
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/K4ACameraModel.h"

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

  // Camera model of the Azure Kinect calibration.
  Vector3 UnprojectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector2& pixel, float depth) override {
    return K4ACameraModel::UnprojectPoint(intr, pixel, depth);
  }
  Vector2 ProjectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector3& point) override {
    return K4ACameraModel::ProjectPoint(intr, point);
  }
  Vector3 TransformPoint(const KinectInterop::CameraExtrinsics& extr, const Vector3& point) override {
    return K4ACameraModel::TransformPoint(extr, point);
  }
  // Depth in millimetres, so that the millimetre translation of depth2ColorExtr applies.
  Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) override {
    return sensorData ? K4ACameraModel::MapDepthPointToColorCoords(*sensorData, depthPos, depthVal) : Vector2::zero;
  }

 protected:
  Vector3 ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm) override {
    return K4ACameraModel::ColorToDepthSpace(*sensorData, colorPointMm);
  }
};

}  // namespace orvane
