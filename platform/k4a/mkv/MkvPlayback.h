#pragma once
// Playback of recordings in the device's recording layout: colour, depth and infrared tracks,
// IMU samples, the calibration attachment and, when present, the recorded bodies (handed along
// with each capture as the k4abt::TrueBodies attachment the simulated tracker reads). The file
// is outside input: every size is
// bounded and checked, and a malformed file is refused at open with the offset of the fault.
#include <memory>
#include <string>

#include "platform/k4a/K4APlayback.h"
#include "platform/k4a/mkv/Ebml.h"

namespace orvane::k4a::mkv {

std::unique_ptr<K4APlayback> OpenMkvPlayback(const std::string& path, std::string& error);
std::unique_ptr<K4APlayback> OpenMkvPlayback(std::unique_ptr<ByteSource> source, std::string& error);

// Makes OpenPlayback read recordings with OpenMkvPlayback.
void RegisterMkvPlayback();

}  // namespace orvane::k4a::mkv
