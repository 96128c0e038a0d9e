/*
 * Runs a depth sensor's body-tracking worker against a fake tracker, and checks how the tracker's
 * SDK files are copied to a work folder. A push puts a capture into the fake tracker, `Finish`
 * makes result frames ready, the worker pops and converts them on its own thread, and the frame
 * tick takes the resulting bodies. The test and the worker share the fake's queues, which its
 * mutex guards. Since the worker runs at its own pace, the tests wait in bounded loops before they
 * check a result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/Log.h"
#include "kinect/sensors/BodyTrackerFiles.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorData.h"

namespace orvane {
namespace {

using namespace BodyTracking;
using KinectInterop::FrameSource;

struct FakeCapture : TrackerCapture {
  uint64_t depthUsec = 0;
  bool HasDepth() const override { return true; }
  bool HasColor() const override { return false; }
  uint64_t DepthTimestampUsec() const override { return depthUsec; }
};

struct FakeFrame : TrackerFrame {
  uint64_t usec = 0;
  std::vector<SdkBody> bodies;
  CapturePtr capture;
  // Called at the start of `GetBodies`, on the converting thread; a test counts these calls to
  // tell converted frames from dropped ones.
  std::function<void()> onConvert;
  uint64_t DeviceTimestampUsec() const override { return usec; }
  void GetBodies(std::vector<SdkBody>& out) const override {
    if (onConvert) onConvert();
    out = bodies;
  }
  bool CopyBodyIndexMap(std::vector<uint8_t>& out) const override {
    // Four pixels match the 2 x 2 depth size set in `Worker::Start`. They are 255 when the frame
    // has no body, else index 0.
    out.assign(4, static_cast<uint8_t>(bodies.empty() ? 255 : 0));
    return true;
  }
  CapturePtr GetCapture() const override { return capture; }
};

// Frames become poppable only once released by the test; pops with a time-out are counted.
struct FakeTracker : Tracker {
  std::mutex mutex;
  std::deque<std::unique_ptr<FakeFrame>> ready;
  // Holds a reference to each enqueued capture, so those captures live at least until this list is
  // cleared.
  std::vector<CapturePtr> enqueued;
  // Shared, so that a test can keep the list and read it after the stop, when the sensor no longer
  // has the tracker.
  std::shared_ptr<std::vector<int>> waitingPops = std::make_shared<std::vector<int>>();  // their time-outs
  bool shutDown = false;

  void SetTemporalSmoothing(float) override {}
  QueueResult Enqueue(const CapturePtr& capture, int) override {
    std::lock_guard lock(mutex);
    enqueued.push_back(capture);
    return QueueResult::Succeeded;
  }
  // Doesn't block: the time-out is only recorded and an empty queue answers Timeout at once, so
  // waits of whole seconds cost a test no real time.
  QueueResult Pop(std::unique_ptr<TrackerFrame>& out, int timeoutMs) override {
    std::lock_guard lock(mutex);
    if (timeoutMs > 0) waitingPops->push_back(timeoutMs);
    if (ready.empty()) return QueueResult::Timeout;
    out = std::move(ready.front());
    ready.pop_front();
    return QueueResult::Succeeded;
  }
  void Shutdown() override { shutDown = true; }
  struct Result {
    uint64_t usec;
    uint32_t bodyCount, firstId;
    std::function<void()> onConvert;
  };
  // Makes the frames poppable together.
  void Finish(std::vector<Result> results) {
    // One lock spans the whole batch, so the worker can't pop the first frame while later ones are
    // still being added.
    std::lock_guard lock(mutex);
    for (auto& r : results) {
      auto f = std::make_unique<FakeFrame>();
      f->usec = r.usec;
      // Ids count up from `firstId`: two bodies with `firstId` 7 get ids 7 and 8.
      for (uint32_t i = 0; i < r.bodyCount; ++i) f->bodies.push_back({r.firstId + i, {}});
      // A new capture, not one of those in `enqueued`, so that list doesn't keep it alive once the
      // frame and its receivers let go.
      f->capture = std::make_shared<FakeCapture>();
      f->onConvert = std::move(r.onConvert);
      ready.push_back(std::move(f));
    }
  }
  void Finish(uint64_t usec, uint32_t bodyCount, uint32_t firstId) { Finish({{usec, bodyCount, firstId, {}}}); }
  std::size_t Enqueued() {
    std::lock_guard lock(mutex);
    return enqueued.size();
  }
};

class WorkerSensor : public DepthSensorBase {
 public:
  KinectInterop::DepthSensorPlatform GetSensorPlatform() override { return KinectInterop::DepthSensorPlatform::None; }
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override { return {}; }
  std::string GetInterfaceClassName() const override { return "WorkerSensor"; }
  std::unique_ptr<Component> Clone() const override { return std::make_unique<WorkerSensor>(); }
  uint64_t BodyTime() const { return rawBodyFrame.Time(); }
  uint32_t BodyCount() const {
    return rawBodyFrame.With([](const BodyFrame& f, uint64_t) { return f.count; });
  }
  uint64_t FirstId() const {
    // Gives 0 when there are no bodies, so a test waiting for a body must use a nonzero id.
    return rawBodyFrame.With([](const BodyFrame& f, uint64_t) { return f.bodies.empty() ? 0 : f.bodies[0].liTrackingID; });
  }
  void Stop() { StopBodyTracking(); }
};

struct Worker {
  WorkerSensor sensor;
  KinectInterop::SensorData record;
  // Not owned: the sensor receives the tracker from the factory below. Null until the factory
  // runs, and not to be used after the stop.
  FakeTracker* tracker = nullptr;

  bool Start(FrameSource flags = FrameSource::TypeDepth | FrameSource::TypeBody | FrameSource::TypeBodyIndex) {
    record.depthImageWidth = 2;
    record.depthImageHeight = 2;
    sensor.deviceIndex = 3;
    return sensor.InitBodyTracking(flags, &record, [this](std::string&) -> std::unique_ptr<Tracker> {
      auto t = std::make_unique<FakeTracker>();
      tracker = t.get();
      return t;
    }, true);
  }
  // Returns the capture behind the last converted frame if one is waiting for the poll thread,
  // else null. The new capture may be left out of the tracker, so check `Enqueued` to see whether
  // it went in.
  CapturePtr Push() { return sensor.PollBodyFrame(&record, std::make_shared<FakeCapture>()); }
  // Waits (bounded) until the worker has taken every queued capture.
  bool Drained() {
    // Waits at least 500 x 2 ms, about a second, before giving up. An empty queue doesn't mean
    // that the bodies are published yet, so callers go on to wait for `BodyTime` or `FirstId`.
    for (int i = 0; i < 500 && sensor.GetBodyQueueCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return sensor.GetBodyQueueCount() == 0;
  }
  // The frame tick taking the bodies.
  void Tick() {
    // Both calls are needed in this order for one tick. Until a tick has taken a converted body
    // frame, further pushes don't reach the tracker.
    sensor.ProcessSensorDataInThread(&record);
    sensor.UpdateSensorData(&record, nullptr, false);
  }
};

TEST(BodyWorker, StartsOnlyWithDepthAndNamesItsThread) {
  {
    ScopedLogCapture log;
    Worker w;
    EXPECT_FALSE(w.Start(FrameSource::TypeBody));
    EXPECT_TRUE(log.Contains("Body tracked not started! Please enable the depth stream"));
  }
  {
    ScopedLogCapture log;
    WorkerSensor sensor;
    KinectInterop::SensorData record;
    EXPECT_FALSE(sensor.InitBodyTracking(FrameSource::TypeDepth, &record, [](std::string& e) -> std::unique_ptr<Tracker> {
      // The factory reports its reason through this string and returns null; the sensor logs the
      // reason as an error of its own.
      e = "no tracker here";
      return nullptr;
    }, true));
    EXPECT_TRUE(log.Contains("Can't create body tracker for WorkerSensor0!", LogLevel::Error));
    EXPECT_TRUE(log.Contains("no tracker here", LogLevel::Error));
  }
  Worker w;
  ASSERT_TRUE(w.Start());
  // The class name and the device index, here 3 from `Start`, make up the name; the sensor above
  // kept its initial index and was logged as WorkerSensor0.
  EXPECT_EQ(w.sensor.GetBodyTrackerThreadName(), "BT-WorkerSensor3");
  EXPECT_EQ(w.record.bodyIndexImage.size(), 4u);
}

TEST(BodyWorker, OlderFinishedFramesAreReleasedUnconverted) {
  Worker w;
  ASSERT_TRUE(w.Start());
  // Atomic because the worker thread increments them while the test thread reads them.
  std::atomic<int> older{0}, newer{0};
  // Both pushes are accepted before any frame comes out; then two frames finish at once.
  w.Push();
  w.Push();
  EXPECT_EQ(w.sensor.GetBodyQueueCount(), 2);
  w.tracker->Finish({{1000, 1, 10, [&] { ++older; }}, {2000, 1, 20, [&] { ++newer; }}});
  ASSERT_TRUE(w.Drained());  // both taken in one pass
  for (int i = 0; i < 200 && w.sensor.FirstId() != 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(w.sensor.FirstId(), 20u);
  EXPECT_EQ(older.load(), 0);
  EXPECT_EQ(newer.load(), 1);
  // Ends the worker while the counters still exist. They are declared after `w`, so they are
  // destroyed before it, yet the callbacks refer to them.
  w.sensor.Stop();
}

TEST(BodyWorker, FrameTimeCountsBodiesAndPushesWaitForTheFrameTick) {
  Worker w;
  ASSERT_TRUE(w.Start());
  w.Push();
  w.tracker->Finish(5000, 1, 7);
  ASSERT_TRUE(w.Drained());
  for (int i = 0; i < 200 && w.sensor.BodyTime() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const uint64_t first = w.sensor.BodyTime();
  // The frame time is ten times the device time plus the body count: 5000 x 10 + 1 = 50001.
  EXPECT_EQ(first, 50000u + 1u);

  // Not taken by the frame tick yet: the next capture is not pushed. The capture behind the
  // converted frame is handed to the poll thread, once.
  EXPECT_NE(w.Push(), nullptr);
  EXPECT_EQ(w.tracker->Enqueued(), 1u);
  w.Tick();
  EXPECT_EQ(w.record.trackedBodiesCount, 1u);
  EXPECT_EQ(w.Push(), nullptr);
  EXPECT_EQ(w.tracker->Enqueued(), 2u);

  // Same device time, two bodies: a different frame time.
  w.tracker->Finish(5000, 2, 7);
  ASSERT_TRUE(w.Drained());
  // Waits for a change from `first`, since the time is already nonzero from the earlier frame.
  for (int i = 0; i < 200 && w.sensor.BodyTime() == first; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(w.sensor.BodyTime(), 50000u + 2u);
  EXPECT_EQ(w.sensor.BodyCount(), 2u);
  w.sensor.Stop();
}

TEST(BodyWorker, StopWaitsFiveOneSecondPopsAndReleasesThePendingCapture) {
  ScopedLogCapture log;
  Worker w;
  ASSERT_TRUE(w.Start());
  w.Push();
  w.tracker->Finish(1000, 1, 1);
  ASSERT_TRUE(w.Drained());
  // The worker holds the capture for the poll thread; two more stay queued and never finish.
  for (int i = 0; i < 200 && w.sensor.BodyTime() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  w.Tick();
  std::weak_ptr<TrackerCapture> held;
  {
    // The next push hands back the capture behind the first frame: the poll thread owns it.
    CapturePtr behind = w.Push();
    ASSERT_NE(behind, nullptr);
    held = behind;
  }
  // `behind` was the last owner, so neither the sensor nor the converted frame kept a reference.
  EXPECT_TRUE(held.expired());
  w.Push();
  EXPECT_EQ(w.sensor.GetBodyQueueCount(), 2);
  // A frame finishes and its capture waits for the poll thread when the stop comes.
  w.tracker->Finish(3000, 1, 2);
  for (int i = 0; i < 200 && w.sensor.GetBodyQueueCount() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  {
    std::lock_guard lock(w.tracker->mutex);
    held = w.tracker->enqueued.back();
    w.tracker->enqueued.clear();
  }
  const auto pops = w.tracker->waitingPops;
  w.sensor.Stop();
  EXPECT_TRUE(held.expired());
  // Only positive time-outs are recorded, so the worker's pops without a wait don't show up here.
  EXPECT_EQ(*pops, std::vector<int>(5, 1000));
  EXPECT_TRUE(log.Contains("Timed out waiting to pop all BT-frames. QueueCount: 1", LogLevel::Warning));
  // The count is reset although one capture never came out of the tracker.
  EXPECT_EQ(w.sensor.GetBodyQueueCount(), 0);
  EXPECT_FALSE(w.sensor.HasBodyTracker());
}

TEST(BodyWorker, CopyRuleCopiesOnceAndWarnsForMissingFiles) {
  namespace fs = std::filesystem;
  // The process id keeps test runs in parallel from sharing a folder.
  const fs::path root = fs::temp_directory_path() / ("orvane_btfiles_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "sdk" / "tools");
  { std::ofstream(root / "sdk" / "tools" / "onnxruntime.dll") << "runtime"; }
  EXPECT_EQ(SdkToolsFolder("C:/x"), "C:/x/tools/");
  EXPECT_EQ(SdkToolsFolder("C:/x/tools"), "C:/x/tools/");
  // An ending "tools" isn't added twice, and backslashes stay as given.
  EXPECT_EQ(SdkToolsFolder("C:\\x\\tools\\"), "C:\\x\\tools\\");
  ScopedLogCapture log;
  CopySdkFiles((root / "sdk").string(), (root / "work").string());
  EXPECT_TRUE(fs::exists(root / "work" / "onnxruntime.dll"));
  // The folder holds a single file, so each other file on the copy list is reported once.
  EXPECT_EQ(log.Count("File not found: "), 5u);
  EXPECT_EQ(log.Count("Copying 'onnxruntime.dll' from "), 1u);
  CopySdkFiles((root / "sdk").string(), (root / "work").string());
  EXPECT_EQ(log.Count("Copying 'onnxruntime.dll' from "), 1u);  // up to date the second time
  CopySdkFiles((root / "nowhere").string(), (root / "work").string());
  EXPECT_TRUE(log.Contains("BT-Folder not found: "));
  fs::remove_all(root);
}

}  // namespace
}  // namespace orvane
