// ReadModel in the reader program: the model library has been seen to corrupt its heap on
// malformed files, so file bytes from outside are read where a fault cannot reach the booth.
// The program is started fresh (posix_spawn: no code of this process runs in the child), so a
// lock that another thread of this process holds cannot stall the reader.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/model/ModelImporter.h"
#include "platform/model/ModelWire.h"
#include "platform/model/ReaderArguments.h"
#include "platform/model/ReaderProgram.h"

extern char** environ;

namespace orvane {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string Failed(const std::string& what, int err = errno) { return what + ": " + std::strerror(err); }

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The reader's standard input: the file in an anonymous in-memory file, read from the start.
bool InputFile(std::span<const std::uint8_t> bytes, Fd& out, std::string& error) {
  Fd f(::memfd_create("orvane-model", MFD_CLOEXEC));
  if (f.get() < 0 || !WriteAll(f.get(), bytes.data(), bytes.size()) || ::lseek(f.get(), 0, SEEK_SET) != 0) {
    error = Failed("cannot hand the file to the model reader");
    return false;
  }
  out = std::move(f);
  return true;
}

// Starts `program` with `input` as its standard input and `output` as its standard output;
// every other descriptor but standard error is closed in the child, no signal is blocked and
// the signals this process may ignore (a broken pipe, the CPU limit, ...) are back to default.
bool Spawn(const std::string& program, const std::vector<std::string>& args, int input, int output, pid_t& pid,
           std::string& error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXCPU, SIGXFSZ, SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  int rc = ::posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = Failed("cannot start the model reader program " + program, rc);
    return false;
  }
  return true;
}

}  // namespace

bool ReadModelIsolated(std::span<const std::uint8_t> bytes, std::string_view hint, const ModelImportOptions& options,
                       ModelData& out, std::string& error) {
  out = {};
  if (bytes.size() > options.maxFileBytes) {
    error = "model file larger than " + std::to_string(options.maxFileBytes) + " bytes";
    return false;
  }
  if (hint.find('\0') != std::string_view::npos) {
    error = "bad file type hint";
    return false;
  }
  std::string program;
  if (!FindModelReader(program, error)) return false;
  const double timeout = options.readerTimeoutSeconds > 0 ? std::min(options.readerTimeoutSeconds, 1e6) : 0.0;
  ReaderRequest request;
  request.hint = hint;
  request.options = options;
  // The wall-clock time-out below is the bound; the CPU limit stops a reader nobody waits for.
  request.cpuSeconds = static_cast<std::uint64_t>(std::ceil(timeout)) + 1;
  request.memoryBytes = options.readerMemoryBytes;

  Fd input;
  if (!InputFile(bytes, input, error)) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = Failed("cannot start the model reader");
    return false;
  }
  Fd answerIn(fds[0]), answerOut(fds[1]);
  pid_t pid = -1;
  if (!Spawn(program, ReaderArguments(request), input.get(), answerOut.get(), pid, error)) return false;
  input.Close();
  answerOut.Close();

  std::vector<std::uint8_t> answer;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeout * 1000));
  std::string failure;
  std::uint8_t buf[1 << 16];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = "the model reader took too long";
      break;
    }
    pollfd p{answerIn.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      failure = Failed("cannot talk to the model reader");
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(answerIn.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = Failed("cannot talk to the model reader");
      break;
    }
    if (n == 0) break;
    if (answer.size() + static_cast<std::size_t>(n) > options.readerAnswerBytes) {
      failure = "the model reader's answer is too large";
      break;
    }
    answer.insert(answer.end(), buf, buf + n);
  }
  answerIn.Close();
  if (!failure.empty()) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!failure.empty()) {
    error = failure;
    return false;
  }
  if (WIFSIGNALED(status)) {
    error = "the model reader failed on this file (signal " + std::to_string(WTERMSIG(status)) + ")";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
    error = "the model reader failed on this file";
    return false;
  }
  if (answer[0] == 0) {
    error.assign(answer.begin() + 1, answer.end());
    return false;
  }
  return DecodeModelData(std::span(answer).subspan(1), out, error);
}

}  // namespace orvane
