/*
 * Opens GLFW windows with an OpenGL 3.3 core context and feeds their events to an engine's UI
 * input. GLFW calls plain functions, so each window stores a pointer to its WindowContext and the
 * static callbacks find their object through it. PollEvents is what makes those callbacks run, and
 * afterwards it brings the screen size up to date. All windows share one initialisation of the
 * library, counted under a mutex: the first window starts it and the last one ends it.
 */
#include "render/WindowContext.h"

#include <epoxy/gl.h>
// The loader above provides the GL declarations.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>
#include <string>

#include "engine/Engine.h"
#include "engine/Overlay.h"
#include "engine/ui/UiInput.h"
#include "platform/font/Utf8.h"

namespace orvane::render {
namespace {

// Guards gWindows together with the init and terminate calls that depend on it, so the count and
// the library's state change as one step.
std::mutex gLibraryMutex;
int gWindows = 0;  // glfwTerminate once the last window closes

// Copies the text at once, because GLFW keeps it valid only until the next error or termination.
// Reading the error also clears it, so a second call would find none.
std::string LastGlfwError() {
  const char* text = nullptr;
  glfwGetError(&text);
  return text ? text : "unknown error";
}

// Leaves out untouched and returns false for keys that do not edit; printable characters arrive
// through OnChar instead.
bool ToEditKey(int key, EditKey& out) {
  switch (key) {
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: out = EditKey::Enter; return true;
    case GLFW_KEY_BACKSPACE: out = EditKey::Backspace; return true;
    case GLFW_KEY_DELETE: out = EditKey::Delete; return true;
    case GLFW_KEY_LEFT: out = EditKey::Left; return true;
    case GLFW_KEY_RIGHT: out = EditKey::Right; return true;
    case GLFW_KEY_HOME: out = EditKey::Home; return true;
    case GLFW_KEY_END: out = EditKey::End; return true;
    case GLFW_KEY_TAB: out = EditKey::Tab; return true;
    default: return false;
  }
}

WindowContext* Self(GLFWwindow* window) { return static_cast<WindowContext*>(glfwGetWindowUserPointer(window)); }

// A window position (screen coordinates, rows from the top) in framebuffer pixels from the bottom.
Vector2 ToScreen(GLFWwindow* window, double x, double y) {
  int ww = 0, wh = 0, fw = 0, fh = 0;
  glfwGetWindowSize(window, &ww, &wh);
  glfwGetFramebufferSize(window, &fw, &fh);
  // The two sizes differ on high-density displays. In an 800 x 600 window with a 1600 x 1200
  // framebuffer, (100, 50) becomes (200, 1200 - 100) = (200, 1100). A zero window size falls back
  // to a factor of 1 to avoid dividing by it.
  const double sx = ww > 0 ? static_cast<double>(fw) / ww : 1.0, sy = wh > 0 ? static_cast<double>(fh) / wh : 1.0;
  return {static_cast<float>(x * sx), static_cast<float>(fh - y * sy)};
}

}  // namespace

void WindowContext::OnCursor(GLFWwindow* window, double x, double y) {
  // Events are dropped while no engine is attached, here and in the other callbacks.
  if (WindowContext* self = Self(window); self && self->engine_) self->engine_->Input().PointerMove(ToScreen(window, x, y));
}

void WindowContext::OnButton(GLFWwindow* window, int button, int action, int) {
  WindowContext* self = Self(window);
  if (!self || !self->engine_ || button != GLFW_MOUSE_BUTTON_LEFT) return;
  double x = 0, y = 0;
  // The button event carries no position, so the cursor is asked for it.
  glfwGetCursorPos(window, &x, &y);
  UiInput& input = self->engine_->Input();
  if (action == GLFW_PRESS) input.PointerDown(ToScreen(window, x, y));
  if (action == GLFW_RELEASE) input.PointerUp(ToScreen(window, x, y));
}

void WindowContext::OnChar(GLFWwindow* window, unsigned int codepoint) {
  if (WindowContext* self = Self(window); self && self->engine_) self->engine_->Input().Type(font::EncodeUtf8(codepoint));
}

void WindowContext::OnKey(GLFWwindow* window, int key, int, int action, int) {
  WindowContext* self = Self(window);
  EditKey edit{};
  // Only releases are excluded, so the repeat events of a held key count as further presses.
  if (self && self->engine_ && action != GLFW_RELEASE && ToEditKey(key, edit)) self->engine_->Input().Press(edit);
}

WindowContext::WindowContext(const WindowSettings& settings) {
  std::lock_guard lock(gLibraryMutex);
  if (gWindows == 0 && !glfwInit()) throw GlError("GLFW: no display (" + LastGlfwError() + ")");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  // macOS gives out core profile contexts only when forward compatibility is requested.
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  window_ = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr, nullptr);
  if (!window_) {
    // Taken before glfwTerminate, which would invalidate GLFW's error text.
    const std::string error = LastGlfwError();
    // This window is not counted yet, so 0 means no other one is open. The destructor does not run
    // when the constructor throws, so the library has to be shut down here.
    if (gWindows == 0) glfwTerminate();
    throw GlError("GLFW: cannot open an OpenGL 3.3 core window (" + error + ")");
  }
  ++gWindows;
  // The callbacks reach this object through the raw pointer, so it must keep its address as long
  // as the window exists.
  glfwSetWindowUserPointer(window_, this);
  glfwSetCursorPosCallback(window_, &WindowContext::OnCursor);
  glfwSetMouseButtonCallback(window_, &WindowContext::OnButton);
  glfwSetCharCallback(window_, &WindowContext::OnChar);
  glfwSetKeyCallback(window_, &WindowContext::OnKey);
  glfwMakeContextCurrent(window_);
  // The swap interval applies to the current context, so the context has to be made current first.
  glfwSwapInterval(settings.vsync ? 1 : 0);
  Screen::SetSize(DrawableWidth(), DrawableHeight());
}

WindowContext::~WindowContext() {
  std::lock_guard lock(gLibraryMutex);
  // The window goes before the library may be terminated below.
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
  // The callbacks run inside this call, so input from this poll is still handled with the previous
  // screen size.
  glfwPollEvents();
  const int w = DrawableWidth(), h = DrawableHeight();
  // A minimised window reports 0 x 0; the screen keeps its last size then.
  if (w > 0 && h > 0 && (w != Screen::Width() || h != Screen::Height())) Screen::SetSize(w, h);
}

bool WindowContext::ShouldClose() const { return glfwWindowShouldClose(window_) != 0; }

}  // namespace orvane::render
