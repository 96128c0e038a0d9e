#pragma once
// Sensor backends chosen by a device string "NAME[:ARGUMENT]": each gives the devices and the
// body tracker of one source ("none": no device; "simulated[:SCENE.json]": a rendered scene;
// "sdk": the device libraries loaded at run time).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/k4a/K4ADevice.h"
#include "platform/k4abt/K4ABTTracker.h"

namespace orvane::k4abt {

struct SensorBackends {
  std::unique_ptr<k4a::K4ADeviceBackend> devices;
  std::unique_ptr<TrackerBackend> trackers;
};

struct BackendKind {
  std::string name;
  std::string usage;  // e.g. "simulated[:SCENE.json]"
  std::string description;
  // Builds the backends for the text after "NAME:" (empty without one); false with `error`.
  std::function<bool(const std::string& argument, SensorBackends& out, std::string& error)> make;
};

// The registered kinds, in the order they are listed.
const std::vector<BackendKind>& BackendKinds();
// The backends of a device string; false with `error` for an unknown name or a bad argument.
bool MakeSensorBackends(const std::string& deviceString, SensorBackends& out, std::string& error);
// Installs the backends of a device string as the current device and tracker backends.
bool SelectSensorBackend(const std::string& deviceString, std::string& error);

}  // namespace orvane::k4abt
