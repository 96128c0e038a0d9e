#include "app/booth/SensorViewCamera.h"

#include "engine/Engine.h"
#include "kinect/KinectManager.h"

namespace orvane {

void SensorViewCamera::Follow() {
  if (const Engine* engine = GetEngine()) {
    camera.screenWidth = engine->ScreenWidth();
    camera.screenHeight = engine->ScreenHeight();
  }
  const KinectManager* manager = KinectManager::Instance();
  const auto* sensor = manager ? manager->GetSensorData(sensorIndex) : nullptr;
  if (!sensor) return;
  camera.position = sensor->sensorPosePosition;
  camera.rotation = sensor->sensorPoseRotation;
  if (sensor->colorCamIntr && sensor->colorCamIntr->vFOV > 0) camera.fieldOfView = sensor->colorCamIntr->vFOV;
}

}  // namespace orvane
