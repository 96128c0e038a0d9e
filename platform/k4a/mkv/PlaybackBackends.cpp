/*
 * Checks that the argument names a regular file, then registers the recording reader and fills out
 * with a device backend over that file and a simulated tracker. On failure it returns false with
 * the reason in error, before anything is registered or out is changed.
 */
#include "platform/k4a/mkv/PlaybackBackends.h"

#include <filesystem>

#include "platform/k4a/mkv/MkvPlayback.h"
#include "platform/k4a/mkv/PlaybackDevice.h"
#include "platform/k4abt/SimulatedTracker.h"

namespace orvane::k4a::mkv {

bool MakePlaybackBackends(const std::string& argument, k4abt::SensorBackends& out, std::string& error) {
  std::error_code ec;
  if (argument.empty() || !std::filesystem::is_regular_file(argument, ec)) {
    error = argument.empty() ? "the device \"playback\" needs a recording: playback:FILE.mkv"
                             : "no recording at " + argument;
    return false;
  }
  RegisterMkvPlayback();
  out.devices = std::make_unique<PlaybackDeviceBackend>(argument);
  out.trackers = std::make_unique<k4abt::SimulatedTrackerBackend>(40.0f, k4abt::kSimulatedTrackerNoiseMm);
  return true;
}

}  // namespace orvane::k4a::mkv
