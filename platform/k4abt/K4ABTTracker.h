#pragma once
// Body tracker: captures go into its input queue, finished body frames come out later. A
// backend creates trackers from a device calibration.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"
#include "platform/k4a/K4ATypes.h"
#include "platform/k4abt/K4ABTTypes.h"

namespace orvane::k4abt {

// One tracker result. Releasing it is destroying the object.
class BodyFrame {
 public:
  virtual ~BodyFrame() = default;
  virtual uint32_t GetNumBodies() const = 0;
  // Body id, kInvalidBodyId for a bad index.
  virtual uint32_t GetBodyId(uint32_t index) const = 0;
  // False for a bad index.
  virtual bool GetBodySkeleton(uint32_t index, Skeleton& out) const = 0;
  virtual uint64_t GetDeviceTimestampUsec() const = 0;
  // One byte per depth pixel: the index of the body in this frame, 255 where none is.
  virtual std::shared_ptr<k4a::Image> GetBodyIndexMap() const = 0;
  // The capture the frame was made from.
  virtual std::shared_ptr<k4a::Capture> GetCapture() const = 0;
};

// Thread-safe: the queue calls may come from different threads. Destroying the tracker is
// destroying the object (it shuts down first).
class Tracker {
 public:
  virtual ~Tracker() = default;
  // 0 = no smoothing .. 1 = full.
  virtual void SetTemporalSmoothing(float factor) = 0;
  // Succeeded when queued; Timeout when the queue stayed full for `timeoutMs` (0 = no waiting,
  // k4a::kWaitInfinite); Failed after Shutdown or for a capture without depth.
  virtual k4a::WaitResult EnqueueCapture(const std::shared_ptr<k4a::Capture>& capture, int32_t timeoutMs) = 0;
  // Oldest finished frame; Timeout when none came in time; Failed after Shutdown once empty.
  virtual k4a::WaitResult PopResult(std::unique_ptr<BodyFrame>& out, int32_t timeoutMs) = 0;
  // Stops accepting captures and wakes waiting calls; queued results can still be popped.
  virtual void Shutdown() = 0;
};

class TrackerBackend {
 public:
  virtual ~TrackerBackend() = default;
  virtual std::string Name() const = 0;
  // A tracker for a device with `calibration`, or null with `error` set.
  virtual std::unique_ptr<Tracker> CreateTracker(const k4a::Calibration& calibration,
                                                 const TrackerConfiguration& config, std::string& error) = 0;
};

// Backend without body tracking: creating a tracker fails.
class NoTrackerBackend final : public TrackerBackend {
 public:
  std::string Name() const override { return "no body tracking"; }
  std::unique_ptr<Tracker> CreateTracker(const k4a::Calibration&, const TrackerConfiguration&,
                                         std::string& error) override {
    error = "body tracking is not available";
    return nullptr;
  }
};

// The backend in use (no body tracking unless another was installed). Not thread-safe:
// install a backend before sensors are opened.
TrackerBackend& GetTrackerBackend();
// Installs `backend`; null restores the backend without body tracking. Returns the previous one.
std::unique_ptr<TrackerBackend> SetTrackerBackend(std::unique_ptr<TrackerBackend> backend);

}  // namespace orvane::k4abt
