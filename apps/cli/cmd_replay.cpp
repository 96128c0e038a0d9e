// orvane replay LINES_FILE [--fps F]: plays recorded body-frame lines through a tracking manager
// with the dummy sensor in play mode, one line per frame, and prints the user events.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "LineReplay.h"
#include "engine/Time.h"
#include "kinect/KinectManager.h"

namespace orvane::cli {
namespace {

void PrintEvent(const char* what, uint64_t userId, int slot) {
  std::printf("%.3f %s %llu slot %d\n", Time::EngineTime(), what, static_cast<unsigned long long>(userId), slot);
}

int RunReplay(const std::string& path, double fps) {
  const auto text = ReadLinesFile(path);
  if (!text) return kExitFailure;

  LineReplayHooks hooks;
  hooks.started = [](KinectManager& manager) {
    KinectUserManager* users = manager.userManager;
    users->OnUserAdded.AddListener([](uint64_t id, int slot) { PrintEvent("added", id, slot); });
    users->OnUserRemoved.AddListener([](uint64_t id, int slot) { PrintEvent("removed", id, slot); });
  };
  return PlayBodyLines(*text, fps, hooks);
}

ORVANE_CLI_COMMAND("replay", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand("replay", "Play body-frame lines through the tracking manager, print user events");
  auto path = std::make_shared<std::string>();
  auto fps = std::make_shared<double>(30.0);
  cmd->add_option("LINES_FILE", *path, "Body-frame text lines, one per frame (';' between tokens)")->required();
  AddReplayRateOption(*cmd, *fps, "Frames per second of the replay");
  cmd->callback([path, fps, &exitCode] { exitCode = RunReplay(*path, *fps); });
});

}  // namespace
}  // namespace orvane::cli
