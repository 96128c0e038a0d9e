// The body tracking worker: captures pushed into the tracker by the poll thread, frames popped
// and converted by the body tracker thread, bodies and body index handed to the frame tick.
#include <chrono>
#include <exception>
#include <string>

#include "engine/Log.h"
#include "engine/Time.h"
#include "kinect/sensors/BodyTrackerFiles.h"
#include "kinect/sensors/DepthSensorBodyTrackerState.h"
#include "kinect/sensors/SensorData.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace orvane {

using namespace KinectInterop;
using BodyTracking::CapturePtr;
using BodyTracking::QueueResult;
using BodyTracking::TrackerFrame;

namespace {

// Device microseconds as the sensor's frame times (ticks of 100 ns).
uint64_t UsecToTicks(uint64_t usec) { return usec * 10; }

// Takes one frame off the queue count, under the same lock that PollBodyFrame holds when it adds
// one. The test for at least 1 keeps the count from dropping below zero. Call it once per popped
// frame.
void DecrementQueue(DepthSensorBase::BodyTrackerState& bt) {
  std::lock_guard lock(bt.bodyCaptureLock);
  if (bt.btQueueCount >= 1) --bt.btQueueCount;
}

// Forwards the overridable steps of the conversion to the sensor.
class SensorSteps final : public BodyTracking::BodySteps {
 public:
  using Step = void (*)(DepthSensorBase&, KinectInterop::BodyData&, uint64_t);
  // The Calc* hooks are protected members of the sensor, so this class can't call them itself.
  // BodyTrackerIteration passes lambdas written inside the sensor's own scope, and they dispatch
  // to the virtual overrides.
  SensorSteps(Step hand, Step special, Step orients, DepthSensorBase& sensor, uint64_t ts)
      : hand_(hand), special_(special), orients_(orients), sensor_(sensor), ts_(ts) {}
  void HandStates(KinectInterop::BodyData& b) override { hand_(sensor_, b, ts_); }
  void SpecialJoints(KinectInterop::BodyData& b) override { special_(sensor_, b, ts_); }
  void JointOrients(KinectInterop::BodyData& b) override { orients_(sensor_, b, ts_); }

 private:
  Step hand_, special_, orients_;
  // Held by reference: a steps object is made for one ConvertBodies call and must not outlive the
  // sensor.
  DepthSensorBase& sensor_;
  uint64_t ts_;
};

}  // namespace

// The state object can exist without a tracker, after a failed start or when bCreateTracker was
// false, so both pointers are tested.
bool DepthSensorBase::HasBodyTracker() const { return bodyTracking && bodyTracking->bodyTracker; }

std::string DepthSensorBase::GetBodyTrackerThreadName() const {
  return bodyTracking ? bodyTracking->threadName : std::string();
}

int DepthSensorBase::GetBodyQueueCount() const { return bodyTracking ? bodyTracking->btQueueCount.load() : 0; }

