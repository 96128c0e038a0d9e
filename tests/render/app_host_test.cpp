// The host loop headless: fixed steps, the hooks around each frame, limits, stop requests and
// screenshots of what RenderEngineFrame drew.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "GpuFixture.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/graphics/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "render/AppHost.h"

namespace orvane::render {
namespace {

AppHostSettings Headless(int w, int h) {
  AppHostSettings s;
  s.width = w;
  s.height = h;
  s.stepping = Stepping::Fixed;
  s.framesPerSecond = 20;
  return s;
}

// The fixture's context stays for the process, so the GL driver is not unloaded when a host's
// context goes (unloading leaves a few bytes of the driver's own behind).
using AppHostTest = test::GpuTest;

TEST_F(AppHostTest, FixedStepsHooksLimitsAndScreenshots) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvane-apphost-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  AppHostSettings settings = Headless(32, 16);
  settings.frameLimit = 4;
  settings.screenshotFrame = 2;
  settings.screenshotPath = (dir / "shot.png").string();
  AppHost host(settings);
  Engine& engine = host.GetEngine();
  EXPECT_EQ(Engine::Current(), &engine);
  EXPECT_EQ(engine.ScreenWidth(), 32);
  EXPECT_EQ(host.Window(), nullptr);
  auto* camera = engine.CreateObject("Camera")->AddComponent<Camera>();

  std::vector<std::string> calls;
  Texture2D seen;
  host.beforeFrame = [&](AppHost& h) {
    calls.push_back("before " + std::to_string(h.Frame()));
    camera->backgroundColor = h.Frame() == 2 ? Color::blue : Color::green;
  };
  host.afterFrame = [&](AppHost& h) {
    calls.push_back("after " + std::to_string(h.Frame()) + " t=" + std::to_string(engine.FrameCount()));
    if (h.Frame() == 1) EXPECT_TRUE(h.ReadScreen(seen));
  };
  EXPECT_EQ(host.Run(), StopReason::FrameLimit);
  EXPECT_EQ(calls, (std::vector<std::string>{"before 0", "after 0 t=1", "before 1", "after 1 t=2", "before 2",
                                             "after 2 t=3", "before 3", "after 3 t=4"}));
  EXPECT_NEAR(engine.Time(), 4 * 0.05, 1e-9);
  ASSERT_EQ(seen.Width(), 32);
  EXPECT_EQ(seen.GetPixel32(5, 5), (Color32{0, 255, 0, 255}));
  EXPECT_TRUE(host.ScreenshotsWritten());
  const auto bytes = Files::ReadAllBytes((dir / "shot.png").string(), 1 << 20);
  ASSERT_TRUE(bytes);
  Texture2D shot;
  ASSERT_TRUE(ImageCodec::LoadImage(shot, *bytes));
  EXPECT_EQ(shot.GetPixel32(5, 5), (Color32{0, 0, 255, 255})) << "the screenshot is of frame 2";

  // A seconds limit counts engine time; a stop asked for in a hook ends that frame.
  AppHostSettings timed = Headless(8, 8);
  timed.secondsLimit = 0.5;
  AppHost second(timed);
  EXPECT_EQ(second.Run(), StopReason::SecondsLimit);
  EXPECT_EQ(second.Frame(), 10);
  // A frame whose drawing is skipped is stepped but has no afterFrame.
  AppHost stopped(Headless(8, 8));
  std::vector<long> drawnFrames;
  stopped.beforeFrame = [](AppHost& h) {
    if (h.Frame() == 1) h.SkipDrawingThisFrame();
  };
  stopped.afterFrame = [&](AppHost& h) {
    drawnFrames.push_back(h.Frame());
    if (h.Frame() == 3) h.RequestStop();
  };
  EXPECT_EQ(stopped.Run(), StopReason::Requested);
  EXPECT_EQ(stopped.Frame(), 4);
  EXPECT_EQ(stopped.GetEngine().FrameCount(), 4);
  EXPECT_EQ(drawnFrames, (std::vector<long>{0, 2, 3}));

  // An unwritable screenshot is reported, not a success.
  AppHostSettings bad = Headless(8, 8);
  bad.frameLimit = 1;
  bad.screenshotFrame = 0;
  bad.screenshotPath = (dir / "missing" / "shot.png").string();
  AppHost third(bad);
  third.Run();
  EXPECT_FALSE(third.ScreenshotsWritten());
  std::filesystem::remove_all(dir);
}

// Real-time stepping takes each frame's length from the real-time clock, capped.
TEST_F(AppHostTest, RealTimeFramesFollowTheClock) {
  auto clock = std::make_shared<ManualRealTimeClock>(10.0);
  Time::SetRealTimeClock(clock);
  AppHostSettings settings = Headless(8, 8);
  settings.stepping = Stepping::RealTime;
  settings.maxFrameSeconds = 0.25;
  settings.frameLimit = 3;
  AppHost host(settings);
  std::vector<double> durations;
  const std::vector<double> advances = {0.1, 2.0};
  host.afterFrame = [&](AppHost& h) {
    durations.push_back(h.GetEngine().FrameDuration());
    if (h.Frame() < 2) clock->Advance(advances[h.Frame()]);
  };
  host.Run();
  Time::SetRealTimeClock(nullptr);
  ASSERT_EQ(durations.size(), 3u);
  EXPECT_NEAR(durations[0], 0.05, 1e-9);  // the first frame: one frame at the pace
  EXPECT_NEAR(durations[1], 0.1, 1e-9);
  EXPECT_NEAR(durations[2], 0.25, 1e-9);  // two seconds capped
}

}  // namespace
}  // namespace orvane::render
