#pragma once
// State of the body tracking worker of DepthSensorBase.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ResetEvent.h"
#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

struct DepthSensorBase::BodyTrackerState {
  std::unique_ptr<BodyTracking::Tracker> bodyTracker;
  std::unique_ptr<BodyTracking::BodyIndexColorMapper> colorMapper;  // the tracker thread's own

  // bodyCaptureLock guards the queue count's changes, the push time and the pending capture;
  // the count is also read without it for the quick checks.
  std::mutex bodyCaptureLock;
  std::atomic<int> btQueueCount{0};
  int btQueueWaitTime = 0;
  int64_t btQueueTime = 0;
  BodyTracking::CapturePtr bodyOutputCapture;

  std::unique_ptr<std::thread> bodyTrackerThread;
  std::unique_ptr<AutoResetEvent> bodyTrackerStopEvent;
  std::string threadName;

  // bodyTrackerLock is held for the whole conversion of a frame (tracker thread only).
  std::mutex bodyTrackerLock;
  bool wantBodyIndex = false;
  std::vector<KinectInterop::BodyData> alTrackedBodies;
  uint32_t trackedBodiesCount = 0;
  std::vector<BodyTracking::SdkBody> sdkBodies;  // reused
  std::vector<uint8_t> bodyIndexScratch;
  std::vector<uint8_t> colorBodyIndexScratch;
};

}  // namespace orvane
