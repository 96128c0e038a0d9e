#pragma once
// Forwarding functions between the tracking manager and a sensor record's interface. Each
// gives a neutral value when the record or its interface is missing.
#include <cstdint>

#include "kinect/sensors/SensorData.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace orvane {
class SensorHost;
class Transform;
}  // namespace orvane

namespace orvane::KinectInterop {

// Creates the record's image textures, then the interface's InitSensorData.
void InitSensorData(SensorData* sensorData, SensorHost* host);
// The interface's CloseSensor, then releases the record's image textures and buffers.
void CloseSensor(SensorData* sensorData);
// One poll-thread iteration: PollSensorFrames, PollCoordTransformFrames, ProcessSensorDataInThread.
void PollSensorFrames(SensorData* sensorData);
// Keeps the previous frame times, runs the interface's UpdateSensorData and, when both the depth
// and the color frame changed outside play mode, its transformed-frame passes.
bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode);
bool UpdateSensorTextures(SensorData* sensorData, SensorHost* host);
Matrix4x4 GetSensorToWorldMatrix(SensorData* sensorData);
Transform* GetSensorTransform(SensorData* sensorData);
Vector3 MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal);
Vector2 MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos);
Vector3 MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos, uint16_t depthVal);
Vector2 MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos);
Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal);
Vector2 MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist, int maxDist);

}  // namespace orvane::KinectInterop
