// Sensor pose of the depth camera: the IMU filter on the poll thread, or the floor plane found
// by the floor detector on the frame tick.
#include "engine/Log.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/SensorData.h"

namespace orvane {

using namespace KinectInterop;

void Kinect4AzureInterface::InitPoseEstimation(SensorData* sensorData, const k4a::Calibration& calibration,
                                               bool withFloorDetector) {
  coordMapperCalib = calibration;
  imuPose.Reset(flipImuRotation);
  {
    std::lock_guard lock(imuLock);
    pendingImuSet = false;
  }
  if (detectFloorForPoseEstimation && withFloorDetector) StartFloorDetector(sensorData);
}

void Kinect4AzureInterface::StartFloorDetector(SensorData* sensorData) {
  if (floorDetector || !sensorData) return;
  floorDetector = std::make_unique<KinectFloorDetector>();
  floorDetector->InitFloorDetector(GetSceneObject() ? this : nullptr, sensorData, MAX_DEPTH_DISTANCE_MM);
}

void Kinect4AzureInterface::StopFloorDetector() {
  if (!floorDetector) return;
  floorDetector->FinishFloorDetector();
  floorDetector.reset();
}

void Kinect4AzureInterface::ProcessImuFrame(const K4AImuSample& imuSample) {
  const auto pose = imuPose.ProcessSample(imuSample, !detectFloorForPoseEstimation);
  flipImuRotation = imuPose.FlipImuRotation();
  if (pose) {
    std::lock_guard lock(poseFrameLock);
    rawPoseRotation = pose->rotation;
    rawPoseTimestamp = pose->timestamp;
  }
  if (detectFloorForPoseEstimation && imuPose.CurrentSample() &&
      imuPose.CurrentSample()->accTimestamp == imuSample.accTimestamp) {
    // The detector belongs to the frame thread: the sample waits there.
    std::lock_guard lock(imuLock);
    pendingImuAcc = imuSample.acc;
    pendingImuSet = true;
  }
}

bool Kinect4AzureInterface::UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) {
  if (detectFloorForPoseEstimation && floorDetector && sensorData) {
    Vector3 acc;
    bool haveAcc;
    {
      std::lock_guard lock(imuLock);
      acc = pendingImuAcc;
      haveAcc = pendingImuSet;
      pendingImuSet = false;
    }
    if (haveAcc) {
      k4a::Extrinsics accToDepth;
      if (coordMapperCalib.SourceToTarget(k4a::CalibrationType::Accel, k4a::CalibrationType::Depth, accToDepth))
        floorDetector->UpdateImuUpVector(acc, accToDepth.rotation.data());
    }
    if (floorDetector->UpdateFloorDetector(rawDepthImage, minDistance, maxDistance)) {
      std::lock_guard lock(poseFrameLock);
      const Vector3 p = floorDetector->GetSensorPosition();
      Quaternion q = floorDetector->GetSensorRotation();
      if (sensorRotFlipZ) {
        const Vector3 e = q.EulerAngles();
        q = Quaternion::Euler(e.x, e.y, -e.z);
      }
      rawPosePosition = p - initialPosePosition;
      rawPoseRotation = Quaternion::Euler(-sensorRotOffset) * q;
      // Written under the pose lock; the poll thread publishes it.
      rawPoseTimestamp = floorDetector->GetDepthTimestamp();
    }
  }
  return DepthSensorBase::UpdateSensorData(sensorData, host, isPlayMode);
}

void Kinect4AzureInterface::EnablePoseStream(SensorData* sensorData, bool bEnable) {
  DepthSensorBase::EnablePoseStream(sensorData, bEnable);
  if (bEnable) {
    // The filter is ready before the poll thread sees the IMU started.
    if (!imuPose.HasFilter()) imuPose.Reset(flipImuRotation);
    if (kinectSensor && !isImuStarted) isImuStarted = kinectSensor->StartImu();
    if (detectFloorForPoseEstimation) StartFloorDetector(sensorData);
  } else {
    // The poll thread stops reading samples before the IMU stops.
    if (isImuStarted.exchange(false) && kinectSensor) kinectSensor->StopImu();
    StopFloorDetector();
  }
}

}  // namespace orvane
