#include "kinect/sensors/SensorPipeline.h"

#include "kinect/sensors/DepthSensorInterface.h"

namespace orvane::KinectInterop {

void InitSensorData(SensorData* sensorData, KinectManager* kinectManager) {
  if (!sensorData || !sensorData->sensorInterface) return;
  // The depth, infrared and body image textures come with the sensor texture passes.
  sensorData->sensorInterface->InitSensorData(sensorData, kinectManager);
}

void CloseSensor(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return;
  sensorData->sensorInterface->CloseSensor(sensorData);
}

void PollSensorFrames(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return;
  DepthSensorInterface* sensor = sensorData->sensorInterface;
  sensor->PollSensorFrames(sensorData);
  sensor->PollCoordTransformFrames(sensorData);
  sensor->ProcessSensorDataInThread(sensorData);
}

bool UpdateSensorData(SensorData* sensorData, KinectManager* kinectManager, bool isPlayMode) {
  if (!sensorData || !sensorData->sensorInterface) return false;
  sensorData->prevDepthFrameTime = sensorData->lastDepthFrameTime;
  sensorData->prevInfraredFrameTime = sensorData->lastInfraredFrameTime;
  sensorData->prevColorFrameTime = sensorData->lastColorFrameTime;

  const bool result = sensorData->sensorInterface->UpdateSensorData(sensorData, kinectManager, isPlayMode);

  if (sensorData->lastDepthFrameTime != sensorData->prevDepthFrameTime &&
      sensorData->lastColorFrameTime != sensorData->prevColorFrameTime && !isPlayMode) {
    sensorData->sensorInterface->UpdateTransformedFrameTextures(sensorData, kinectManager);
  }
  return result;
}

bool UpdateSensorTextures(SensorData* sensorData, KinectManager* kinectManager) {
  if (!sensorData || !sensorData->sensorInterface) return false;
  return sensorData->sensorInterface->UpdateSensorTextures(sensorData, kinectManager, sensorData->prevDepthFrameTime,
                                                           sensorData->prevInfraredFrameTime);
}

Matrix4x4 GetSensorToWorldMatrix(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return Matrix4x4::identity;
  return sensorData->sensorInterface->GetSensorToWorldMatrix();
}

Transform* GetSensorTransform(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return nullptr;
  return sensorData->sensorInterface->GetSensorTransform();
}

Vector3 MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) {
  if (!sensorData || !sensorData->sensorInterface) return Vector3::zero;
  return sensorData->sensorInterface->MapDepthPointToSpaceCoords(sensorData, depthPos, depthVal);
}

Vector2 MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapSpacePointToDepthCoords(sensorData, spacePos);
}

Vector3 MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos, uint16_t depthVal) {
  if (!sensorData || !sensorData->sensorInterface) return Vector3::zero;
  return sensorData->sensorInterface->MapColorPointToSpaceCoords(sensorData, colorPos, depthVal);
}

Vector2 MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapSpacePointToColorCoords(sensorData, spacePos);
}

Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapDepthPointToColorCoords(sensorData, depthPos, depthVal);
}

Vector2 MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist, int maxDist) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapColorPointToDepthCoords(sensorData, colorPos, minDist, maxDist);
}

}  // namespace orvane::KinectInterop
