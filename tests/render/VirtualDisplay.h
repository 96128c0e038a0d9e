#pragma once
// A virtual X display for tests that open windows (tests/render, tests/cli).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphics/Texture2D.h"

namespace orvane::render::test {

inline std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// A virtual X server of our own on a display number it picks itself (-displayfd), reachable only
// through its local socket, its screen memory kept in a file (-fbdir) so a test sees exactly
// what the server shows. The file stays open here and its folder is removed at once; the server
// is stopped when the object goes, or when this process dies.
class VirtualDisplay {
 public:
  // DISPLAY names the server once Error() is empty.
  explicit VirtualDisplay(const std::string& program) {
    char folder[] = "/tmp/orvane-xvfb-XXXXXX";
    if (!mkdtemp(folder)) {
      error_ = "mkdtemp failed";
      return;
    }
    folder_ = folder;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      // The display number goes to descriptor 3, kept open across exec.
      if (ready[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(ready[1], 3);
      }
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(program.c_str(), program.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-fbdir", folder, "-screen", "0",
            "800x800x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      error_ = "fork failed";
      return;
    }
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 5000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
      error_ = program + " gave no display number within 5 s";
      return;
    }
    screen_ = open((folder_ + "/Xvfb_screen0").c_str(), O_RDONLY | O_CLOEXEC);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    if (screen_ < 0) {
      error_ = program + " made no screen file";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (screen_ >= 0) close(screen_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& Error() const { return error_; }

  // The w x h pixels at the screen's top-left corner as RGBA32, rows from the bottom (as the
  // renderer reads them). False while the screen file is unreadable.
  bool Read(int w, int h, Texture2D& out) const {
    struct stat info{};
    if (screen_ < 0 || fstat(screen_, &info) != 0) return false;
    std::vector<unsigned char> file(static_cast<std::size_t>(info.st_size));
    if (pread(screen_, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) return false;
    // The dump header: 25 big-endian 32-bit fields, then the window name, then the colour map.
    auto field = [&file](int i) {
      const unsigned char* p = file.data() + 4 * i;
      return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    };
    if (file.size() < 100) return false;
    const std::size_t start = field(0) + std::size_t(field(19)) * 12;  // header size, colours
    const std::uint32_t width = field(4), height = field(5), bitsPerPixel = field(11), stride = field(12);
    if (bitsPerPixel != 32 || field(7) != 0 || int(width) < w || int(height) < h ||
        file.size() < start + std::size_t(stride) * height)
      return false;
    out = Texture2D(w, h);
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = file.data() + start + std::size_t(stride) * (h - 1 - y);
      for (int x = 0; x < w; ++x) {
        const unsigned char* px = row + 4 * x;  // blue, green, red, unused (least significant first)
        out.SetPixel32(x, y, {px[2], px[1], px[0], 255});
      }
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int screen_ = -1;
  std::string folder_, error_;
};

}  // namespace orvane::render::test
