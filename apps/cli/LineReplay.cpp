#include "LineReplay.h"

#include <cstdio>
#include <string_view>

#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"

namespace orvane::cli {
namespace {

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
    SceneObject* controller = engine.CreateObject("KinectController");
    controller->SetActive(false);
    controller->AddComponent<DummyK4AInterface>();
    KinectManager* manager = controller->AddComponent<KinectManager>();
    manager->pollFramesInThread = false;  // the dummy sensor delivers nothing to poll for
    manager->consoleLogMessages = true;  // info lines, shown with -v
    controller->SetActive(true);

    if (!manager->IsInitialized()) {
      PrintError("the tracking manager did not start");
      result = kExitFailure;
    } else {
      if (hooks.started) hooks.started(*manager);
      manager->EnablePlayMode(true);
      const double frame = 1.0 / fps;
      std::string_view rest(text);
      for (long n = 0; !rest.empty(); ++n) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (hooks.stopBefore && hooks.stopBefore(n)) break;
        if (hooks.beforeFrame) hooks.beforeFrame(n);
        manager->SetBodyFrameData(std::string(line));
        engine.Step(frame);
      }
      std::fflush(stdout);
    }
    manager->StopDepthSensors();
  }
  return result;
}

}  // namespace orvane::cli
