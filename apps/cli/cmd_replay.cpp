// orvane replay LINES_FILE [--fps F]: plays recorded body-frame lines through a tracking manager
// with the dummy sensor in play mode, one line per frame, and prints the user events.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "Commands.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DummyK4AInterface.h"

namespace orvane::cli {
namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// Warnings and errors to stderr; stdout carries only the events.
class ErrorsToStderr : public LogSink {
 public:
  void Write(LogLevel level, std::string_view message) override {
    if (level == LogLevel::Info) return;
    std::fprintf(stderr, "%s: %.*s\n", LogLevelName(level), static_cast<int>(message.size()), message.data());
  }
};

void PrintEvent(const char* what, uint64_t userId, int slot) {
  std::printf("%.3f %s %llu slot %d\n", Time::EngineTime(), what, static_cast<unsigned long long>(userId), slot);
}

int RunReplay(const std::string& path, double fps) {
  if (!std::isfinite(fps) || fps <= 0.0 || fps > 1000.0) {
    std::fprintf(stderr, "error: --fps must be above 0 and at most 1000\n");
    return 2;
  }
  const auto text = Files::ReadAllText(path, kMaxFileBytes);
  if (!text) {
    std::fprintf(stderr, "error: cannot read %s (missing, unreadable or larger than 256 MiB)\n", path.c_str());
    return 1;
  }

  ErrorsToStderr sink;
  LogSink* previous = Log::SetSink(&sink);
  int result = 0;
  {
    Engine engine;
    engine.MakeCurrent();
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
      KinectUserManager* users = manager->userManager;
      users->OnUserAdded.AddListener([](uint64_t id, int slot) { PrintEvent("added", id, slot); });
      users->OnUserRemoved.AddListener([](uint64_t id, int slot) { PrintEvent("removed", id, slot); });
      manager->EnablePlayMode(true);

      const double frame = 1.0 / fps;
      std::string_view rest(*text);
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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

ORVANE_CLI_COMMAND("replay", [](CLI::App& program, int& exitCode) {
  auto* cmd = program.add_subcommand("replay", "Play body-frame lines through the tracking manager, print user events");
  auto path = std::make_shared<std::string>();
  auto fps = std::make_shared<double>(30.0);
  cmd->add_option("LINES_FILE", *path, "Body-frame text lines, one per frame (';' between tokens)")->required();
  cmd->add_option("--fps", *fps, "Frames per second of the replay")->capture_default_str();
  cmd->callback([path, fps, &exitCode] { exitCode = RunReplay(*path, *fps); });
});

}  // namespace
}  // namespace orvane::cli
