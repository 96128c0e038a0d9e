#pragma once
// A desktop window with an OpenGL 3.3 core context (GLFW). Its framebuffer size is the screen
// size: PollEvents passes a changed size to the current engine's Screen. With an engine to feed,
// PollEvents also hands the mouse and the keyboard to that engine's Input(): the left button as
// the pointer (window rows from the top turned into screen pixels from the bottom, scaled to the
// framebuffer), typed text from the character events, and Enter, Backspace, Delete, the arrows,
// Home and End (pressed or repeated) as editing keys.
#include <string>

#include "render/GlContext.h"

struct GLFWwindow;

namespace orvane {
class Engine;
}

namespace orvane::render {

struct WindowSettings {
  int width = 1280;
  int height = 720;  // taller than wide for a portrait display
  std::string title = "Orvane";
  bool vsync = true;
};

class WindowContext : public GlContext {
 public:
  // Opens the window and makes its context current. Throws GlError without a display.
  explicit WindowContext(const WindowSettings& settings);
  ~WindowContext() override;
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;

  void MakeCurrent() override;
  int DrawableWidth() const override;
  int DrawableHeight() const override;
  void SwapBuffers() override;

  // Handles window events and sets the engine's screen size from the framebuffer.
  void PollEvents();
  bool ShouldClose() const;

  // The engine whose input the window's events feed (null: none). It must outlive the window
  // or be unset first.
  void FeedInputTo(Engine* engine) { engine_ = engine; }

 private:
  static void OnCursor(GLFWwindow* window, double x, double y);
  static void OnButton(GLFWwindow* window, int button, int action, int mods);
  static void OnChar(GLFWwindow* window, unsigned int codepoint);
  static void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods);

  GLFWwindow* window_ = nullptr;
  Engine* engine_ = nullptr;
};

}  // namespace orvane::render
