// Operator scripts against a screen: widget lookup by name, position and text, the errors that
// name what is there, and the runner's clicks, typing and waits through the engine's input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host/AppEvents.h"
#include "app/host/ScriptRunner.h"
#include "app/host/WidgetLookup.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/WidgetBuild.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "ui/DialogueScreen.h"

namespace orvane {
namespace {

// Looks up widgets on a small screen and plays operator scripts against it through the engine's
// input. SetUp adds three buttons sharing a name, one hidden and one disabled, so lookups can be
// ambiguous or fail for different reasons. Error returns the message of a lookup that must fail,
// and Run parses a script and alternates engine frames with runner ticks until it is done or the
// time is up. Clicks show up in two places, the list of button numbers and the event names, and
// the runner's waits listen to the same events.
class ScriptScreenTest : public testing::DialogueScreenTest {
 protected:
  void SetUp() override {
    // Comes first because it prepares the engine screen whose canvas is looked up next.
    DialogueScreenTest::SetUp();
    canvas = engine.Find("Canvas");
    for (int i = 0; i < 3; ++i) {
      // The buttons sit 80 units apart and are 60 high, at -60, -140 and -220, so none covers
      // another and each can be clicked.
      Button* b = AddCaptionButton(engine, canvas, "GarmentButton", i == 1 ? "Bar Jacket" : "Shirt " + std::to_string(i),
                                   {0.0f, 1.0f}, {200.0f, 60.0f}, {150.0f, -60.0f - 80.0f * i});
      b->onClick.AddListener([this, i] { clicked.push_back(i); });
    }
    hidden = AddCaptionButton(engine, canvas, "ResumeButton", "Resume", {0.5f, 0.5f}, {200.0f, 60.0f}, {300.0f, 0.0f});
    hidden->GetSceneObject()->SetActive(false);
    disabled = AddCaptionButton(engine, canvas, "StartButton", "Start", {0.5f, 0.5f}, {200.0f, 60.0f}, {300.0f, 100.0f});
    disabled->interactable = false;
    Frame();
    PrintClicks(engine, events);
  }
  std::string Error(const std::string& spec) {
    std::string error;
    EXPECT_FALSE(FindClickTarget(engine, input, spec, error)) << spec;
    return error;
  }
  std::vector<std::string> Run(const std::string& script, double seconds, ScriptRunner** out = nullptr) {
    std::string error;
    auto actions = ParseOperatorScript(script, error);
    EXPECT_TRUE(actions) << error;
    runner = std::make_unique<ScriptRunner>(std::move(*actions), events, ScriptHooks{}, "");
    // The limit counts 0.02 s a pass, so 5 seconds allow about 250 passes and a script that hangs
    // still returns.
    for (double t = 0; t < seconds && !runner->Done(); t += 0.02) {
      // The frame runs before the tick, so the runner acts on a screen that has taken in the
      // previous action.
      Frame();
      runner->Tick(engine, engine.Time());
    }
    if (out) *out = runner.get();
    return events.Names();
  }

