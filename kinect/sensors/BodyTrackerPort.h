#pragma once
// What the body tracking worker sees of a body tracker: captures go in, frames of bodies come
// out later. Adapters put the platform tracker (or a test's) behind it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinect/sensors/BodyTrackingConversion.h"

namespace orvane::BodyTracking {

// A device capture as the worker needs it.
class TrackerCapture {
 public:
  virtual ~TrackerCapture() = default;
  virtual bool HasDepth() const = 0;
  virtual bool HasColor() const = 0;
  // Device time of the depth image, microseconds; 0 without one.
  virtual uint64_t DepthTimestampUsec() const = 0;
};
using CapturePtr = std::shared_ptr<TrackerCapture>;

class TrackerFrame {
 public:
  virtual ~TrackerFrame() = default;
  virtual uint64_t DeviceTimestampUsec() const = 0;
  virtual void GetBodies(std::vector<SdkBody>& out) const = 0;
  // The body index per depth pixel (255: none) into `out` (resized); false without a map.
  virtual bool CopyBodyIndexMap(std::vector<uint8_t>& out) const = 0;
  // The capture the frame was made from.
  virtual CapturePtr GetCapture() const = 0;
};

// Maps a frame's body index into the color camera (color size, 255 where no body is). Each
// thread that maps makes its own.
class BodyIndexColorMapper {
 public:
  virtual ~BodyIndexColorMapper() = default;
  virtual bool Map(const TrackerFrame& frame, const TrackerCapture& capture, std::vector<uint8_t>& out) = 0;
};

enum class QueueResult { Succeeded, Timeout, Failed };

// Thread-safe: captures are pushed from the poll thread and frames popped by the worker.
class Tracker {
 public:
  virtual ~Tracker() = default;
  virtual void SetTemporalSmoothing(float factor) = 0;
  virtual QueueResult Enqueue(const CapturePtr& capture, int timeoutMs) = 0;
  virtual QueueResult Pop(std::unique_ptr<TrackerFrame>& out, int timeoutMs) = 0;
  virtual void Shutdown() = 0;
  // A mapper of body indexes into the color camera; null when the tracker cannot map.
  virtual std::unique_ptr<BodyIndexColorMapper> CreateColorMapper() { return nullptr; }
};

// Creates the tracker of an opened sensor, or null with `error` set.
using TrackerFactory = std::function<std::unique_ptr<Tracker>(std::string& error)>;

}  // namespace orvane::BodyTracking
