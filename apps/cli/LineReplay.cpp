/*
 * Feeds recorded body lines to a tracking manager, one for each engine step, and calls the
 * command's hooks around them. ReadLinesFile supplies the text, and PlayBodyLines owns the engine
 * for the length of the replay.
 */
#include "LineReplay.h"

#include <cstdio>

#include "engine/Engine.h"
#include "engine/Files.h"
#include "kinect/BodyLineReplay.h"
#include "kinect/KinectManager.h"

namespace orvane::cli {
namespace {

// 268435456 bytes; the error text in ReadLinesFile states the same limit in words.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

}  // namespace

Option* AddReplayRateOption(Command& cmd, double& fps, const std::string& description) {
  return cmd.add_option("--fps", fps, description)->check(Range(kMinReplayRate, kMaxReplayRate))->capture_default_str();
}

std::optional<std::string> ReadLinesFile(const std::string& path) {
  auto text = Files::ReadAllText(path, kMaxFileBytes);
  if (!text) PrintError("cannot read " + path + " (missing, unreadable or larger than 256 MiB)");
  return text;
}

int PlayBodyLines(const std::string& text, double fps, const LineReplayHooks& hooks) {
  int result = 0;
  {
    Engine engine;
    engine.MakeCurrent();
    if (hooks.addToScene) hooks.addToScene(engine);
    KinectManager* manager = StartPlayModeTracking(engine, true);  // info lines, shown with -v
    if (!manager) {
      PrintError("the tracking manager did not start");
      result = kExitFailure;
      // Even a failed start can leave a manager in the scene, so its sensors are stopped too.
      if (auto* stopped = engine.FindObjectOfType<KinectManager>(true)) stopped->StopDepthSensors();
    } else {
      if (hooks.started) hooks.started(*manager);
      BodyLineReplay replay(text);
      for (long n = 0; !replay.Done(); ++n) {
        if (hooks.stopBefore && hooks.stopBefore(n)) break;
        if (hooks.beforeFrame) hooks.beforeFrame(n);
        replay.HandNext(*manager);
        engine.Step(1.0 / fps);
      }
      std::fflush(stdout);
      manager->StopDepthSensors();
    }
  }
  return result;
}

}  // namespace orvane::cli
