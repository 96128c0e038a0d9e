#pragma once
// An OpenGL 3.3 core context without any window or surface, through EGL: Mesa's surfaceless
// platform first (its software rasteriser where there is no GPU), then the first EGL device.
// The renderer draws into framebuffer objects of its own, so no surface is needed.
#include <memory>

#include "render/GlContext.h"

namespace orvane::render {

class HeadlessContext : public GlContext {
 public:
  // Creates the context and makes it current on the calling thread. Throws GlError with the
  // step that failed.
  HeadlessContext();
  ~HeadlessContext() override;
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

  void MakeCurrent() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::render
