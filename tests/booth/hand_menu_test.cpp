// The booth's recorder screen on the simulated device: a visitor who points at a garment of
// the menu and holds the hand still for 2 s wears it, the click reported like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/booth/BoothScreens.h"
#include "app/garments/ClothManager.h"
#include "app/garments/RawClothItemData.h"
#include "app/host/AppEvents.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "engine/ui/RectTransform.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "math/Format.h"
#include "kinect/sensors/SensorDevices.h"
#include "platform/sim/SimScene.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The event lines as the booth prints them, with the (test's) real time of each.
class EventLines : public AppEvents {
 public:
  explicit EventLines(std::shared_ptr<ManualRealTimeClock> clock) : clock_(std::move(clock)) {}
  void Emit(const std::string& event, std::vector<EventField> fields) override {
    lines.push_back({event, EventLinePrinter::Line(0.0, event, fields), clock_->Now()});
  }
  struct Line {
    std::string event, json;
    double realTime;
  };
  std::vector<Line> lines;

 private:
  std::shared_ptr<ManualRealTimeClock> clock_;
};

struct MenuItem {
  std::string title;
  Vector2 center;  // screen fractions
};

// The garment menu's entries from the top, once the garments are listed.
std::vector<MenuItem> MenuItems(Engine& engine) {
  std::vector<MenuItem> items;
  for (ClothItemButton* b : engine.FindObjectsOfType<ClothItemButton>()) {
    const Rect r = b->GetSceneObject()->GetComponent<RectTransform>()->ScreenRect();
    items.push_back({b->itemTitle ? b->itemTitle->GetText() : "",
                     {(r.x + r.width / 2) / engine.ScreenWidth(), (r.y + r.height / 2) / engine.ScreenHeight()}});
  }
  std::sort(items.begin(), items.end(), [](const MenuItem& a, const MenuItem& b) { return a.center.y > b.center.y; });
  return items;
}

// Where a standing simulated visitor holds the right hand (metres from the pelvis: right, up,
// forward) for the cursor to be at `cursor`: the right hand's box spans the left shoulder to
// twice the way to the right hip across, and the left hip to the left shoulder upwards, both
// raised by 0.35 of that height.
Vector3 PointFor(Vector2 cursor) {
  sim::BodyPose stand;
  EXPECT_TRUE(sim::BuiltInMotion("stand")->Pose(0.0, stand));
  const Vector3 pelvis = stand.position[k4abt::kPelvis];
  const Vector3 shoulder = stand.position[k4abt::kShoulderLeft] - pelvis;
  const Vector3 hipX = stand.position[k4abt::kHipRight] - pelvis;
  const Vector3 hipY = stand.position[k4abt::kHipLeft] - pelvis;
  const float width = 2.0f * (hipX.x - shoulder.x);
  const float height = shoulder.y - hipY.y;
  const float bottom = hipY.y + 0.35f * height;
  return {shoulder.x + cursor.x * width, bottom + cursor.y * height, 0.3f};
}

bool Seen(const EventLines& events, const std::string& event, const std::string& part) {
  return std::any_of(events.lines.begin(), events.lines.end(), [&](const EventLines::Line& l) {
    return l.event == event && l.json.find(part) != std::string::npos;
  });
}

TEST(BoothHandCursor, AVisitorPointingAtAGarmentForTwoSecondsWearsIt) {
  const fs::path folder = fs::temp_directory_path() / ("orvane-hand-menu-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  KinectInterop::persistentDataPath = folder.string();
  DownloadedAssets::items.clear();
  auto clock = std::make_shared<ManualRealTimeClock>(100.0);
  Time::SetRealTimeClock(clock);
  ScopedLogCapture log;
  std::string error;
  {
    Engine engine;
    engine.SetScreenSize(540, 960);
    EventLines events(clock);
    BoothContext context;
    context.events = &events;
    context.settings.movieFolder = folder.string();
    PrintClicks(engine, events);
    RegisterBoothScreens(engine, context);
    const auto step = [&] {
      clock->Advance(0.05);
      engine.Step(0.05);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const auto until = [&](const std::function<bool()>& done) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done() && std::chrono::steady_clock::now() < limit) step();
      return done();
    };

    // The screen alone first, to see where the second garment of the menu lies.
    engine.LoadScreen(kBoothRecorderScreen);
    ASSERT_TRUE(until([&] { return MenuItems(engine).size() >= 2; })) << "the garments were not listed";
    const MenuItem target = MenuItems(engine)[1];
    const Vector3 at = PointFor(target.center);
    const std::string scene = std::string(R"({"clock": "step", "tracker": {"latencyMs": 0, "noiseMm": 1},)") +
                              R"( "visitors": [{"motion": "point-right-hand", "position": [0, 2],)" +
                              R"( "pointAt": [)" + FormatFixed(at.x, 3) + ", " + FormatFixed(at.y, 3) + ", " +
                              FormatFixed(at.z, 3) + "]}]}";
    const std::string scenePath = (folder / "scene.json").string();
    ASSERT_TRUE(Files::WriteAllText(scenePath, scene));
    bool badString = false;
    KinectManager* manager = CreateBoothTracking(engine, context.settings, "simulated:" + scenePath, error, badString);
    ASSERT_TRUE(manager && manager->IsInitialized()) << error;
    engine.LoadScreen(kBoothRecorderScreen);
    events.lines.clear();
    const auto worn = [&] { return Seen(events, "garment", "\"" + target.title + "\""); };
    const bool wore = until(worn);
    manager->StopDepthSensors();
    std::string lines;
    for (const auto& l : events.lines) lines += FormatFixed(static_cast<float>(l.realTime), 2) + " " + l.json + "\n";
    ASSERT_TRUE(wore) << "the pointed-at " << target.title << " was not worn:\n" << lines;

    // The first garment is worn when the visitor appears; the hand, raised by then or later,
    // clicks once it has been still for 2 s, through the same pointer and event line as a
    // mouse's click.
    const auto first = std::find_if(events.lines.begin(), events.lines.end(),
                                    [](const EventLines::Line& l) { return l.event == "garment"; });
    const auto click = std::find_if(events.lines.begin(), events.lines.end(),
                                    [](const EventLines::Line& l) { return l.event == "click"; });
    ASSERT_NE(click, events.lines.end()) << lines;
    EXPECT_NE(click->json.find(R"("widget":"GarmentButton")"), std::string::npos) << click->json;
    EXPECT_LT(first, click) << lines;
    EXPECT_GE(click->realTime - first->realTime, 2.0 - 1e-6) << lines;
  }
  ReleaseSensorDevices();
  Time::SetRealTimeClock(nullptr);
  KinectInterop::persistentDataPath.clear();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace orvane
