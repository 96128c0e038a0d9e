#pragma once
// The host loop every executable runs on: a window or a headless context, the renderer, one
// engine, stepped in real time or in fixed steps, input from the window into Engine::Input(),
// drawing (RenderEngineFrame), presenting, screenshots and limits. An app is its screens and a
// few lines of start-up:
//
//   AppHostSettings settings;                  // plain values, filled from the command line
//   settings.window = true;
//   AppHost host(settings);                     // throws render::GlError without GL
//   RegisterScreens(host.GetEngine());          // Engine::RegisterScreen(0, ...), ...
//   host.GetEngine().LoadScreen(0);
//   host.Run();
//
// One frame of Run():
//   1. a window: its events (pointer and keys into Engine::Input(), the screen size);
//   2. the beforeFrame hook (an operator script feeds Engine::Input() here);
//   3. Engine::Step: a fixed step of 1 / framesPerSecond, or the real time since the last frame
//      (from Time::RealTimeSinceStartup, at most maxFrameSeconds);
//   4. the frame is drawn (RenderEngineFrame) into the renderer's off-screen image, unless the
//      beforeFrame hook called SkipDrawingThisFrame (then 5 to 7 are left out too);
//   5. the afterFrame hook (reads the screen with ReadScreen, checks what is shown, stops);
//   6. the screenshot of this frame, when one is asked for;
//   7. a window: the frame is presented; with `paced` the loop waits for the frame's time.
// Run() returns when a limit is reached, the window is closed or RequestStop() was called.
// Everything happens on the calling thread, which must be the one that made the host.
#include <functional>
#include <memory>
#include <string>

#include "engine/graphics/Texture2D.h"

namespace orvane {
class Engine;
}

namespace orvane::render {

class GlContext;
class Renderer;
class SceneMeshes;
class WindowContext;

enum class Stepping {
  RealTime,  // each frame as long as it took (apps)
  Fixed,     // each frame 1 / framesPerSecond (tests, headless output, replays)
};

struct AppHostSettings {
  bool window = false;  // false: headless (EGL), nothing shown
  int width = 1280;     // the screen: the window's size, or the headless frame's
  int height = 720;
  std::string title = "Orvane";
  bool vsync = true;

  Stepping stepping = Stepping::RealTime;
  double framesPerSecond = 30.0;  // the fixed step, and the pace of a paced loop (at least 1)
  // Wait so that frames are shown no faster than framesPerSecond (a window replaying at its
  // recorded rate); off, frames follow each other as fast as they are drawn (or vsync allows).
  bool paced = false;
  double maxFrameSeconds = 0.25;  // real-time frames longer than this count as this long

  long frameLimit = -1;       // stop after this many frames; below 0: no limit
  double secondsLimit = -1;   // stop once engine time reaches this; below 0: no limit

  // Write the frame numbered screenshotFrame (from 0) to screenshotPath (.png, .jpg); below 0
  // or an empty path: none.
  long screenshotFrame = -1;
  std::string screenshotPath;
};

enum class StopReason { FrameLimit, SecondsLimit, WindowClosed, Requested };

class AppHost {
 public:
  using Hook = std::function<void(AppHost&)>;

  // Opens the window or the headless context, the renderer and the engine (made current, its
  // screen the window's framebuffer or width x height). Throws GlError when there is no GL.
  explicit AppHost(const AppHostSettings& settings);
  ~AppHost();
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  const AppHostSettings& Settings() const { return settings_; }
  Engine& GetEngine() { return *engine_; }
  Renderer& GetRenderer() { return *renderer_; }
  // The window, null when headless.
  WindowContext* Window() { return window_; }

  Hook beforeFrame;
  Hook afterFrame;

  // Runs frames until a limit, the window's close or RequestStop (from a hook or a component).
  StopReason Run();
  void RequestStop() { stopRequested_ = true; }
  // From beforeFrame: this frame is stepped but not drawn, shown or screenshot (a replay that
  // only wants one of its frames).
  void SkipDrawingThisFrame() { skipDrawing_ = true; }
  // Frames run so far; inside a hook, the number of the frame being run (from 0).
  long Frame() const { return frame_; }

  // The frame drawn last as RGBA32, rows from the bottom (false before the first frame).
  bool ReadScreen(Texture2D& out);
  // Writes the frame drawn last (.png, .jpg); false when it cannot be read or written.
  bool SaveScreenshot(const std::string& path);
  // False when a screenshot that Run() was to write could not be written.
  bool ScreenshotsWritten() const { return screenshotsOk_; }

 private:
  double NextFrameSeconds();
  void Pace();

  AppHostSettings settings_;
  std::unique_ptr<GlContext> context_;
  WindowContext* window_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<SceneMeshes> meshes_;
  std::unique_ptr<Engine> engine_;  // destroyed first: its components go before the GL objects
  long frame_ = 0;
  bool drawn_ = false;
  bool stopRequested_ = false;
  bool skipDrawing_ = false;
  bool screenshotsOk_ = true;
  double lastRealTime_ = -1;
  double pacedFrom_ = 0;
};

}  // namespace orvane::render
