#include "LineReplay.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DummyK4AInterface.h"

namespace orvane::cli {
namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// Warnings and errors to stderr; stdout carries only what the command prints.
class ErrorsToStderr : public LogSink {
 public:
  void Write(LogLevel level, std::string_view message) override {
    if (level == LogLevel::Info) return;
    std::fprintf(stderr, "%s: %.*s\n", LogLevelName(level), static_cast<int>(message.size()), message.data());
  }
};

}  // namespace

bool CheckReplayRate(double fps) {
  if (std::isfinite(fps) && fps > 0.0 && fps <= 1000.0) return true;
  std::fprintf(stderr, "error: --fps must be above 0 and at most 1000\n");
  return false;
}

std::optional<std::string> ReadLinesFile(const std::string& path) {
  auto text = Files::ReadAllText(path, kMaxFileBytes);
  if (!text) std::fprintf(stderr, "error: cannot read %s (missing, unreadable or larger than 256 MiB)\n", path.c_str());
  return text;
}

int PlayBodyLines(const std::string& text, double fps, const LineReplayHooks& hooks) {
  ErrorsToStderr sink;
  LogSink* previous = Log::SetSink(&sink);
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
    manager->consoleLogMessages = false;
    controller->SetActive(true);

    if (!manager->IsInitialized()) {
      std::fprintf(stderr, "error: the tracking manager did not start\n");
      result = 1;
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
        if (hooks.beforeFrame) hooks.beforeFrame(n);
        manager->SetBodyFrameData(std::string(line));
        engine.Step(frame);
      }
      std::fflush(stdout);
    }
    manager->StopDepthSensors();
  }
  Log::SetSink(previous);
  return result;
}

}  // namespace orvane::cli
