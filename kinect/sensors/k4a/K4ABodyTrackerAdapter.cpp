/*
 * Wraps the platform body tracker in the worker's Tracker, TrackerFrame and BodyIndexColorMapper
 * interfaces. The factory creates a TrackerAdapter; captures go in through Enqueue, and Pop hands
 * results back as Frame objects, from which bodies and the body index map are copied out. Worker
 * objects are cast back to their platform types where the SDK needs them, and an object of another
 * kind is reported as a failure.
 */
#include "kinect/sensors/k4a/K4ABodyTrackerAdapter.h"

#include <cstring>

#include "platform/k4a/K4ATransformation.h"
#include "platform/k4abt/K4ABTTracker.h"

namespace orvane::BodyTracking {

namespace {

class Frame final : public TrackerFrame {
 public:
  explicit Frame(std::unique_ptr<k4abt::BodyFrame> frame) : frame_(std::move(frame)) {}
  uint64_t DeviceTimestampUsec() const override { return frame_->GetDeviceTimestampUsec(); }
  void GetBodies(std::vector<SdkBody>& out) const override {
    const uint32_t n = frame_->GetNumBodies();
    // Entries of a reused vector are kept by resize, so the loop below has to write every field it
    // fills for each body, even when the skeleton can't be read.
    out.resize(n);
    k4abt::Skeleton skeleton;
    for (uint32_t i = 0; i < n; ++i) {
      out[i].id = frame_->GetBodyId(i);
      out[i].skeletonRead = frame_->GetBodySkeleton(i, skeleton);
      // The skeleton variable is shared by all bodies. Without this reset, if body 1 failed to
      // read it would be given the joints of body 0.
      if (!out[i].skeletonRead) skeleton = {};
      for (int k = 0; k < kSdkJointCount; ++k) {
        const k4abt::Joint& j = skeleton.joints[k];
        SdkJoint& o = out[i].skeleton[k];
        o.position[0] = j.position.x, o.position[1] = j.position.y, o.position[2] = j.position.z;
        // The order is w, x, y, z, with w at index 0.
        o.orientation[0] = j.orientation.w, o.orientation[1] = j.orientation.x;
        o.orientation[2] = j.orientation.y, o.orientation[3] = j.orientation.z;
        o.confidence = static_cast<int>(j.confidenceLevel);
      }
    }
  }
  bool CopyBodyIndexMap(std::vector<uint8_t>& out) const override {
    const auto map = frame_->GetBodyIndexMap();
    // The output is left untouched on failure, so a reused vector still holds the previous map;
    // callers must check the result.
    if (!map || !map->GetBuffer()) return false;
    const int w = map->GetWidthPixels(), h = map->GetHeightPixels();
    out.resize(static_cast<std::size_t>(w) * h);
    // Copied row by row because source rows may be longer than the width; the output is packed,
    // with pixel (x, y) at y * w + x.
    for (int y = 0; y < h; ++y) std::memcpy(out.data() + static_cast<std::size_t>(y) * w, map->Row<uint8_t>(y), w);
    return true;
  }
  CapturePtr GetCapture() const override {
    auto c = frame_->GetCapture();
    return c ? std::make_shared<K4ATrackerCapture>(std::move(c)) : nullptr;
  }
  const k4abt::BodyFrame& Platform() const { return *frame_; }

 private:
  std::unique_ptr<k4abt::BodyFrame> frame_;
};

// The body index into the colour camera with a transformation of its own.
class ColorMapper final : public BodyIndexColorMapper {
 public:
  explicit ColorMapper(const k4a::Calibration& calibration) : transformation_(calibration) {}
  // Warps the frame's body index map into the color camera, using the depth image of the given
  // capture. That capture should be the one the frame was computed from, or depth and body index
  // won't match. The output has the color camera's resolution.
  bool Map(const TrackerFrame& frame, const TrackerCapture& capture, std::vector<uint8_t>& out) override {
    const auto* f = dynamic_cast<const Frame*>(&frame);
    const auto* c = dynamic_cast<const K4ATrackerCapture*>(&capture);
    if (!f || !c || !c->Get()) return false;
    const auto depth = c->Get()->GetDepthImage();
    const auto map = f->Platform().GetBodyIndexMap();
    const auto& color = transformation_.GetCalibration().colorCameraCalibration;
    if (!depth || !map || color.resolutionWidth <= 0 || color.resolutionHeight <= 0) return false;
    const int w = color.resolutionWidth, h = color.resolutionHeight;
    // Both target images are created once and reused, as the size comes from the calibration fixed
    // at construction. Strides are in bytes: for a width of 1920, 3840 for 16-bit depth and 1920
    // for the 8-bit index.
    if (!c2Depth_) c2Depth_ = k4a::Image::Create(k4a::ImageFormat::Depth16, w, h, w * 2);
    if (!c2BodyIndex_) c2BodyIndex_ = k4a::Image::Create(k4a::ImageFormat::Custom8, w, h, w);
    if (!c2Depth_ || !c2BodyIndex_) return false;
    // 255 is written where a color pixel gets no valid depth; it is also the body tracking SDK's
    // background index, so such pixels belong to no body.
    if (!transformation_.DepthImageToColorCameraCustom(*depth, *map, *c2Depth_, *c2BodyIndex_,
                                                       k4a::Interpolation::Linear, 255))
      return false;
    out.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(out.data() + static_cast<std::size_t>(y) * w, c2BodyIndex_->Row<uint8_t>(y), w);
    return true;
  }

