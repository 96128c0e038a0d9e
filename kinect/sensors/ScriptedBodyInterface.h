#pragma once
// A sensor without a device that hands given body frames to the tracking manager through the
// normal raw-frame hand-off: a frame queued with PublishBodyFrame is taken over by the next
// poll (on the poll thread, or on the frame tick when the manager polls there) and reaches the
// manager at the frame tick after it. For tests, benchmarks and tools that script bodies; the
// device string "scripted:LINES_FILE" plays a file of body-frame lines on it in a loop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

struct ScriptedBodySettings {
  KinectInterop::DepthSensorPlatform platform = KinectInterop::DepthSensorPlatform::DummyK4A;
  Vector3 spaceScale = Vector3::one;
  bool sensorDataValid = true;
};

class ScriptedBodyInterface : public DepthSensorBase, public ScriptedBodySettings {
 public:

  // Queues a body frame (replacing one not yet polled); frameTime must change from frame to frame.
  void PublishBodyFrame(std::vector<KinectInterop::BodyData> bodies, uint64_t frameTime);
  // Plays these frames in a loop: every poll without a published frame takes the next one, the
  // frame times `frameStep` ticks apart. Set before the sensor opens.
  void LoopBodyFrames(std::vector<std::vector<KinectInterop::BodyData>> frames, uint64_t frameStep);
  // Number of poll iterations (PollSensorFrames to ProcessSensorDataInThread) finished so far.
  int PollCount() const;
  // Waits until at least `count` poll iterations have finished; false on time-out.
  bool WaitForPolls(int count, std::chrono::milliseconds timeout);
  // Whether the record still had a joinable poll thread when the sensor was closed (the
  // manager must join it first); none before the first close.
  std::optional<bool> PollThreadAtClose() const { return pollThreadAtClose; }

  KinectInterop::DepthSensorPlatform GetSensorPlatform() override { return platform; }
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  bool IsSensorDataValid() override { return sensorDataValid; }
  void PollSensorFrames(SensorData* sensorData) override;
  void ProcessSensorDataInThread(SensorData* sensorData) override;
  void CloseSensor(SensorData* sensorData) override;
  std::string GetInterfaceClassName() const override { return "ScriptedBodyInterface"; }
  std::unique_ptr<Component> Clone() const override;

 private:
  struct Frame {
    std::vector<KinectInterop::BodyData> bodies;
    uint64_t time = 0;
  };
  mutable std::mutex pendingLock;
  std::optional<Frame> pending;
  std::shared_ptr<const std::vector<std::vector<KinectInterop::BodyData>>> loop;
  uint64_t loopStep = 0;
  std::size_t loopPlayed = 0;
  mutable std::mutex pollLock;
  std::condition_variable pollDone;
  int pollCount = 0;
  std::optional<bool> pollThreadAtClose;
};

}  // namespace orvane
