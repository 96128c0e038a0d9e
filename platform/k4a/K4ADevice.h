#pragma once
// Devices of the depth camera behind Kinect4AzureInterface. A backend (chosen by a device
// string, see platform/k4abt/K4ABackends.h) enumerates and opens the devices; an opened device
// starts its cameras and IMU and delivers captures, IMU samples and its calibration.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"
#include "platform/k4a/K4ATypes.h"

namespace orvane::k4a {

// Wait without limit in GetCapture / GetImuSample.
inline constexpr int32_t kWaitInfinite = -1;

// An opened device. Start/stop may be called from another thread than the reads; a read that
// waits returns Failed when the cameras (or the IMU) are stopped meanwhile.
class K4ADevice {
 public:
  virtual ~K4ADevice() = default;
  virtual std::string GetSerialNumber() const = 0;
  // False (with a log line) when the configuration is not supported or the cameras run.
  virtual bool StartCameras(const DeviceConfiguration& config) = 0;
  virtual void StopCameras() = 0;
  // False when the cameras are not running or the IMU runs already.
  virtual bool StartImu() = 0;
  virtual void StopImu() = 0;
  // Calibration of the device for a mode pair (false for unknown modes).
  virtual bool GetCalibration(DepthMode depthMode, ColorResolution colorResolution, Calibration& out) const = 0;
  // Next capture within `timeoutMs` (0 = no waiting, kWaitInfinite): Succeeded with `out` set,
  // Timeout when none came in time, Failed when the cameras do not run.
  virtual WaitResult GetCapture(std::shared_ptr<Capture>& out, int32_t timeoutMs) = 0;
  // Next IMU sample, as GetCapture.
  virtual WaitResult GetImuSample(ImuSample& out, int32_t timeoutMs) = 0;
  // True once a device that plays something finite (a recording) has delivered its last capture.
  virtual bool StreamEnded() const { return false; }
};

// Source of devices.
class K4ADeviceBackend {
 public:
  virtual ~K4ADeviceBackend() = default;
  virtual std::string Name() const = 0;
  // Number of devices connected to this machine.
  virtual uint32_t GetInstalledCount() = 0;
  // The device at `index`, or null when it cannot be opened.
  virtual std::unique_ptr<K4ADevice> Open(uint32_t index) = 0;
};

// Backend that finds no device.
class NoDeviceBackend final : public K4ADeviceBackend {
 public:
  std::string Name() const override { return "no device"; }
  uint32_t GetInstalledCount() override { return 0; }
  std::unique_ptr<K4ADevice> Open(uint32_t) override { return nullptr; }
};

// The backend in use (the "no device" backend unless another was installed). Not thread-safe:
// install a backend before sensors are opened.
K4ADeviceBackend& GetDeviceBackend();
// Installs `backend`; null restores the "no device" backend. Returns the previous one.
std::unique_ptr<K4ADeviceBackend> SetDeviceBackend(std::unique_ptr<K4ADeviceBackend> backend);

}  // namespace orvane::k4a
