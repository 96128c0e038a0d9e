#pragma once
// Playing a file of body-frame lines through a tracking manager with the dummy sensor in play
// mode, one line per frame, for the commands that print what the frames cause.
#include <functional>
#include <optional>
#include <string>

namespace orvane {
class Engine;
class KinectManager;
}  // namespace orvane

namespace orvane::cli {

// False, with the error on stderr, when the frame rate is not above 0 and at most 1000.
bool CheckReplayRate(double fps);

// The whole file; none, with the error on stderr, when it is missing, unreadable or too large.
std::optional<std::string> ReadLinesFile(const std::string& path);

struct LineReplayHooks {
  std::function<void(Engine&)> addToScene;         // before the tracking manager starts
  std::function<void(KinectManager&)> started;     // once it has started, before the first line
  std::function<void(long frame)> beforeFrame;     // before line `frame` (from 0) is handed over
};

// Hands the lines of `text` to the manager, one per engine step of 1/fps seconds (a trailing
// carriage return dropped). Warnings and errors of the log go to stderr. Returns the exit code:
// 0, or 1 when the manager did not start.
int PlayBodyLines(const std::string& text, double fps, const LineReplayHooks& hooks);

}  // namespace orvane::cli
