/*
 * Two ways of handing a message on, both behind Notifier and built by the factory functions at the
 * end. Command starts a process for each message, feeds it through a pipe and polls for its exit;
 * Outbox writes a new file for each message. Both log the reason for a failure and return false,
 * and neither logs the phone number or the message. The objects keep only their configuration
 * between calls, so one Send leaves nothing behind for the next.
 */
#include "backend/Notifier.h"

#include "backend/ServerLog.h"
#include "backend/Secrets.h"
#include "backend/UtcTime.h"
#include "engine/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// POSIX leaves this declaration to the program; it passes the server's own environment to the
// command.
extern char** environ;

namespace orvane::backend {
namespace {

class Command : public Notifier {
 public:
  // argv must hold at least the program, because Send reads its first word even when reporting a
  // failed start.
  Command(std::vector<std::string> argv, std::chrono::milliseconds timeout) : argv_(std::move(argv)), timeout_(timeout) {}

  bool Send(const std::string& phone, const std::string& message) override {
    int in[2];
    // Close-on-exec keeps the write end out of other programs the server starts; a copy held there
    // would keep the command from seeing the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0) return Failed("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not inherit close-on-exec, so it survives as the
    // command's stdin.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no listening socket or database file
    // The server blocks its stop signals and ignores SIGPIPE: the command gets the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A copy, since the argument array needs writable strings and argv_ must stay the same for the
    // next message. The phone number is added before any pointer is taken, as growing the vector
    // later could move the strings.
    std::vector<std::string> words = argv_;
    words.push_back(phone);
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
      ::close(in[1]);
      return Failed(std::string("cannot start ") + Printable(argv_[0]) + ": " + std::strerror(rc));
    }
    // The message is short; a command that does not read it still gets it whole or a closed pipe.
    const char* p = message.data();
    size_t left = message.size();
    while (left > 0) {
      const ssize_t n = ::write(in[1], p, left);
      if (n < 0 && errno == EINTR) continue;
      // With SIGPIPE ignored, a command that closed its stdin shows up here as a failed write.
      // That alone is no failure: the exit code decides.
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    int status = 0;
    for (;;) {
      // WNOHANG returns 0 while the command still runs, so the loop can check the deadline between
      // naps of 10 ms.
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return Failed("lost the notifier process");
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The blocking waitpid after the kill reaps the process, which would otherwise stay a
        // zombie.
        return Failed("the notifier took longer than " + std::to_string(timeout_.count()) + " ms and was stopped");
      }
      ::poll(nullptr, 0, 10);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return Failed("the notifier failed (" +
                    (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    ")");
    }
    return true;
  }

 private:
  static bool Failed(const std::string& why) {
    LogLine(why);
    return false;
  }

  std::vector<std::string> argv_;
  std::chrono::milliseconds timeout_;
};

class Outbox : public Notifier {
 public:
  explicit Outbox(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bool Send(const std::string& phone, const std::string& message) override {
    // The error code is not examined here: if the folder cannot be made, opening the file below
    // fails and is reported.
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ::chmod(folder_.c_str(), 0700);
    // Time first, so the folder lists in order; the random part keeps names apart.
    const std::string name = std::to_string(UnixNow()) + "-" + RandomKey().substr(0, 12) + ".txt";
    const std::string text = "To: " + phone + "\n\n" + message + "\n";
    const auto path = folder_ / name;
    // O_EXCL makes an existing name an error, so no earlier message is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as a failure, and the partial file is then removed.
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first in the condition so that the descriptor is released even when the write
    // failed.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) {
      LogLine("cannot write to the outbox " + Printable(folder_.string()) + ": " + std::strerror(errno));
      ::unlink(path.c_str());
    }
    return ok;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<Notifier> CommandNotifier(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
  return std::make_unique<Command>(std::move(argv), timeout);
}

std::unique_ptr<Notifier> OutboxNotifier(std::filesystem::path folder) {
  return std::make_unique<Outbox>(std::move(folder));
}

}  // namespace orvane::backend
