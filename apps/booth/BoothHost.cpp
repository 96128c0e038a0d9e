/*
 * Steps an engine at about thirty frames a second, with a window or without, until the window
 * closes, the hook returns false or the time limit passes. RunHost opens its context and renderer
 * through one lambda, at once for a window and otherwise at the first screenshot, so a headless
 * run that takes no pictures needs no OpenGL. The screenshot hook it installs captures RunHost's
 * locals by reference, so it may be called only while RunHost runs, for instance from afterFrame.
 */
#include "BoothHost.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/Engine.h"
#include "engine/graphics/Texture2D.h"
#include "render/HeadlessContext.h"
#include "render/ImageFiles.h"
#include "render/Renderer.h"
#include "render/SceneMeshes.h"
#include "render/WindowContext.h"

namespace orvane::booth {

// A variable that is set but empty counts as no display.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

HostResult RunHost(Engine& engine, const HostOptions& options, HostHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  // Declared before the renderer, which is built on it, so that it is destroyed after it.
  std::unique_ptr<render::GlContext> context;
  render::WindowContext* window = nullptr;
  std::unique_ptr<render::Renderer> renderer;
  auto openRenderer = [&]() -> std::string {
    if (renderer) return "";
    try {
      if (options.window) {
        render::WindowSettings settings;
        settings.width = options.width;
        settings.height = options.height;
        settings.title = options.title;
        auto opened = std::make_unique<render::WindowContext>(settings);
        window = opened.get();
        context = std::move(opened);
      } else {
        context = std::make_unique<render::HeadlessContext>();
      }
      renderer = std::make_unique<render::Renderer>(*context);
    } catch (const std::exception& e) {
      return std::string(options.window ? "no window: " : "no headless OpenGL: ") + e.what();
    }
    return "";
  };
  render::SceneMeshes meshes;
  auto draw = [&] { render::RenderEngineFrame(*renderer, meshes, engine); };
  hooks.screenshot = [&](const std::string& path, std::string& error) {
    error = openRenderer();
    if (!error.empty()) return false;
    if (!window) draw();  // headless frames are drawn only when asked for
    Texture2D picture;
    if (!renderer->ReadScreen(picture) || !render::SaveImage(path, picture)) {
      error = "the frame could not be read or written";
      return false;
    }
    return true;
  };
  if (options.window) {
    if (std::string error = openRenderer(); !error.empty()) return {false, error};
  }
  const double frame = 1.0 / 30.0;
  const auto start = Clock::now();
  auto last = start;
  for (auto next = start;;) {
    // Deadlines follow from the last deadline, not from now, so drawing time does not lengthen the
    // period.
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
    const auto now = Clock::now();
    const double elapsed = std::min(0.25, std::chrono::duration<double>(now - last).count());
    last = now;
    // After a stall of two seconds the engine advances only 0.25; a wake-up that comes early still
    // advances half a frame, about 0.0167 seconds.
    engine.Step(std::max(frame * 0.5, elapsed));
    if (window) {
      draw();
      renderer->Present();
      window->PollEvents();
      if (window->ShouldClose()) break;
    }
    if (hooks.afterFrame && !hooks.afterFrame(engine)) break;
    if (options.seconds > 0 && std::chrono::duration<double>(Clock::now() - start).count() >= options.seconds) break;
    if (next < Clock::now() - std::chrono::milliseconds(200)) next = Clock::now();  // far behind: no catch-up burst
  }
  return {};
}

}  // namespace orvane::booth
