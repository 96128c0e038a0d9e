// DepthSensorBase: the sensor description and pose exchanged with network peers.
#include <mutex>

#include "engine/Transform.h"
#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

// Copies the sensor's identity, image sizes, calibration and pose into messages for network peers,
// and applies such messages on the receiving side. The pose is kept twice, in the sensor and in
// its record. SetPeerPose writes both copies, and its callers here hold poseFrameLock while it
// runs, so that position and rotation stay a pair. Rotations travel as Euler angles and become
// quaternions again on arrival.
void DepthSensorBase::SetPeerPose(SensorData& sensorData, const Vector3& position, const Quaternion& rotation) {
  sensorPosePosition = sensorData.sensorPosePosition = position;
  sensorPoseRotation = sensorData.sensorPoseRotation = rotation;
}

std::unique_ptr<KinectInterop::NetSensorData> DepthSensorBase::GetNetSensorData(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  auto net = std::make_unique<KinectInterop::NetSensorData>();
  net->sensorType = GetSensorPlatform();
  net->sensorId = sensorDeviceId;
  net->colorImageWidth = sensorData->colorImageWidth;
  net->colorImageHeight = sensorData->colorImageHeight;
  net->depthImageWidth = sensorData->depthImageWidth;
  net->depthImageHeight = sensorData->depthImageHeight;
  net->depthCamIntr = sensorData->depthCamIntr;
  net->colorCamIntr = sensorData->colorCamIntr;
  net->depth2ColorExtr = sensorData->depth2ColorExtr;
  net->color2DepthExtr = sensorData->color2DepthExtr;
  net->colorImageScale = sensorData->colorImageScale;
  net->depthImageScale = sensorData->depthImageScale;
  net->infraredImageScale = sensorData->infraredImageScale;
  net->sensorSpaceScale = sensorData->sensorSpaceScale;
  {
    // Without the lock a pose update in between could pair the old position with the new rotation.
    std::lock_guard lock(poseFrameLock);
    net->sensorPosition = sensorPosePosition;
    net->sensorRotation = sensorPoseRotation.EulerAngles();
  }
  net->sensorRotOffset = sensorRotOffset;
  net->sensorRotFlipZ = sensorRotFlipZ;
  net->sensorRotIgnoreY = sensorRotIgnoreY;
  return net;
}

void DepthSensorBase::SetNetSensorData(const KinectInterop::NetSensorData* net, SensorData* sensorData,
                                       SensorHost* host) {
  if (!net || !sensorData) return;
  // GetCameraSpaceTable depends on these two: it returns null while the id is empty or the
  // platform is None, and it builds the table's file path from both.
  sensorDeviceId = net->sensorId;
  sensorPlatform = net->sensorType;
  sensorData->colorImageWidth = net->colorImageWidth;
  sensorData->colorImageHeight = net->colorImageHeight;
  sensorData->depthImageWidth = net->depthImageWidth;
  sensorData->depthImageHeight = net->depthImageHeight;
  sensorData->depthCamIntr = net->depthCamIntr;
  sensorData->colorCamIntr = net->colorCamIntr;
  sensorData->depth2ColorExtr = net->depth2ColorExtr;
  sensorData->color2DepthExtr = net->color2DepthExtr;
  sensorData->colorImageScale = net->colorImageScale;
  sensorData->depthImageScale = net->depthImageScale;
  sensorData->infraredImageScale = net->infraredImageScale;
  sensorData->sensorSpaceScale = net->sensorSpaceScale;
  // The peer's pose is taken over just when a host is given and it uses pose frames; otherwise the
  // local pose and transform stay as they are.
  if (host && host->GetSensorHostSettings().getPoseFrames != PoseUsageType::None) {
    const Quaternion rot = Quaternion::Euler(net->sensorRotation);
    {
      // The inner scope ends the lock before the transform is moved, so the transform calls run
      // without it.
      std::lock_guard lock(poseFrameLock);
      SetPeerPose(*sensorData, net->sensorPosition, rot);
    }
    Transform& t = GetTransform();
    t.SetPosition(net->sensorPosition);
    t.SetRotation(rot);
  }
  // The rotation adjustments are taken over in every case, even when the pose itself was skipped
  // above.
  sensorRotOffset = net->sensorRotOffset;
  sensorRotFlipZ = net->sensorRotFlipZ;
  sensorRotIgnoreY = net->sensorRotIgnoreY;
}

std::unique_ptr<KinectInterop::NetPoseData> DepthSensorBase::GetSensorNetPoseData(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  auto pose = std::make_unique<KinectInterop::NetPoseData>();
  std::lock_guard lock(poseFrameLock);
  pose->sensorPosition = sensorPosePosition;
  pose->sensorRotation = sensorPoseRotation.EulerAngles();
  // Read while the lock is still held: SetSensorNetPoseData writes pose and time under the same
  // lock, so the time sent belongs to the pose sent.
  pose->sensorPoseTime = currentPoseTimestamp.load(std::memory_order_acquire);
  return pose;
}

void DepthSensorBase::SetSensorNetPoseData(const KinectInterop::NetPoseData* netPose, SensorData* sensorData,
                                           SensorHost*) {
  if (!netPose || !sensorData) return;
  std::lock_guard lock(poseFrameLock);
  // Unlike SetNetSensorData, this updates the stored pose without moving the transform and without
  // asking the host's settings.
  SetPeerPose(*sensorData, netPose->sensorPosition, Quaternion::Euler(netPose->sensorRotation));
  rawPoseTimestamp = netPose->sensorPoseTime;
  // Stored after the pose with release order, so a thread that loads this time with acquire order
  // also sees the pose written before it.
  currentPoseTimestamp.store(netPose->sensorPoseTime, std::memory_order_release);
  sensorData->lastSensorPoseFrameTime = netPose->sensorPoseTime;
}

}  // namespace orvane
