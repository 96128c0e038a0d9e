/*
 * Copies the sensor's pose and the colour camera's field of view to this object on Awake and every
 * Update, and changes nothing without a camera or sensor data.
 */
#include "app/booth/SensorViewCamera.h"

#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "kinect/KinectManager.h"

namespace orvane {

void SensorViewCamera::Follow() {
  auto* camera = GetComponent<Camera>();
  const KinectManager* manager = KinectManager::Instance();
  const auto* sensor = manager ? manager->GetSensorData(sensorIndex) : nullptr;
  if (!camera || !sensor) return;
  GetTransform().SetPosition(sensor->sensorPosePosition);
  GetTransform().SetRotation(sensor->sensorPoseRotation);
  // Without a positive angle the camera keeps its present field of view.
  if (sensor->colorCamIntr && sensor->colorCamIntr->vFOV > 0) camera->fieldOfView = sensor->colorCamIntr->vFOV;
}

}  // namespace orvane
