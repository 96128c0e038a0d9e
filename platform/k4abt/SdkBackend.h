#pragma once
// Backends over the device and body tracking libraries, loaded at run time when installed.
// Without them: no device and no body tracking, with one log line saying so.
#include <string>

#include "platform/k4abt/K4ABackends.h"

namespace orvane::k4abt {

// Library file names tried in order (ORVANE_K4A_LIB / ORVANE_K4ABT_LIB, when set, come first).
std::vector<std::string> SensorLibraryNames();
std::vector<std::string> TrackerLibraryNames();

bool MakeSdkBackends(const std::string& argument, SensorBackends& out, std::string& error);

}  // namespace orvane::k4abt
