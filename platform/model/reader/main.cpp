// orvane-model-reader: reads one model file from standard input and writes the answer to
// standard output: 1 and the model data (ModelWire), or 0 and the error. Started by
// ReadModelIsolated with its arguments (ReaderArguments); limits itself before reading.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/model/ModelImporter.h"
#include "platform/model/ModelWire.h"
#include "platform/model/ReaderArguments.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_MODEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_MODEL_SANITIZED 1
#endif
#endif

namespace {

void Limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  if (::setrlimit(resource, &limit) != 0) std::perror("orvane-model-reader: setrlimit");
}

bool WriteAll(const std::vector<std::uint8_t>& bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Standard input up to `limit` bytes; one byte more tells that the file is larger.
bool ReadInput(std::size_t limit, std::vector<std::uint8_t>& out) {
  std::uint8_t buf[1 << 16];
  while (out.size() <= limit) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return true;
}

// Ends without destructors or exit handlers: the library's leaks on malformed files are not
// worth reporting, and nothing more is to be written.
[[noreturn]] void Answer(const std::vector<std::uint8_t>& answer) { ::_exit(WriteAll(answer) ? 0 : 1); }

[[noreturn]] void Refuse(const std::string& error) {
  std::vector<std::uint8_t> answer{0};
  answer.insert(answer.end(), error.begin(), error.end());
  Answer(answer);
}

}  // namespace

int main(int argc, char** argv) {
  Limit(RLIMIT_CORE, 0);
  orvane::ReaderRequest request;
  std::string error;
  if (!orvane::ParseReaderArguments(std::span<const char* const>(argv + 1, argc - 1), request, error)) {
    Refuse("model reader: " + error);
  }
  if (request.cpuSeconds > 0) Limit(RLIMIT_CPU, request.cpuSeconds);
#ifndef ORVANE_MODEL_SANITIZED
  // Sanitizers reserve far more address space than any limit worth setting.
  if (request.memoryBytes > 0) Limit(RLIMIT_AS, request.memoryBytes);
#endif
  std::vector<std::uint8_t> bytes;
  if (!ReadInput(request.options.maxFileBytes, bytes)) Refuse("model reader: cannot read the file");
  orvane::ModelData data;
  if (!orvane::ReadModel(bytes, request.hint, request.options, data, error)) Refuse(error);
  std::vector<std::uint8_t> answer{1};
  const std::vector<std::uint8_t> encoded = orvane::EncodeModelData(data);
  answer.insert(answer.end(), encoded.begin(), encoded.end());
  Answer(answer);
}
