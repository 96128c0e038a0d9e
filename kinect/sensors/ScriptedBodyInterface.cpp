#include "kinect/sensors/ScriptedBodyInterface.h"

namespace orvane {

using namespace KinectInterop;

void ScriptedBodyInterface::PublishBodyFrame(std::vector<BodyData> bodies, uint64_t frameTime) {
  std::lock_guard lock(pendingLock);
  pending = Frame{std::move(bodies), frameTime};
}

std::vector<SensorDeviceInfo> ScriptedBodyInterface::GetAvailableSensors() {
  return {SensorDeviceInfo{"Scripted", "Scripted body source", FrameSource::TypeBody}};
}

std::unique_ptr<SensorData> ScriptedBodyInterface::OpenSensor(KinectManager* kinectManager, FrameSource dwFlags,
                                                             bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(kinectManager, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(GetAvailableSensors().size())) return nullptr;
  sensorPlatform = platform;
  sensorDeviceId = "Scripted";
  auto sensorData = std::make_unique<SensorData>();
  sensorData->sensorSpaceScale = spaceScale;
  return sensorData;
}

void ScriptedBodyInterface::PollSensorFrames(SensorData*) {
  ++pollCount;
  std::optional<Frame> frame;
  {
    std::lock_guard lock(pendingLock);
    frame.swap(pending);
  }
  if (frame) StoreBodyFrame(frame->bodies, static_cast<uint32_t>(frame->bodies.size()), frame->time);
}

std::unique_ptr<Component> ScriptedBodyInterface::Clone() const {
  auto copy = std::make_unique<ScriptedBodyInterface>();
  CopySettingsTo(*copy);
  copy->platform = platform;
  copy->spaceScale = spaceScale;
  copy->sensorDataValid = sensorDataValid;
  return copy;
}

}  // namespace orvane
