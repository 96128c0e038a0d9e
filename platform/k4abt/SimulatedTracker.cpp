/*
 * Plays the part of a body tracker without analysing images: each capture waits in a bounded queue
 * for a fixed latency, then its attached true bodies come back as a frame. EnqueueCapture and
 * PopResult may run on different threads and meet at one mutex and one condition variable, which
 * signals new work, free room and shutdown alike. Popping builds the frame, adding joint noise
 * first and smoothing against the previous frame second. Shutdown refuses new captures but lets
 * queued ones be popped.
 */
#include "platform/k4abt/SimulatedTracker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "platform/k4abt/JointConvention.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4abt {
namespace {

using Clock = std::chrono::steady_clock;

// A finished result that owns its bodies and does not change after construction, so reading it
// needs no lock and it can outlive the tracker.
class SimulatedBodyFrame final : public BodyFrame {
 public:
  SimulatedBodyFrame(std::shared_ptr<k4a::Capture> capture, std::vector<TrueBody> bodies,
                     std::shared_ptr<k4a::Image> map, uint64_t timestamp)
      : capture_(std::move(capture)), bodies_(std::move(bodies)), map_(std::move(map)), timestamp_(timestamp) {}
  uint32_t GetNumBodies() const override { return static_cast<uint32_t>(bodies_.size()); }
  uint32_t GetBodyId(uint32_t index) const override {
    // An index past the end gives the invalid id here, and false from GetBodySkeleton.
    return index < bodies_.size() ? bodies_[index].id : kInvalidBodyId;
  }
  bool GetBodySkeleton(uint32_t index, Skeleton& out) const override {
    if (index >= bodies_.size()) return false;
    out = bodies_[index].skeleton;
    return true;
  }
  uint64_t GetDeviceTimestampUsec() const override { return timestamp_; }
  std::shared_ptr<k4a::Image> GetBodyIndexMap() const override { return map_; }
  std::shared_ptr<k4a::Capture> GetCapture() const override { return capture_; }

 private:
  std::shared_ptr<k4a::Capture> capture_;
  std::vector<TrueBody> bodies_;
  std::shared_ptr<k4a::Image> map_;
  uint64_t timestamp_;
};

// The mutex guards the queue, the shutdown flag, the smoothing factor, the previous skeletons and
// the random generator. The sizes, latency and noise are const and need no lock.
class SimulatedTracker final : public Tracker {
 public:
  // Latency goes through microseconds to keep fractions of a millisecond: 2.5 ms becomes 2500 us.
  SimulatedTracker(int depthWidth, int depthHeight, float latencyMs, float noiseMm)
      : width_(depthWidth), height_(depthHeight),
        latency_(std::chrono::microseconds(static_cast<int64_t>(latencyMs * 1000.0f))), noiseMm_(noiseMm) {}
  ~SimulatedTracker() override { Shutdown(); }

  void SetTemporalSmoothing(float factor) override {
    std::lock_guard lock(mutex_);
    smoothing_ = std::clamp(factor, 0.0f, 1.0f);
  }

