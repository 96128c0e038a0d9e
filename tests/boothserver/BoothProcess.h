#pragma once
// Runs the built orvane-booth (ORVANE_BOOTH) in a folder of its own and hands each event line of
// its stdout to a callback as it comes, so a test can act while the booth runs (stop the
// server, start it again). Logs (stderr) are kept for failure messages.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace orvane::boothtest {

struct BoothRun {
  int exitCode = -1;
  std::vector<nlohmann::json> events;
  std::string log;  // stderr

  // The events of that name, in order.
  std::vector<nlohmann::json> Named(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events) {
      if (e.value("event", "") == name) out.push_back(e);
    }
    return out;
  }
  std::string Events() const {
    std::string text;
    for (const auto& e : events) text += e.dump() + "\n";
    return text;
  }
};

inline std::string BoothBinary() {
  const char* path = std::getenv("ORVANE_BOOTH");
  return path ? path : "";
}

// Runs the app `binary` ARGS in `folder`; `onEvent` sees each event as it is printed. Killed
// after `limitSeconds`.
inline BoothRun RunApp(const std::string& binary, const std::vector<std::string>& args,
                       const std::filesystem::path& folder,
                       const std::function<void(const nlohmann::json&)>& onEvent = {}, int limitSeconds = 120) {
  BoothRun run;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    run.log = "cannot start " + argv[0];
    return run;
  }
  std::thread logReader([&run, fd = err[0]] {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      run.log.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  });
  std::atomic<bool> finished{false};
  std::thread killer([pid, limitSeconds, &finished] {
    for (int i = 0; i < limitSeconds * 10; ++i) {
      if (finished) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
  });
  std::string pending;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      auto event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_discarded()) event = {{"event", "not-json"}, {"line", line}};
      run.events.push_back(event);
      if (onEvent) onEvent(event);
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -2;
  run.exitCode = code;
  finished = true;
  killer.join();
  logReader.join();
  return run;
}

// Runs orvane-booth ARGS in `folder` (see RunApp).
inline BoothRun RunBooth(const std::vector<std::string>& args, const std::filesystem::path& folder,
                         const std::function<void(const nlohmann::json&)>& onEvent = {}, int limitSeconds = 120) {
  return RunApp(BoothBinary(), args, folder, onEvent, limitSeconds);
}

}  // namespace orvane::boothtest
