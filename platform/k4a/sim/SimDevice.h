#pragma once
// The simulated device: one device that renders a scene at the configured modes and frame
// rate, with IMU samples from its tilt.
#include <memory>

#include "platform/k4a/K4ADevice.h"
#include "platform/sim/SimScene.h"

namespace orvane::k4a::sim {

class SimulatedDeviceBackend final : public K4ADeviceBackend {
 public:
  // `model` must have been built; it is shared with the devices.
  explicit SimulatedDeviceBackend(std::shared_ptr<const orvane::sim::SceneModel> model);
  std::string Name() const override { return "simulated"; }
  uint32_t GetInstalledCount() override { return 1; }
  // Index 0 while it is not open already.
  std::unique_ptr<K4ADevice> Open(uint32_t index) override;

 private:
  std::shared_ptr<const orvane::sim::SceneModel> model_;
  std::shared_ptr<bool> open_;
};

// IMU sample rate of the simulated device.
inline constexpr uint64_t kImuPeriodUsec = 600;
// Device time of the first frame.
inline constexpr uint64_t kFirstFrameUsec = 200000;

}  // namespace orvane::k4a::sim
