#pragma once
// The contract every depth sensor implements. The tracking manager (a SensorHost to the sensor)
// drives it from the frame thread (open, update, close) and from one poll thread per sensor (the
// three poll operations).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinect/KinectTypes.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/SensorHost.h"
#include "kinect/sensors/SensorSettings.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector2Int.h"
#include "math/Vector3.h"

namespace orvane {

class Texture2D;
class Transform;

class DepthSensorInterface {
 public:
  using SensorData = KinectInterop::SensorData;

  virtual ~DepthSensorInterface() = default;

  virtual KinectInterop::DepthSensorPlatform GetSensorPlatform() = 0;
  virtual std::string GetSensorDeviceId() = 0;
  // Copies the settings into `settings` (a new record when null) and returns it.
  virtual std::shared_ptr<BaseSensorSettings> GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) = 0;
  // Copies the settings back; null is ignored.
  virtual void SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) = 0;
  virtual std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() = 0;

  // A new record, or null when the sensor was not opened.
  virtual std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                                 bool bSyncDepthAndColor, bool bSyncBodyAndDepth) = 0;
  virtual void CloseSensor(SensorData* sensorData) = 0;
  virtual void EnablePoseStream(SensorData* sensorData, bool bEnable) = 0;
  virtual void SetMinMaxInfraredValues(float minValue, float maxValue) = 0;
  virtual void InitSensorData(SensorData* sensorData, SensorHost* host) = 0;
  virtual bool IsSensorDataValid() = 0;

  // Poll thread.
  virtual void PollSensorFrames(SensorData* sensorData) = 0;
  virtual void PollCoordTransformFrames(SensorData* sensorData) = 0;
  virtual void ProcessSensorDataInThread(SensorData* sensorData) = 0;

  // Frame tick.
  virtual bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) = 0;
  virtual bool UpdateTransformedFrameTextures(SensorData* sensorData, SensorHost* host) = 0;
  virtual bool UpdateSensorTextures(SensorData* sensorData, SensorHost* host, uint64_t prevDepthFrameTime,
                                    uint64_t prevIrFrameTime) = 0;

  // Sensor pose.
  virtual Transform* GetSensorTransform() = 0;
  virtual Matrix4x4 GetSensorToWorldMatrix() = 0;
  virtual void SetSensorToWorldMatrix(const Vector3& sensorWorldPosition, const Quaternion& sensorWorldRotation,
                                      bool isUpdateTransform) = 0;
  virtual void SetSensorToWorldMatrix(const Matrix4x4& mSensor2World, bool isUpdateTransform) = 0;

  // Space tables and coordinate mapping.
  // Per pixel of the camera (index y * width + x) the point it sees at 1 m, in sensor space;
  // null without a record, a platform or a sensor id. Cached, and kept in the data folder.
  using SpaceTable = std::shared_ptr<const std::vector<Vector3>>;
  virtual SpaceTable GetDepthCameraSpaceTable(SensorData* sensorData) = 0;
  virtual SpaceTable GetColorCameraSpaceTable(SensorData* sensorData) = 0;
  virtual Vector3 MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) = 0;
  virtual Vector2 MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos) = 0;
  virtual Vector3 MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos, uint16_t depthVal) = 0;
  virtual Vector2 MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos) = 0;
  virtual Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) = 0;
  virtual Vector2 MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist,
                                             int maxDist) = 0;
  virtual Vector2Int GetPointCloudTexResolution(SensorData* sensorData) = 0;

  // Network description and pose.
  virtual std::unique_ptr<KinectInterop::NetSensorData> GetNetSensorData(SensorData* sensorData) = 0;
  virtual void SetNetSensorData(const KinectInterop::NetSensorData* netSensorData, SensorData* sensorData,
                                SensorHost* host) = 0;
  virtual std::unique_ptr<KinectInterop::NetPoseData> GetSensorNetPoseData(SensorData* sensorData) = 0;
  virtual void SetSensorNetPoseData(const KinectInterop::NetPoseData* netPoseData, SensorData* sensorData,
                                    SensorHost* host) = 0;

  // Frames re-projected between the cameras.
  virtual void EnableDepthCameraColorFrame(SensorData* sensorData, bool isEnable) = 0;
  virtual Texture2D* GetDepthCameraColorFrameTexture(SensorData* sensorData, Texture2D* copyToTex2D,
                                                     uint64_t& frameTime) = 0;
  virtual void EnableColorCameraDepthFrame(SensorData* sensorData, bool isEnable) = 0;
  virtual const std::vector<uint16_t>* GetColorCameraDepthFrame(SensorData* sensorData,
                                                                std::vector<uint16_t>& copyToFrame,
                                                                uint64_t& frameTime) = 0;
  virtual const std::vector<uint8_t>* GetColorCameraDepthFrameBytes(SensorData* sensorData,
                                                                    std::vector<uint8_t>& copyToFrame,
                                                                    uint64_t& frameTime) = 0;
  virtual void EnableColorCameraBodyIndexFrame(SensorData* sensorData, bool isEnable) = 0;
  virtual const std::vector<uint8_t>* GetColorCameraBodyIndexFrame(SensorData* sensorData,
                                                                   std::vector<uint8_t>& copyToFrame,
                                                                   uint64_t& frameTime) = 0;

  // Name of the implementing class, used in the manager's log lines ("DummyK4AInterface").
  virtual std::string GetInterfaceClassName() const = 0;
};

}  // namespace orvane
