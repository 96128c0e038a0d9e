#pragma once
// Tracker over captures that carry their true bodies (the simulated device's, or a recording of
// it): it reports those bodies after a latency, through a queue that behaves like the
// tracker's, with the jitter of a tracker's joints (`noiseMm` at 2 m, growing with distance;
// the orientations turn by up to a few degrees). Captures without true bodies give frames
// without bodies.
#include "platform/k4abt/K4ABTTracker.h"

namespace orvane::k4abt {

class SimulatedTrackerBackend final : public TrackerBackend {
 public:
  explicit SimulatedTrackerBackend(float latencyMs = 40.0f, float noiseMm = 0.0f)
      : latencyMs_(latencyMs), noiseMm_(noiseMm) {}
  std::string Name() const override { return "simulated"; }
  std::unique_ptr<Tracker> CreateTracker(const k4a::Calibration& calibration, const TrackerConfiguration& config,
                                         std::string& error) override;

 private:
  float latencyMs_;
  float noiseMm_;
};

// The tracker's joint jitter the simulated sources use by default.
inline constexpr float kSimulatedTrackerNoiseMm = 5.0f;

// Captures queued or finished and not popped, at most.
inline constexpr size_t kSimulatedTrackerQueue = 4;

}  // namespace orvane::k4abt
