// ReadModel in a child process: the model library has been seen to corrupt its heap on
// malformed files, so file bytes from outside are read where a fault cannot reach the booth.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/model/ModelImporter.h"
#include "platform/model/ModelWire.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_MODEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_MODEL_SANITIZED 1
#endif
#endif

namespace orvane {
namespace {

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

[[noreturn]] void RunChild(int fd, std::span<const std::uint8_t> bytes, std::string_view hint,
                           const ModelImportOptions& options) {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
#ifndef ORVANE_MODEL_SANITIZED
  // Sanitizers reserve far more address space than any limit worth setting.
  rlimit memory{options.readerMemoryBytes, options.readerMemoryBytes};
  ::setrlimit(RLIMIT_AS, &memory);
#endif
  const auto cpu = static_cast<rlim_t>(options.readerTimeoutSeconds + 1);
  rlimit cpuLimit{cpu, cpu};
  ::setrlimit(RLIMIT_CPU, &cpuLimit);
  ModelData data;
  std::string error;
  std::vector<std::uint8_t> answer;
  if (ReadModel(bytes, hint, options, data, error)) {
    answer.push_back(1);
    const std::vector<std::uint8_t> encoded = EncodeModelData(data);
    answer.insert(answer.end(), encoded.begin(), encoded.end());
  } else {
    answer.push_back(0);
    answer.insert(answer.end(), error.begin(), error.end());
  }
  ::_exit(WriteAll(fd, answer.data(), answer.size()) ? 0 : 1);
}

}  // namespace

bool ReadModelIsolated(std::span<const std::uint8_t> bytes, std::string_view hint, const ModelImportOptions& options,
                       ModelData& out, std::string& error) {
  out = {};
  if (bytes.size() > options.maxFileBytes) {
    error = "model file larger than " + std::to_string(options.maxFileBytes) + " bytes";
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start the model reader: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start the model reader: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], bytes, hint, options);
  }
  ::close(fds[1]);

  std::vector<std::uint8_t> answer;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(options.readerTimeoutSeconds * 1000));
  std::string failure;
  std::uint8_t buf[1 << 16];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = "the model reader took too long";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      failure = std::string("cannot talk to the model reader: ") + std::strerror(errno);
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::string("cannot talk to the model reader: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    if (answer.size() + static_cast<std::size_t>(n) > options.readerAnswerBytes) {
      failure = "the model reader's answer is too large";
      break;
    }
    answer.insert(answer.end(), buf, buf + n);
  }
  ::close(fds[0]);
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
