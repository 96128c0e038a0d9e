#pragma once
// A desktop window with an OpenGL 3.3 core context (GLFW). Its framebuffer size is the screen
// size: PollEvents passes a changed size to the current engine's Screen.
#include <string>

#include "render/GlContext.h"

struct GLFWwindow;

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

 private:
  GLFWwindow* window_ = nullptr;
};

}  // namespace orvane::render
