#pragma once
// Playing a file of body-frame lines through a tracking manager with the dummy sensor in play
// mode (kinect/BodyLineReplay.h), one line per frame, for the commands that print what the
// frames cause.
#include <functional>
#include <optional>
#include <string>

#include "Commands.h"

namespace orvane {
class Engine;
class KinectManager;
}  // namespace orvane

namespace orvane::cli {

// Frames per second a replay accepts. Far lower rates make frames so long that the engine's fixed
// steps of one frame take minutes.
inline constexpr double kMinReplayRate = 1.0;
inline constexpr double kMaxReplayRate = 1000.0;

// The --fps option, checked against the bounds above (a wrong value is a usage error).
Option* AddReplayRateOption(Command& cmd, double& fps, const std::string& description);

// The whole file; none, with the error on stderr, when it is missing, unreadable or too large.
std::optional<std::string> ReadLinesFile(const std::string& path);

struct LineReplayHooks {
  std::function<void(Engine&)> addToScene;         // before the tracking manager starts
  std::function<void(KinectManager&)> started;     // once it has started, before the first line
  std::function<void(long frame)> beforeFrame;     // before line `frame` (from 0) is handed over
  std::function<bool(long frame)> stopBefore;      // true: line `frame` and the rest are not played
};

// Hands the lines of `text` to the manager, one per engine step of 1/fps seconds (a trailing
// carriage return dropped). Returns the exit code: 0, or kExitFailure when the manager did not
// start.
int PlayBodyLines(const std::string& text, double fps, const LineReplayHooks& hooks);

}  // namespace orvane::cli
