#pragma once
// The platform body tracker and device captures behind the body tracking worker's port.
#include <memory>

#include "kinect/sensors/BodyTrackerPort.h"
#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"

namespace orvane::BodyTracking {

// A device capture for the worker; Get() gives the platform capture back.
class K4ATrackerCapture final : public TrackerCapture {
 public:
  explicit K4ATrackerCapture(std::shared_ptr<k4a::Capture> capture) : capture_(std::move(capture)) {}
  bool HasDepth() const override { return capture_ && capture_->GetDepthImage(); }
  bool HasColor() const override { return capture_ && capture_->GetColorImage(); }
  uint64_t DepthTimestampUsec() const override;
  const std::shared_ptr<k4a::Capture>& Get() const { return capture_; }

 private:
  std::shared_ptr<k4a::Capture> capture_;
};

// The platform capture behind a worker capture (null for other kinds).
std::shared_ptr<k4a::Capture> ToK4ACapture(const CapturePtr& capture);

// A factory creating the current platform backend's tracker for `calibration`.
TrackerFactory K4ATrackerFactory(const k4a::Calibration& calibration);

}  // namespace orvane::BodyTracking