 private:
  k4a::Transformation transformation_;
  std::shared_ptr<k4a::Image> c2Depth_, c2BodyIndex_;
};

// Anything other than success or timeout counts as a failure, so a caller can retry on Timeout
// alone.
QueueResult ToResult(k4a::WaitResult r) {
  switch (r) {
    case k4a::WaitResult::Succeeded: return QueueResult::Succeeded;
    case k4a::WaitResult::Timeout: return QueueResult::Timeout;
    default: return QueueResult::Failed;
  }
}

class TrackerAdapter final : public Tracker {
 public:
  TrackerAdapter(std::unique_ptr<k4abt::Tracker> tracker, const k4a::Calibration& calibration)
      : tracker_(std::move(tracker)), calibration_(calibration) {}
  void SetTemporalSmoothing(float factor) override { tracker_->SetTemporalSmoothing(factor); }
  // A null capture, or one that isn't a K4ATrackerCapture, fails at once without waiting for the
  // timeout.
  QueueResult Enqueue(const CapturePtr& capture, int timeoutMs) override {
    auto c = ToK4ACapture(capture);
    if (!c) return QueueResult::Failed;
    return ToResult(tracker_->EnqueueCapture(c, timeoutMs));
  }
  QueueResult Pop(std::unique_ptr<TrackerFrame>& out, int timeoutMs) override {
    std::unique_ptr<k4abt::BodyFrame> frame;
    const QueueResult r = ToResult(tracker_->PopResult(frame, timeoutMs));
    // The output is set only when a frame actually arrived, so callers should test it as well as
    // the result.
    if (r == QueueResult::Succeeded && frame) out = std::make_unique<Frame>(std::move(frame));
    return r;
  }
  void Shutdown() override { tracker_->Shutdown(); }
  std::unique_ptr<BodyIndexColorMapper> CreateColorMapper() override {
    // Every mapper builds its own transformation from the stored calibration and shares no images
    // with other mappers.
    return std::make_unique<ColorMapper>(calibration_);
  }

 private:
  std::unique_ptr<k4abt::Tracker> tracker_;
  k4a::Calibration calibration_;
};

}  // namespace

// Gives 0 when there is no capture or no depth image; HasDepth tells that case apart from a real
// timestamp.
uint64_t K4ATrackerCapture::DepthTimestampUsec() const {
  const auto depth = capture_ ? capture_->GetDepthImage() : nullptr;
  return depth ? depth->GetDeviceTimestampUsec() : 0;
}

std::shared_ptr<k4a::Capture> ToK4ACapture(const CapturePtr& capture) {
  const auto* c = dynamic_cast<const K4ATrackerCapture*>(capture.get());
  return c ? c->Get() : nullptr;
}

TrackerFactory K4ATrackerFactory(const k4a::Calibration& calibration) {
  // The calibration is captured by value, so the factory may outlive the caller's object. The
  // backend is looked up when the factory runs, not when it is made, and on failure the error text
  // is left to CreateTracker.
  return [calibration](std::string& error) -> std::unique_ptr<Tracker> {
    k4abt::TrackerConfiguration config;  // default orientation, GPU processing, GPU 0
    auto tracker = k4abt::GetTrackerBackend().CreateTracker(calibration, config, error);
    if (!tracker) return nullptr;
    return std::make_unique<TrackerAdapter>(std::move(tracker), calibration);
  };
}

}  // namespace orvane::BodyTracking
