#include "platform/k4abt/SdkBackend.h"

#include "engine/Log.h"

namespace orvane::k4abt {

std::vector<std::string> SensorLibraryNames() { return {"libk4a.so.1.4", "libk4a.so"}; }
std::vector<std::string> TrackerLibraryNames() { return {"libk4abt.so.1.1", "libk4abt.so"}; }

bool MakeSdkBackends(const std::string& argument, SensorBackends& out, std::string& error) {
  if (!argument.empty()) {
    error = "the device \"sdk\" takes no argument";
    return false;
  }
  // Run-time loading is not built yet: behave as without the libraries.
  Log::Warning("Sensor libraries not loaded; no device and no body tracking.");
  out.devices = std::make_unique<k4a::NoDeviceBackend>();
  out.trackers = std::make_unique<NoTrackerBackend>();
  return true;
}

}  // namespace orvane::k4abt
