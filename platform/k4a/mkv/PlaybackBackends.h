#pragma once
// The sensor backends of a device string "playback:FILE.mkv": the recording as a device and the
// simulated tracker, which tracks the true bodies recorded with it. Also installs the recording
// reader for OpenPlayback.
#include <string>

#include "platform/k4abt/K4ABackends.h"

namespace orvane::k4a::mkv {

bool MakePlaybackBackends(const std::string& argument, k4abt::SensorBackends& out, std::string& error);

}  // namespace orvane::k4a::mkv