bool DepthSensorBase::InitBodyTracking(FrameSource dwFlags, SensorData* sensorData,
                                       const BodyTracking::TrackerFactory& createTracker, bool bCreateTracker) {
  if (!HasFlag(dwFlags, FrameSource::TypeDepth)) {
    Log::Warning("Body tracked not started! Please enable the depth stream, to allow tracking of the users.");
    return false;
  }
  const std::string sensorName = GetInterfaceClassName() + std::to_string(deviceIndex);
  // A running worker reads *bodyTracking without a lock, so it must be joined before the state is
  // replaced.
  if (bodyTracking) StopBodyTracking();
  bodyTracking = std::make_unique<BodyTrackerState>();
  BodyTrackerState& bt = *bodyTracking;
  try {
    if (!bodyTrackingSdkFolder.empty()) BodyTracking::CopySdkFiles(bodyTrackingSdkFolder, ".");

    if (HasFlag(dwFlags, FrameSource::TypeBodyIndex) && sensorData) {
      const std::size_t pixels =
          static_cast<std::size_t>(std::max(sensorData->depthImageWidth, 0)) * std::max(sensorData->depthImageHeight, 0);
      // Raw image and record image get the same size and fill. With no depth size yet (0 pixels)
      // wantBodyIndex stays false and the worker skips the body index.
      rawBodyIndexImage.Assign(pixels, 255);
      sensorData->bodyIndexImage.assign(pixels, 255);
      bt.wantBodyIndex = pixels > 0;
    }
    bt.alTrackedBodies.clear();
    if (sensorData) {
      sensorData->alTrackedBodies.clear();
      sensorData->trackedBodiesCount = 0;
    }
    bt.trackedBodiesCount = 0;
    bt.btQueueWaitTime = 0;
    bt.btQueueCount = 0;

    if (bCreateTracker) {
      std::string error;
      // A missing factory and a factory that returns null both end in the throw below, so they
      // share the cleanup in the catch block.
      bt.bodyTracker = createTracker ? createTracker(error) : nullptr;
      if (!bt.bodyTracker) throw std::runtime_error(error.empty() ? "no body tracker" : error);
      bt.bodyTracker->SetTemporalSmoothing(0.0f);
      bt.colorMapper = bt.bodyTracker->CreateColorMapper();
      bt.bodyTrackerStopEvent = std::make_unique<AutoResetEvent>(false);
      // Tracker, color mapper, stop event and name are all set before the thread starts, because
      // the thread uses them without a lock.
      bt.threadName = "BT-" + sensorName;
      bt.bodyTrackerThread = std::make_unique<std::thread>([this, sensorData] {
#ifdef __linux__
        // Linux accepts at most 15 characters plus the terminator and rejects a longer name
        // outright, so the name is cut for the system while threadName keeps its full length.
        pthread_setname_np(pthread_self(), bodyTracking->threadName.substr(0, 15).c_str());
#endif
        BodyTrackerState& state = *bodyTracking;
        // The zero wait only polls the event, so a stop request is seen after the current
        // iteration and its 10 ms sleep.
        while (!state.bodyTrackerStopEvent->WaitOne(std::chrono::milliseconds(0))) {
          try {
            // An exception that left the thread function would terminate the process. It is logged
            // here and the next iteration goes on.
            BodyTrackerIteration(sensorData);
          } catch (const std::exception& e) {
            Log::Error(std::string("Body tracker thread: ") + e.what());
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
    }
  } catch (const std::exception& e) {
    Log::Error("Can't create body tracker for " + sensorName + "!");
    Log::Error(e.what());
    // The state object stays, with a null tracker. PollBodyFrame then pushes nothing and the
    // function returns false.
    bt.bodyTracker.reset();
    bt.colorMapper.reset();
  }
  return bt.bodyTracker != nullptr;
}

CapturePtr DepthSensorBase::PollBodyFrame(SensorData* sensorData, const CapturePtr& capture) {
  if (!bodyTracking) return nullptr;
  BodyTrackerState& bt = *bodyTracking;
  CapturePtr taken;
  {
    std::lock_guard lock(bt.bodyCaptureLock);
    // Taking the capture empties the slot, which is what lets BodyTrackerIteration convert another
    // frame. A capture is therefore returned at most once.
    taken = std::move(bt.bodyOutputCapture);
    bt.bodyOutputCapture.reset();
  }

  // Push, unless the capture has no depth, three are queued, or the frame tick has not taken the
  // previous bodies yet.
  if (capture && capture->HasDepth() && bt.bodyTracker && bt.btQueueCount <= 2 && sensorData) {
    // Equal times mean the frame tick has copied the stored bodies into its record, so a new
    // result will have somewhere to go.
    const bool taken = rawBodyFrame.With([&](const BodyFrame&, uint64_t time) { return time == sensorData->lastBodyFrameTime; });
    if (taken && bt.bodyTracker->Enqueue(capture, bt.btQueueWaitTime) == QueueResult::Succeeded) {
      // Only a successful push is counted, as each count is later matched by one DecrementQueue.
      std::lock_guard lock(bt.bodyCaptureLock);
      ++bt.btQueueCount;
      bt.btQueueTime = static_cast<int64_t>(Time::MonotonicTicks());
    }
  }
  return taken;
}

void DepthSensorBase::BodyTrackerIteration(SensorData* sensorData) {
  if (!bodyTracking || !sensorData) return;
  BodyTrackerState& bt = *bodyTracking;
  bool getBodyData;
  {
    std::lock_guard lock(bt.bodyCaptureLock);
    // Only this function fills the slot, so once it is seen empty it stays empty until the end of
    // the iteration, whatever the poll thread does meanwhile.
    getBodyData = bt.bodyOutputCapture == nullptr;
  }
  if (!bt.bodyTracker || bt.btQueueCount < 1) return;

  // Drain to the newest result; older ones are released unconverted.
  std::unique_ptr<TrackerFrame> frame;
  for (;;) {
    std::unique_ptr<TrackerFrame> next;
    if (bt.bodyTracker->Pop(next, 0) != QueueResult::Succeeded || !next) break;
    // Counts off the frame about to be replaced; the last one is counted off after the loop. With
    // three queued, the loop takes off two and the line after it the third, leaving 0.
    if (frame) DecrementQueue(bt);
    frame = std::move(next);
  }
  if (!frame) return;
  DecrementQueue(bt);
  // The queue has been drained and counted by now, so a result that can't be handed over is
  // dropped without blocking later pushes.
  if (!getBodyData) return;

  // The pose is read before the tracker lock, under its own lock.
  BodyTracking::FrameConstants constants;
  constants.sensorToWorld = GetSensorToWorldMatrix();
  constants.sensorRotation = GetSensorRotationNotZFlipped(true);
  constants.spaceScale = sensorData->sensorSpaceScale;
  constants.ignoreZCoordinates = bIgnoreZCoordinates;

  CapturePtr capture = frame->GetCapture();
  // With body and depth in sync, the frame carries the time of its own depth image so that the two
  // can be matched. 0 means no such time, and the tracker's device time is used instead. 2,000,000
  // microseconds become 20,000,000 ticks.
  const uint64_t ts = isSyncBodyAndDepth && capture && capture->HasDepth() ? UsecToTicks(capture->DepthTimestampUsec()) : 0;
  const uint64_t frameTs = ts != 0 ? ts : UsecToTicks(frame->DeviceTimestampUsec());

  // Body index in the color camera, mapped before the lock is taken.
  bool colorIndexMapped = false;
  if (bt.wantBodyIndex && bt.colorMapper && capture && capture->HasColor() && capture->HasDepth() &&
      colorCamBodyIndexFrame.HasStorage()) {
    colorIndexMapped = bt.colorMapper->Map(*frame, *capture, bt.colorBodyIndexScratch);
  }

  // Held to the end of the function, so bodyCaptureLock is taken inside it below. Code that needs
  // both locks must keep this order, or the two can deadlock.
  std::lock_guard trackerLock(bt.bodyTrackerLock);
  if (bt.wantBodyIndex && frame->CopyBodyIndexMap(bt.bodyIndexScratch)) {
    // Stored only when the frame tick has taken the previous body index. The color-camera version
    // follows only if this one was stored, so both carry the same frameTs.
    const bool stored = rawBodyIndexImage.StoreIfTaken(bt.bodyIndexScratch.data(), bt.bodyIndexScratch.size(), frameTs,
                                                       sensorData->lastBodyIndexFrameTime);
    if (stored && colorIndexMapped) {
      StoreColorCamBodyIndexFrame(bt.colorBodyIndexScratch.data(), bt.colorBodyIndexScratch.size(), frameTs);
    }
  }

  const bool bodiesTaken =
      rawBodyFrame.With([&](const BodyFrame&, uint64_t time) { return time == sensorData->lastBodyFrameTime; });
  if (bodiesTaken) {
    frame->GetBodies(bt.sdkBodies);
    bt.trackedBodiesCount = static_cast<uint32_t>(bt.sdkBodies.size());
    // This time, not frameTs, goes both to the hand-state hook and into the stored frame, so an
    // override sees the time that is published.
    const uint64_t rawBodyTimestamp = BodyTracking::BodyFrameTimestamp(frameTs, bt.trackedBodiesCount);
    SensorSteps steps([](DepthSensorBase& s, BodyData& b, uint64_t t) { s.CalcBodyHandStates(b, t); },
                      [](DepthSensorBase& s, BodyData& b, uint64_t) { s.CalcBodySpecialJoints(b); },
                      [](DepthSensorBase& s, BodyData& b, uint64_t) { s.CalcBodyJointOrients(b); }, *this,
                      rawBodyTimestamp);
    BodyTracking::ConvertBodies(bt.sdkBodies, constants, bt.alTrackedBodies, &steps);
    StoreBodyFrame(bt.alTrackedBodies, bt.trackedBodiesCount, rawBodyTimestamp);
  }
  frame.reset();  // released

  std::lock_guard lock(bt.bodyCaptureLock);
  // Publishing the capture is the last step: when the poll thread receives it, the bodies and body
  // index made from it are already stored.
  if (!bt.bodyOutputCapture) bt.bodyOutputCapture = std::move(capture);
}

void DepthSensorBase::CalcBodyHandStates(BodyData& bodyData, uint64_t) { BodyTracking::CalcBodyHandStates(bodyData); }
void DepthSensorBase::CalcBodySpecialJoints(BodyData& bodyData) { BodyTracking::CalcBodySpecialJoints(bodyData); }
void DepthSensorBase::CalcBodyJointOrients(BodyData& bodyData) { BodyTracking::CalcBodyJointOrients(bodyData); }

void DepthSensorBase::StopBodyTracking() {
  if (!bodyTracking) return;
  BodyTrackerState& bt = *bodyTracking;
  if (bt.bodyTrackerThread) {
    // The thread is stopped and joined before the drain below, since both pop from the same
    // tracker and change the same count.
    bt.bodyTrackerStopEvent->Set();
    if (bt.bodyTrackerThread->joinable()) bt.bodyTrackerThread->join();
    bt.bodyTrackerThread.reset();
    bt.bodyTrackerStopEvent.reset();
  }
  if (bt.bodyTracker) {
    // Frames still queued: at most five pops of a second each.
    int attempts = 0;
    while (bt.btQueueCount > 0) {
      std::unique_ptr<TrackerFrame> frame;
      if (bt.bodyTracker->Pop(frame, 1000) == QueueResult::Succeeded && frame) DecrementQueue(bt);
      // A tracker that stops delivering would keep the count above zero for good, so the fifth
      // attempt ends the loop with a warning.
      if (++attempts >= 5 && bt.btQueueCount > 0) {
        Log::Warning("Timed out waiting to pop all BT-frames. QueueCount: " + std::to_string(bt.btQueueCount.load()));
        break;
      }
    }
    bt.bodyTracker->Shutdown();
    bt.bodyTracker.reset();
    std::lock_guard lock(bt.bodyCaptureLock);
    bt.btQueueCount = 0;
    bt.btQueueWaitTime = 0;
  }
  bt.colorMapper.reset();
  {
    // The capture waiting for the poll thread is released too.
    std::lock_guard lock(bt.bodyCaptureLock);
    bt.bodyOutputCapture.reset();
  }
  // Destroys the mutexes too, so it comes after the scopes of both lock guards have closed.
  bodyTracking.reset();
}

}  // namespace orvane
