#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeDesktopInput.h"
#include "GpuFixture.h"
#include "VirtualDisplay.h"
#include "Scene.h"
#include "engine/Engine.h"
#include "engine/Overlay.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "engine/ui/UiInput.h"
#include "render/AppHost.h"
#include "render/Renderer.h"
#include "render/WindowContext.h"
#include "ui/WidgetBoxes.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ORVANE_LSAN 1
#endif

namespace orvane::render::test {
namespace {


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

// A virtual display of the test's own; without Xvfb the test fails (skipped with
// ORVANE_NO_DISPLAY_TESTS=1).
class WindowOnVirtualDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = FindInPath("Xvfb");
    if (xvfb.empty()) {
      const char* off = std::getenv("ORVANE_NO_DISPLAY_TESTS");
      if (off && std::string(off) == "1") GTEST_SKIP() << "Xvfb missing; ORVANE_NO_DISPLAY_TESTS=1";
      FAIL() << "Xvfb is not installed (scripts/setup installs it; ORVANE_NO_DISPLAY_TESTS=1 skips this test)";
    }
    display = std::make_unique<VirtualDisplay>(xvfb);
    ASSERT_EQ(display->Error(), "");
  }
  std::unique_ptr<VirtualDisplay> display;
};

// A portrait window on a virtual display: an OpenGL 3.3 core context whose framebuffer sets the
// engine's screen, and a presented frame is what the display shows.
TEST_F(WindowOnVirtualDisplay, PortraitWindowShowsThePresentedFrame) {

  Engine engine;
  engine.MakeCurrent();
  [[maybe_unused]] const WindowSystemAllocations notOurs;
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
  CameraView cam;
  ScreenDrawList ui;
  ui.DrawRect({10, 10, 100, 50}, Color::blue);
  window.PollEvents();
  renderer.BeginFrame(Screen::Width(), Screen::Height());
  renderer.RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::green), {&draw, 1});
  renderer.DrawScreenList(ui);
  renderer.Present();
  glFinish();

  // The server draws the swapped image when it handles the request: wait for it, briefly.
  Texture2D shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((!display->Read(360, 640, shown) || shown.GetPixel32(50, 30).b != 255) &&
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

// The host's window works the widgets with a real mouse and keyboard on the virtual display: a
// click near the top of the window (window rows run from the top, the screen's from the
// bottom) presses the button there, a click gives the text input the keyboard, and typed keys
// edit it.
TEST_F(WindowOnVirtualDisplay, MouseAndKeyboardWorkTheWidgets) {
  [[maybe_unused]] const WindowSystemAllocations notOurs;
  AppHostSettings settings;
  settings.window = true;
  settings.width = 300;
  settings.height = 400;
  settings.vsync = false;
  settings.stepping = Stepping::Fixed;
  AppHost host(settings);
  Engine& engine = host.GetEngine();

  SceneObject* canvas = uitest::ScreenCanvas(engine);
  SceneObject* buttonObject = uitest::PlacedBox(engine, "Button", canvas, 20, 320, 100, 60);  // y 20..80 from the top
  buttonObject->AddComponent<Image>();
  int clicks = 0;
  buttonObject->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
  SceneObject* field = uitest::PlacedBox(engine, "Field", canvas, 20, 20, 260, 50);  // y 330..380 from the top
  field->AddComponent<Image>();
  auto* input = field->AddComponent<TextInput>();
  std::vector<std::string> ended;
  input->onEndEdit.AddListener([&](const std::string& text) { ended.push_back(text); });

  std::unique_ptr<FakeDesktopInput> desktop;
  // Each step sends its events once, then frames run until what it causes shows.
  struct Step {
    std::function<void()> send;
    std::function<bool()> done;
  };
  const std::vector<Step> steps = {
      {[&] { desktop->Click(70, 50); }, [&] { return clicks == 1; }},
      {[&] { desktop->Click(150, 355); }, [&] { return engine.Input().Focused() == input; }},
      {[&] { desktop->Type("hix\bo\n"); }, [&] { return !ended.empty(); }},
  };
  std::size_t step = 0;
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  host.beforeFrame = [&](AppHost& h) {
    if (!desktop) {
      desktop = std::make_unique<FakeDesktopInput>(300, 400);
      if (!desktop->Error().empty()) return h.RequestStop();
    }
    if (step < steps.size() && !sent) steps[step].send(), sent = true;
  };
  host.afterFrame = [&](AppHost& h) {
    if (step < steps.size() && steps[step].done()) ++step, sent = false;
    if (step == steps.size() || std::chrono::steady_clock::now() > deadline) h.RequestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the server deliver
  };
  EXPECT_EQ(host.Run(), StopReason::Requested);
  ASSERT_EQ(desktop->Error(), "");
  EXPECT_EQ(step, steps.size()) << "stopped waiting at step " << step;
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(input->Text(), "hio");
  EXPECT_EQ(ended, std::vector<std::string>{"hio"});
}

}  // namespace
}  // namespace orvane::render::test
