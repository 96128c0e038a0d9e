#include "kinect/sensors/ScriptedBodyInterface.h"

namespace orvane {

using namespace KinectInterop;

void ScriptedBodyInterface::PublishBodyFrame(std::vector<BodyData> bodies, uint64_t frameTime) {
  std::lock_guard lock(pendingLock);
  pending = Frame{std::move(bodies), frameTime};
}

void ScriptedBodyInterface::LoopBodyFrames(std::vector<std::vector<BodyData>> frames, uint64_t frameStep) {
  std::lock_guard lock(pendingLock);
  loop = frames.empty() ? nullptr : std::make_shared<const std::vector<std::vector<BodyData>>>(std::move(frames));
  loopStep = frameStep;
  loopPlayed = 0;
}

std::vector<SensorDeviceInfo> ScriptedBodyInterface::GetAvailableSensors() {
  return {SensorDeviceInfo{"Scripted", "Scripted body source", FrameSource::TypeBody}};
}

std::unique_ptr<SensorData> ScriptedBodyInterface::OpenSensor(SensorHost* host, FrameSource dwFlags,
                                                             bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(host, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
  // The sensor list has one entry, so only index 0 opens; -1 or 1 gives null.
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(GetAvailableSensors().size())) return nullptr;
  sensorPlatform = platform;
  sensorDeviceId = "Scripted";
  auto sensorData = std::make_unique<SensorData>();
  sensorData->sensorSpaceScale = spaceScale;
  return sensorData;
}

int ScriptedBodyInterface::PollCount() const {
  std::lock_guard lock(pollLock);
  return pollCount;
}

bool ScriptedBodyInterface::WaitForPolls(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(pollLock);
  return pollDone.wait_for(lock, timeout, [&] { return pollCount >= count; });
}

void ScriptedBodyInterface::PollSensorFrames(SensorData*) {
  std::optional<Frame> frame;
  {
    std::lock_guard lock(pendingLock);
    frame.swap(pending);
    if (!frame && loop) {
      const auto& bodies = (*loop)[loopPlayed % loop->size()];
      frame = Frame{bodies, ++loopPlayed * loopStep};
    }
  }
  if (frame) StoreBodyFrame(frame->bodies, static_cast<uint32_t>(frame->bodies.size()), frame->time);
}

void ScriptedBodyInterface::ProcessSensorDataInThread(SensorData* sensorData) {
  DepthSensorBase::ProcessSensorDataInThread(sensorData);
  {
    std::lock_guard lock(pollLock);
    ++pollCount;
  }
  pollDone.notify_all();
}

void ScriptedBodyInterface::CloseSensor(SensorData* sensorData) {
  // Read before the base class closes the record, so it shows the state the caller left.
  pollThreadAtClose = sensorData && sensorData->pollFramesThread && sensorData->pollFramesThread->joinable();
  DepthSensorBase::CloseSensor(sensorData);
}

std::unique_ptr<Component> ScriptedBodyInterface::Clone() const {
  auto copy = std::make_unique<ScriptedBodyInterface>();
  CopySettingsTo(*copy);
  static_cast<ScriptedBodySettings&>(*copy) = *this;
  {
    std::lock_guard lock(pendingLock);
    copy->loop = loop;
    copy->loopStep = loopStep;
  }
  return copy;
}

}  // namespace orvane
