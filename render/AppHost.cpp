/*
 * Drives one engine frame by frame into a window or an off-screen context until a limit, a closed
 * window or a request ends the loop. The constructor repairs the settings, then builds engine,
 * context, renderer and meshes in that order; the destructor lets the engine go first. Run ties
 * the rest together: hooks steer it through stopRequested_ and skipDrawing_, NextFrameSeconds
 * sizes each step and Pace delays the next. The frame count carries over from one Run to the next.
 */
#include "render/AppHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "render/HeadlessContext.h"
#include "render/ImageFiles.h"
#include "render/Renderer.h"
#include "render/SceneMeshes.h"
#include "render/WindowContext.h"

namespace orvane::render {
namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

AppHost::AppHost(const AppHostSettings& settings) : settings_(settings) {
  settings_.width = std::max(1, settings_.width);
  settings_.height = std::max(1, settings_.height);
  // NextFrameSeconds, Pace and Run divide by this rate, so zero must not get through.
  if (!(settings_.framesPerSecond >= 1.0)) settings_.framesPerSecond = 1.0;  // NaN too
  if (!(settings_.maxFrameSeconds > 0.0)) settings_.maxFrameSeconds = 1.0 / settings_.framesPerSecond;

  engine_ = std::make_unique<Engine>();
  engine_->MakeCurrent();
  engine_->SetScreenSize(settings_.width, settings_.height);
  if (settings_.window) {
    WindowSettings window;
    window.width = settings_.width;
    window.height = settings_.height;
    window.title = settings_.title;
    window.vsync = settings_.vsync;
    auto opened = std::make_unique<WindowContext>(window);
    // A plain pointer beside context_, which owns the window; null marks the headless case.
    window_ = opened.get();
    context_ = std::move(opened);
    window_->FeedInputTo(engine_.get());
  } else {
    context_ = std::make_unique<HeadlessContext>();
  }
  renderer_ = std::make_unique<Renderer>(*context_);
  meshes_ = std::make_unique<SceneMeshes>();
}

AppHost::~AppHost() {
  // The window must drop its engine pointer before the engine is destroyed.
  if (window_) window_->FeedInputTo(nullptr);
  engine_.reset();
  context_->MakeCurrent();  // the renderer's GL objects go with their own context
  meshes_.reset();
  renderer_.reset();
}

// Measures from call to call: with maxFrameSeconds 0.25, a 2 s stall steps the engine by 0.25 s.
double AppHost::NextFrameSeconds() {
  const double fixed = 1.0 / settings_.framesPerSecond;
  if (settings_.stepping == Stepping::Fixed) return fixed;
  const double now = Time::RealTimeSinceStartup();
  const double last = lastRealTime_;
  lastRealTime_ = now;
  if (last < 0) return fixed;  // the first frame
  return std::clamp(now - last, 0.0, settings_.maxFrameSeconds);
}

// The due time is absolute, so a late frame gets no wait and the following ones catch up instead
// of the delay adding up.
void AppHost::Pace() {
  const double due = pacedFrom_ + static_cast<double>(frame_) / settings_.framesPerSecond;
  const double wait = due - SteadySeconds();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

StopReason AppHost::Run() {
  engine_->MakeCurrent();
  context_->MakeCurrent();
  // A stop requested before Run is dropped here.
  stopRequested_ = false;
  // Backdates the start by the frames already run: at frame 90 and 30 per second it lies 3 s back.
  pacedFrom_ = SteadySeconds() - static_cast<double>(frame_) / settings_.framesPerSecond;
  for (;;) {
    if (settings_.frameLimit >= 0 && frame_ >= settings_.frameLimit) return StopReason::FrameLimit;
    if (settings_.secondsLimit >= 0 && engine_->Time() >= settings_.secondsLimit) return StopReason::SecondsLimit;
    if (window_) {
      window_->PollEvents();
      if (window_->ShouldClose()) return StopReason::WindowClosed;
    }
    skipDrawing_ = false;
    if (beforeFrame) beforeFrame(*this);
    // Leaves before the step, so this frame is not counted.
    if (stopRequested_) return StopReason::Requested;

    engine_->Step(NextFrameSeconds());
    if (!skipDrawing_) {
      RenderEngineFrame(*renderer_, *meshes_, *engine_);
      // Set before afterFrame so that the hook can already read the first frame.
      drawn_ = true;
      if (afterFrame) afterFrame(*this);
      if (frame_ == settings_.screenshotFrame && !settings_.screenshotPath.empty() &&
          !SaveScreenshot(settings_.screenshotPath)) {
        Log::Error("cannot write the screenshot " + settings_.screenshotPath);
        screenshotsOk_ = false;
      }
      if (window_) renderer_->Present();
    }
    ++frame_;
    if (settings_.paced) Pace();
    if (stopRequested_) return StopReason::Requested;
  }
}

bool AppHost::ReadScreen(Texture2D& out) { return drawn_ && renderer_->ReadScreen(out); }

bool AppHost::SaveScreenshot(const std::string& path) {
  Texture2D picture;
  return ReadScreen(picture) && SaveImage(path, picture);
}

}  // namespace orvane::render
