#pragma once
// A place OpenGL 3.3 core calls can go: a headless EGL context or a desktop window. Every
// renderer call happens on the thread that made the context current.
#include <stdexcept>
#include <string>

namespace orvane::render {

// Creating or using a context failed (no display, no GL 3.3 core, ...).
class GlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual void MakeCurrent() = 0;
  // Size of the drawable in pixels; a headless context has none and returns 0 x 0.
  virtual int DrawableWidth() const { return 0; }
  virtual int DrawableHeight() const { return 0; }
  // Shows the default framebuffer (a window's back buffer); nothing for a headless context.
  virtual void SwapBuffers() {}
  // Renderer name and version the driver reports ("llvmpipe ...").
  std::string Description() const;
};

}  // namespace orvane::render
