#pragma once
// Device enumeration and opening for the depth camera behind Kinect4AzureInterface. A backend
// supplies the devices; the only backend so far ("no device") enumerates nothing, so every
// open path reports that no device is available.
#include <cstdint>
#include <memory>
#include <string>

namespace orvane::k4a {

// An opened device.
class K4ADevice {
 public:
  virtual ~K4ADevice() = default;
  virtual std::string GetSerialNumber() const = 0;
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
