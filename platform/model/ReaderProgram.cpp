/*
 * Picks the first candidate path that can be executed. An environment override is final: if it
 * fails, the search ends with an error. Otherwise the candidates are gathered in order, tested,
 * and all listed in the error when none works.
 */
#include "platform/model/ReaderProgram.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/model/ReaderArguments.h"

namespace orvane {
namespace {

std::string RunningProgramDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path silently and adds no terminating zero, so a completely filled buffer
  // is treated as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Runnable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

}  // namespace

bool FindModelReader(std::string& path, std::string& error) {
  if (const char* env = std::getenv("ORVANE_MODEL_READER"); env && *env) {
    path = env;
    // The slash is tested first, so errno is reported only for an absolute path, where access has
    // just set it.
    if (path.front() == '/' && Runnable(path)) return true;
    error = "the model reader program " + path + " (ORVANE_MODEL_READER) cannot be run: " +
            (path.front() == '/' ? std::strerror(errno) : "not an absolute path");
    return false;
  }
  std::vector<std::string> tried;
  if (const std::string dir = RunningProgramDir(); !dir.empty()) tried.push_back(dir + "/" + kModelReaderProgram);
#ifdef ORVANE_MODEL_READER_PATH
  tried.push_back(ORVANE_MODEL_READER_PATH);
#endif
  for (const std::string& p : tried) {
    if (Runnable(p)) {
      path = p;
      return true;
    }
  }
  error = std::string("the model reader program ") + kModelReaderProgram + " was not found (looked for";
  for (std::size_t i = 0; i < tried.size(); ++i) error += (i ? ", " : " ") + tried[i];
  error += "; ORVANE_MODEL_READER may name it)";
  return false;
}

}  // namespace orvane
