#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "GpuFixture.h"
#include "Scene.h"
#include "engine/Engine.h"
#include "engine/Overlay.h"
#include "render/Renderer.h"
#include "render/WindowContext.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ORVANE_LSAN 1
#endif

namespace orvane::render::test {
namespace {

namespace fs = std::filesystem;

// The window system's GL libraries are unloaded when the last window closes and leave a few
// bytes of their own behind; what they allocate on this thread meanwhile is not ours to check.
struct WindowSystemAllocations {
#ifdef ORVANE_LSAN
  WindowSystemAllocations() { __lsan_disable(); }
  ~WindowSystemAllocations() { __lsan_enable(); }
#endif
};

// Without any display a window cannot open: that is an error the caller sees, not a crash.
TEST(WindowContext, NoDisplayIsAnError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  try {
    WindowContext window(WindowSettings{});
    FAIL() << "a window opened without a display";
  } catch (const GlError& e) {
    EXPECT_NE(std::string(e.what()).find("GLFW"), std::string::npos) << e.what();
  }
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// A virtual X server of our own on a display number it picks itself (-displayfd), reachable only
// through its local socket, its screen memory kept in a file (-fbdir) so a test sees exactly
// what the server shows. Stopped, and its folder removed, when the object goes.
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
    pid_ = fork();
    if (pid_ == 0) {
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
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& Error() const { return error_; }

  // The w x h pixels at the screen's top-left corner as RGBA32, rows from the bottom (as the
  // renderer reads them). False while the screen file is unreadable.
  bool Read(int w, int h, Texture2D& out) const {
    std::ifstream in(fs::path(folder_) / "Xvfb_screen0", std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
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
  std::string folder_, error_;
};

// A portrait window on a virtual display: an OpenGL 3.3 core context whose framebuffer sets the
// engine's screen, and a presented frame is what the display shows.
TEST(WindowContext, PortraitWindowOnAVirtualDisplayShowsThePresentedFrame) {
  const std::string xvfb = FindInPath("Xvfb");
  if (xvfb.empty()) {
    const char* off = std::getenv("ORVANE_NO_DISPLAY_TESTS");
    if (off && std::string(off) == "1") GTEST_SKIP() << "Xvfb missing; ORVANE_NO_DISPLAY_TESTS=1";
    FAIL() << "Xvfb is not installed (scripts/setup installs it; ORVANE_NO_DISPLAY_TESTS=1 skips this test)";
  }
  VirtualDisplay display(xvfb);
  ASSERT_EQ(display.Error(), "");

  Engine engine;
  engine.MakeCurrent();
  const WindowSystemAllocations notOurs;
  WindowSettings settings;
  settings.width = 360;
  settings.height = 640;
  settings.vsync = false;
  WindowContext window(settings);
  EXPECT_EQ(window.DrawableWidth(), 360);
  EXPECT_EQ(window.DrawableHeight(), 640);
  EXPECT_EQ(Screen::Width(), 360) << "the window sets the engine's screen";
  EXPECT_EQ(Screen::Height(), 640);
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_GE(major * 10 + minor, 33) << window.Description();
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << window.Description();

  // Green behind a red quad over the upper half, a blue canvas rectangle at the bottom left.
  Renderer renderer(window);
  auto quad = QuadMesh(-10, 0.2f, 10, 10, 5.0f);
  SurfaceMaterial red;
  red.color = Color::red;
  red.lit = false;
  const MeshDraw draw{quad.get(), Matrix4x4::identity, {&red, 1}, {}};
  Camera cam;
  Canvas ui;
  ui.DrawRect({10, 10, 100, 50}, Color::blue);
  window.PollEvents();
  renderer.BeginFrame(Screen::Width(), Screen::Height());
  renderer.RenderCamera({&cam, ClearMode::SolidColor, Color::green}, {&draw, 1});
  renderer.DrawCanvas(ui);
  renderer.Present();
  glFinish();

  // The server draws the swapped image when it handles the request: wait for it, briefly.
  Texture2D shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((!display.Read(360, 640, shown) || shown.GetPixel32(50, 30).b != 255) &&
         std::chrono::steady_clock::now() < deadline) {
    window.PollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(shown.Width(), 360) << "the virtual display's screen file is unreadable";
  ExpectPixels("window_portrait", shown,
               {{180, 600, {255, 0, 0, 255}, "quad, top"},
                {180, 200, {0, 255, 0, 255}, "camera background, lower half"},
                {50, 30, {0, 0, 255, 255}, "canvas rectangle"},
                {150, 30, {0, 255, 0, 255}, "right of the rectangle"}},
               0);
}

}  // namespace
}  // namespace orvane::render::test
