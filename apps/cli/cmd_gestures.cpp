// orvane gestures LINES_FILE --detect G1,G2,... [--fps F]: plays recorded body-frame lines
// through a tracking manager with the dummy sensor in play mode and a gesture detector, one line
// per frame, with a listener that requests the named gestures for every user, and prints what
// the listener hears. Real time starts at 0 with the first frame and advances exactly 1/F per
// frame, so the gesture timings are those of the recording.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "LineReplay.h"
#include "components/GestureRequester.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "kinect/gestures/GestureListenerInterface.h"
#include "kinect/KinectManager.h"

namespace orvane::cli {
namespace {

// Requests the gestures for every detected user and prints each gesture call. Completed and
// cancelled gestures are reset (so each is printed once and the detector's pause applies).
class PrintingGestureListener : public Cloneable<PrintingGestureListener>, public GestureRequester {
 public:

  void GestureInProgress(uint64_t userId, int, GestureType gesture, float progress, int, const Vector3&) override {
    Print(userId, gesture, "progress");
    std::printf(" %.3f\n", static_cast<double>(progress));
  }
  bool GestureCompleted(uint64_t userId, int, GestureType gesture, int, const Vector3&) override {
    Print(userId, gesture, "completed");
    std::printf("\n");
    return true;
  }
  bool GestureCancelled(uint64_t userId, int, GestureType gesture, int) override {
    Print(userId, gesture, "cancelled");
    std::printf("\n");
    return true;
  }

 private:
  static void Print(uint64_t userId, GestureType gesture, const char* what) {
    std::printf("%.3f %llu %s %s", Time::RealTimeSinceStartup(), static_cast<unsigned long long>(userId),
                ToString(gesture).c_str(), what);
  }
};

// "G1,G2,..." to gestures; false with the offending name when one is unknown.
bool ParseGestures(const std::string& list, std::vector<GestureType>& gestures, std::string& bad) {
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    GestureType g = GestureType::None;
    if (name.empty()) continue;
    if (!TryParseGestureType(name, g) || g == GestureType::None) {
      bad = name;
      return false;
    }
    gestures.push_back(g);
  }
  if (gestures.empty()) bad = list;
  return !gestures.empty();
}

int RunGestures(const std::string& path, const std::string& detect, double fps) {
  std::vector<GestureType> gestures;
  std::string bad;
  if (!ParseGestures(detect, gestures, bad)) throw UsageError("--detect", "unknown gesture '" + bad + "'");
  const auto text = ReadLinesFile(path);
  if (!text) return kExitFailure;

  auto clock = std::make_shared<ManualRealTimeClock>(0.0);
  Time::SetRealTimeClock(clock);
  LineReplayHooks hooks;
  hooks.addToScene = [&gestures](Engine& engine) {
    engine.CreateObject("GestureListener")->AddComponent<PrintingGestureListener>()->detectGestures = gestures;
  };
  // Frame n at n / F, without summed rounding.
  hooks.beforeFrame = [&clock, fps](long n) { clock->Set(static_cast<double>(n) / fps); };
  const int result = PlayBodyLines(*text, fps, hooks);
  Time::SetRealTimeClock(nullptr);
  return result;
}

ORVANE_CLI_COMMAND("gestures", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand(
      "gestures", "Play body-frame lines through the tracking manager and a gesture detector, print gesture events");
  auto path = std::make_shared<std::string>();
  auto detect = std::make_shared<std::string>();
  auto fps = std::make_shared<double>(30.0);
  cmd->add_option("LINES_FILE", *path, "Body-frame text lines, one per frame (';' between tokens)")->required();
  cmd->add_option("--detect", *detect, "Gestures to detect for every user, by name: RaiseRightHand,SwipeLeft,...")
      ->required();
  AddReplayRateOption(*cmd, *fps, "Frames per second of the replay; real time advances 1/F per frame");
  cmd->footer(
      "Prints one line per gesture call: 'T USERID GESTURE progress P', 'T USERID GESTURE completed' or\n"
      "'T USERID GESTURE cancelled', T in seconds since the first frame. Completed and cancelled\n"
      "gestures are reset.");
  cmd->callback([path, detect, fps, &exitCode] { exitCode = RunGestures(*path, *detect, *fps); });
});

}  // namespace
}  // namespace orvane::cli
