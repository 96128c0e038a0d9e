/*
 * Opens a GLFW window with its GL context and keeps the engine's screen size in step with the
 * framebuffer. The windows share one GLFW initialisation: the constructor starts the library for
 * the first window, the destructor ends it after the last, and a mutex guards the count between
 * them.
 */
#include "render/WindowContext.h"

#include <epoxy/gl.h>
// The loader above provides the GL declarations.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>

#include "engine/Overlay.h"

namespace orvane::render {
namespace {

std::mutex gLibraryMutex;
int gWindows = 0;  // glfwTerminate once the last window closes

std::string LastGlfwError() {
  const char* text = nullptr;
  glfwGetError(&text);
  return text ? text : "unknown error";
}

}  // namespace

WindowContext::WindowContext(const WindowSettings& settings) {
  std::lock_guard lock(gLibraryMutex);
  if (gWindows == 0 && !glfwInit()) throw GlError("GLFW: no display (" + LastGlfwError() + ")");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  window_ = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr, nullptr);
  if (!window_) {
    // Copied before glfwTerminate, which frees GLFW's error text.
    const std::string error = LastGlfwError();
    // A throwing constructor gets no destructor call, so the library is shut down here unless
    // another window still uses it.
    if (gWindows == 0) glfwTerminate();
    throw GlError("GLFW: cannot open an OpenGL 3.3 core window (" + error + ")");
  }
  ++gWindows;
  glfwMakeContextCurrent(window_);
  // The swap interval applies to the current context, so this has to follow
  // glfwMakeContextCurrent.
  glfwSwapInterval(settings.vsync ? 1 : 0);
  // The framebuffer can differ from the requested size: 1280 x 720 may give 2560 x 1440 on a
  // high-density display.
  Screen::SetSize(DrawableWidth(), DrawableHeight());
}

WindowContext::~WindowContext() {
  std::lock_guard lock(gLibraryMutex);
  glfwDestroyWindow(window_);
  if (--gWindows == 0) glfwTerminate();
}

void WindowContext::MakeCurrent() { glfwMakeContextCurrent(window_); }

int WindowContext::DrawableWidth() const {
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  return w;
}

int WindowContext::DrawableHeight() const {
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  return h;
}

void WindowContext::SwapBuffers() { glfwSwapBuffers(window_); }

void WindowContext::PollEvents() {
  glfwPollEvents();
  const int w = DrawableWidth(), h = DrawableHeight();
  // A minimised window reports 0 x 0; the screen keeps its last size then.
  if (w > 0 && h > 0 && (w != Screen::Width() || h != Screen::Height())) Screen::SetSize(w, h);
}

bool WindowContext::ShouldClose() const { return glfwWindowShouldClose(window_) != 0; }

}  // namespace orvane::render