  k4a::WaitResult EnqueueCapture(const std::shared_ptr<k4a::Capture>& capture, int32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    if (shutdown_ || !capture || !capture->GetDepthImage()) return k4a::WaitResult::Failed;
    const auto depth = capture->GetDepthImage();
    // MakeFrame relies on these checks: a depth image is present and has the calibrated size.
    if (depth->GetWidthPixels() != width_ || depth->GetHeightPixels() != height_) return k4a::WaitResult::Failed;
    // A full queue returns at once for a zero timeout, waits without limit for a negative one, and
    // otherwise waits that many milliseconds for a pop.
    if (queue_.size() >= kSimulatedTrackerQueue) {
      if (timeoutMs == 0) return k4a::WaitResult::Timeout;
      auto room = [&] { return shutdown_ || queue_.size() < kSimulatedTrackerQueue; };
      if (timeoutMs < 0) changed_.wait(lock, room);
      else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), room)) return k4a::WaitResult::Timeout;
      // Shutdown also ends the wait, and then the capture must not be queued even if there is
      // room.
      if (shutdown_) return k4a::WaitResult::Failed;
    }
    // Latency runs from the enqueue, not from the end of the capture before, so with 40 ms two
    // captures queued 10 ms apart are ready 10 ms apart. As the latency is constant, the front is
    // the first to be ready.
    queue_.push_back({capture, Clock::now() + latency_});
    changed_.notify_all();
    return k4a::WaitResult::Succeeded;
  }

  k4a::WaitResult PopResult(std::unique_ptr<BodyFrame>& out, int32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    // A negative timeout becomes a deadline 365 days away, so one wait handles both cases.
    const auto deadline = Clock::now() + (timeoutMs < 0 ? std::chrono::milliseconds(std::chrono::hours(24 * 365))
                                                        : std::chrono::milliseconds(timeoutMs));
    for (;;) {
      const auto now = Clock::now();
      // Tested before the deadline, so a zero timeout still gets a result that is ready. After
      // shutdown the remaining latency is skipped, and Failed comes only once the queue is empty.
      if (!queue_.empty() && (queue_.front().ready <= now || shutdown_)) break;
      if (queue_.empty() && shutdown_) return k4a::WaitResult::Failed;
      if (now >= deadline) return k4a::WaitResult::Timeout;
      // With 100 ms left and the front ready in 40 ms it sleeps 40 ms. Wakeups prove nothing by
      // themselves, so the loop tests everything again.
      const auto wake = queue_.empty() ? deadline : std::min(deadline, queue_.front().ready);
      changed_.wait_until(lock, wake);
    }
    Pending item = std::move(queue_.front());
    queue_.pop_front();
    // Built under the lock, because it advances the generator and the smoothing history, which
    // must follow queue order.
    out = MakeFrame(item.capture);
    changed_.notify_all();
    return k4a::WaitResult::Succeeded;
  }

  void Shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    changed_.notify_all();
  }

 private:
  struct Pending {
    std::shared_ptr<k4a::Capture> capture;
    Clock::time_point ready;
  };

  // Called under the lock.
  std::unique_ptr<BodyFrame> MakeFrame(const std::shared_ptr<k4a::Capture>& capture) {
    const auto depth = capture->GetDepthImage();
    // Null when there is no attachment or it is of another type; the frame then has no bodies and
    // a map that is all background.
    const auto truth = std::dynamic_pointer_cast<const TrueBodies>(capture->GetAttachment());
    std::vector<TrueBody> bodies;
    std::shared_ptr<k4a::Image> map;
    // A map of the wrong size discards the bodies too, so bodies and map agree. Copying by row
    // allows for different strides.
    if (truth && truth->bodyIndexMap && truth->bodyIndexMap->GetWidthPixels() == width_ &&
        truth->bodyIndexMap->GetHeightPixels() == height_) {
      bodies = truth->bodies;
      // A copy: the frame's map belongs to the frame.
      map = k4a::Image::Create(k4a::ImageFormat::Custom8, width_, height_);
      for (int y = 0; y < height_; ++y)
        std::copy_n(truth->bodyIndexMap->Row<uint8_t>(y), width_, map->Row<uint8_t>(y));
    } else {
      map = k4a::Image::Create(k4a::ImageFormat::Custom8, width_, height_);
      std::fill_n(map->GetBuffer(), map->GetSize(), kBodyIndexMapBackground);
    }
    map->SetDeviceTimestampUsec(depth->GetDeviceTimestampUsec());
    // Noise goes in before smoothing, so smoothing damps it as well. Both work on a copy and leave
    // the capture's true bodies unchanged.
    AddJitter(bodies);
    Smooth(bodies);
    return std::make_unique<SimulatedBodyFrame>(capture, std::move(bodies), map, depth->GetDeviceTimestampUsec());
  }

  // The tracker's own error: each joint a few millimetres off (more further away), each
  // orientation turned a little.
  void AddJitter(std::vector<TrueBody>& bodies) {
    if (noiseMm_ <= 0.0f) return;
    for (TrueBody& body : bodies) {
      for (Joint& joint : body.skeleton.joints) {
        // With 5 mm of noise a joint at 4000 mm gets a sigma of 10 mm, while at 1000 mm the factor
        // is held at 1 and sigma stays 5 mm.
        const float sigma = noiseMm_ * std::max(1.0f, joint.position.z / 2000.0f);
        joint.position = {joint.position.x + sigma * normal_(rng_), joint.position.y + sigma * normal_(rng_),
                          joint.position.z + sigma * normal_(rng_)};
        const Vector3 axis(normal_(rng_), normal_(rng_), normal_(rng_));
        // A nearly zero axis has no usable direction, so the joint keeps its orientation; its
        // position has already been moved.
        if (axis.Magnitude() < 1e-3f) continue;
        const Quaternion turn = Quaternion::AngleAxis(0.3f * noiseMm_ * normal_(rng_), axis.Normalized());
        joint.orientation = ToWxyz((ToQuaternion(joint.orientation) * turn).Normalized());
      }
    }
  }

  // Exponential smoothing of each body against its previous frame.
  void Smooth(std::vector<TrueBody>& bodies) {
    std::map<uint32_t, Skeleton> next;
    for (TrueBody& body : bodies) {
      const auto it = previous_.find(body.id);
      if (smoothing_ > 0.0f && it != previous_.end()) {
        // Even a factor of 1 keeps 0.9 of the old pose, so bodies never freeze. At 0.5, keep is
        // 0.45, and a joint going from 100 to 200 is reported at 155.
        const float keep = smoothing_ * 0.9f;
        for (int j = 0; j < kJointCount; ++j) {
          Joint& joint = body.skeleton.joints[j];
          const Joint& old = it->second.joints[j];
          joint.position = {old.position.x * keep + joint.position.x * (1 - keep),
                            old.position.y * keep + joint.position.y * (1 - keep),
                            old.position.z * keep + joint.position.z * (1 - keep)};
          joint.orientation =
              ToWxyz(Quaternion::Slerp(ToQuaternion(old.orientation), ToQuaternion(joint.orientation), 1 - keep));
        }
      }
      // Stored even with smoothing off, so turning it on has a pose to start from. A body absent
      // from one frame is dropped and starts afresh when it returns.
      next[body.id] = body.skeleton;
    }
    previous_ = std::move(next);
  }

  const int width_, height_;
  const Clock::duration latency_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  bool shutdown_ = false;
  float smoothing_ = 0.0f;
  std::map<uint32_t, Skeleton> previous_;
  const float noiseMm_;
  // The fixed seed gives each new tracker the same noise sequence, so equal input repeats its
  // results.
  std::mt19937 rng_{20240};
  std::normal_distribution<float> normal_{0.0f, 1.0f};
};

}  // namespace

// Only the depth resolution is taken from the calibration, and the tracker configuration has no
// effect.
std::unique_ptr<Tracker> SimulatedTrackerBackend::CreateTracker(const k4a::Calibration& calibration,
                                                                const TrackerConfiguration&, std::string& error) {
  const auto& depth = calibration.depthCameraCalibration;
  if (depth.resolutionWidth <= 0 || depth.resolutionHeight <= 0) {
    error = "the calibration has no depth camera";
    return nullptr;
  }
  return std::make_unique<SimulatedTracker>(depth.resolutionWidth, depth.resolutionHeight, latencyMs_, noiseMm_);
}

}  // namespace orvane::k4abt
