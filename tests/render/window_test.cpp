#include <gtest/gtest.h>

#include <cstdlib>

#include "render/WindowContext.h"

namespace orvane::render::test {
namespace {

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

}  // namespace
}  // namespace orvane::render::test