  SceneObject* canvas = nullptr;
  Button* hidden = nullptr;
  Button* disabled = nullptr;
  std::vector<int> clicked;
  EventLinePrinter events{nullptr, [this] { return engine.Time(); }};
  // Kept as a member so that tests can ask for its errors after Run returns; declared after the
  // events, it is destroyed before them.
  std::unique_ptr<ScriptRunner> runner;
};

TEST_F(ScriptScreenTest, WidgetsAreFoundByNamePositionAndText) {
  std::string error;
  const struct {
    const char* spec;
    int index;
  } cases[] = {{"GarmentButton", 0}, {"GarmentButton#2", 1}, {"GarmentButton#3", 2}, {"text:Bar Jacket", 1}};
  // A bare name means the first match and "#2" the second, counted from 1, while the recorded
  // indices count from 0.
  for (const auto& c : cases) {
    const auto hit = FindClickTarget(engine, input, c.spec, error);
    ASSERT_TRUE(hit) << c.spec << ": " << error;
    // Calls the widget directly, so this test covers the lookup without the pointer input.
    hit->widget->OnClick();
    EXPECT_EQ(clicked.back(), c.index) << c.spec;
    EXPECT_EQ(hit->path, "Canvas/GarmentButton");
  }
}

TEST_F(ScriptScreenTest, AWidgetThatCannotBeClickedIsAnErrorListingWhatIsThere) {
  EXPECT_NE(Error("LoginButtn").find("no such widget"), std::string::npos);
  EXPECT_NE(Error("LoginButtn").find("widgets there: GarmentButton (Canvas/GarmentButton)"), std::string::npos)
      << Error("LoginButtn");
  // The disabled button exists on the canvas but is left out of the suggestions, though asking for
  // it by name explains why it is refused.
  EXPECT_EQ(Error("LoginButtn").find("StartButton"), std::string::npos) << "only clickable widgets are listed";
  EXPECT_NE(Error("ResumeButton").find("Canvas/ResumeButton is hidden"), std::string::npos);
  EXPECT_NE(Error("StartButton").find("Canvas/StartButton is not interactable"), std::string::npos);
  // There are three garment buttons, so 4 is past the end, while 0 is refused as a number because
  // positions start at 1.
  EXPECT_NE(Error("GarmentButton#4").find("only 3 visible"), std::string::npos);
  EXPECT_NE(Error("GarmentButton#0").find("whole number from 1"), std::string::npos);
  EXPECT_NE(Error("text:").find("needs the text"), std::string::npos);

  manager->CreateMessageDialogue("Hello", nullptr);  // its shade covers the screen
  // The dialogue needs a frame before the lookup can find its shade in front of the garments.
  Frame();
  const std::string covered = Error("GarmentButton");
  EXPECT_NE(covered.find("Canvas/GarmentButton is covered by Canvas/MessageDialogue"), std::string::npos) << covered;
  // With the garments covered, the suggestions shrink to the dialogue's own button.
  EXPECT_NE(covered.find("widgets there: OkButton (Canvas/MessageDialogue/Panel/OkButton)"), std::string::npos)
      << covered;
}

TEST_F(ScriptScreenTest, TheRunnerClicksTypesAndWaitsThroughTheEngineInput) {
  manager->CreatePCLoginDialogue(nullptr, nullptr, nullptr);
  Frame();
  const auto names = Run(
      "{\"click\": \"LoginEmail\"}\n"
      "{\"type\": \"op@booth.example\"}\n"
      "{\"key\": \"Backspace\"}\n"
      "{\"click\": \"OkButton\"}\n"  // no such widget: an error, the script goes on
      "{\"wait\": \"never\", \"timeout\": 0.1}\n"
      "{\"click\": \"LoginPassword\", \"after\": 0.2}\n"
      "{\"type\": \"secret\"}\n",
      5.0);
  // Typing and keys emit no event, so the names are the e-mail click, the missing OkButton, the
  // wait that timed out after 0.1 s and the password click.
  const std::vector<std::string> expected = {"click", "error", "error", "click"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(runner->Done());
  EXPECT_EQ(runner->Errors(), 2);
  auto* email = engine.Find("Canvas/PCLoginDialogue/Panel/LoginEmail")->GetComponent<TextInput>();
  // Backspace took the final "e" from the typed address, which shows that keys go to the field
  // clicked before.
  EXPECT_EQ(email->Text(), "op@booth.exampl");
  auto* password = engine.Find("Canvas/PCLoginDialogue/Panel/LoginPassword")->GetComponent<TextInput>();
  EXPECT_EQ(password->Text(), "secret");
  EXPECT_EQ(input.Focused(), password);
}

TEST_F(ScriptScreenTest, AWaitHoldsUntilTheEventComesAfterThePreviousAction) {
  events.Emit("catalogue");  // before the script: does not count
  ScriptRunner* r = nullptr;
  std::string error;
  auto actions = ParseOperatorScript("{\"click\": \"GarmentButton\"}\n{\"wait\": \"catalogue\", \"timeout\": 5}\n"
                                     "{\"click\": \"GarmentButton#3\"}\n",
                                     error);
  ASSERT_TRUE(actions);
  // A local runner is used instead of Run so that the test can emit an event between the ticks.
  ScriptRunner runner(std::move(*actions), events, ScriptHooks{}, "");
  r = &runner;
  // Twenty rounds give the third click ample opportunity while staying inside the wait's time-out
  // of 5 s.
  for (int i = 0; i < 20; ++i) {
    Frame();
    r->Tick(engine, engine.Time());
  }
  EXPECT_EQ(clicked, std::vector<int>{0}) << "held by the wait";
  events.Emit("catalogue");
  // Two rounds let the wait end and the click after it arrive; the third garment is recorded as 2.
  Frame();
  r->Tick(engine, engine.Time());
  Frame();
  r->Tick(engine, engine.Time());
  EXPECT_EQ(clicked, (std::vector<int>{0, 2}));
  EXPECT_TRUE(r->Done());
  EXPECT_FALSE(r->Failed());
}

TEST(EventLineTest, LinesCarryTimeEventAndFieldsInOrder) {
  EXPECT_EQ(EventLinePrinter::Line(1.5, "recording",
                                   {{"state", std::string("stopped")}, {"frames", std::int64_t{30}}, {"ok", true}}),
            R"({"time":1.5,"event":"recording","state":"stopped","frames":30,"ok":true})");
  // The lone byte 0xFF cannot occur in UTF-8 and becomes the three bytes EF BF BD, the replacement
  // character; a whole time keeps its decimal and prints as 0.0.
  EXPECT_EQ(EventLinePrinter::Line(0, "visitor", {{"phone", std::string("+49\xff")}}),
            "{\"time\":0.0,\"event\":\"visitor\",\"phone\":\"+49\xEF\xBF\xBD\"}")
      << "bad UTF-8 is replaced, not thrown";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A click between frames that switches screens: the switch waits for the next frame, so the
// button whose click event is running is not freed under it (a use-after-free before).
TEST(ScreenSwitchTest, AClickBetweenFramesSwitchesScreensInTheNextFrame) {
  Engine engine;
  engine.SetScreenSize(640, 480);
  // Screens 0 and 1 are built alike, and each button leads to the other through 1 - n.
  for (int n : {0, 1}) {
    engine.RegisterScreen(n, [n](Engine& e) {
      SceneObject* canvas = e.CreateObject("Canvas");
      canvas->AddComponent<Canvas>();
      canvas->AddComponent<RectTransform>();
      Button* b = AddCaptionButton(e, canvas, "Switch", "Switch", {0.5f, 0.5f}, {200.0f, 60.0f}, {});
      b->onClick.AddListener([&e, n] { LoadScreenFromCallback(e, 1 - n); });
    });
  }
  engine.LoadScreen(0);
  // The first step brings up screen 0, so that the runner has a button to find.
  engine.Step(0.02);
  EventLinePrinter events(nullptr, {});
  std::string error;
  ScriptRunner runner(*ParseOperatorScript("{\"click\": \"Switch\"}\n", error), events, {}, "");
  // The tick happens outside Step and delivers the click at once, so the callback asks for the
  // switch between two frames.
  runner.Tick(engine, engine.Time());
  EXPECT_EQ(engine.CurrentScreen(), 0) << "not while the click runs";
  engine.Step(0.02);
  EXPECT_EQ(engine.CurrentScreen(), 1);
}

}  // namespace
}  // namespace orvane
