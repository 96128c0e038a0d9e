#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "engine/ui/UiInput.h"
#include "engine/ui/VerticalLayout.h"
#include "ui/WidgetBoxes.h"

namespace orvane {
namespace {

void ExpectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3f);
  EXPECT_NEAR(r.y, y, 1e-3f);
  EXPECT_NEAR(r.width, w, 1e-3f);
  EXPECT_NEAR(r.height, h, 1e-3f);
}

struct Widgets : ::testing::Test {
  Engine engine;
  SceneObject* canvas = nullptr;

  void SetUp() override {
    engine.SetScreenSize(800, 600);
    canvas = uitest::ScreenCanvas(engine);
  }

  // An image of size w x h whose bottom-left corner is at (x, y) in its parent.
  SceneObject* Box(const std::string& name, SceneObject* parent, float x, float y, float w, float h) {
    SceneObject* o = uitest::PlacedBox(engine, name, parent, x, y, w, h);
    o->AddComponent<Image>();
    return o;
  }
};

TEST(RectLayout, AnchorsPivotSizeAndOffset) {
  const Rect parent(10, 20, 200, 100);
  struct Case {
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, position;
    Rect expected;
  } cases[] = {
      // Point anchor at the centre, centred pivot.
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {40, 20}, {0, 0}, Rect(90, 60, 40, 20)},
      // Pivot at the top-right corner, moved left by 5.
      {{1, 1}, {1, 1}, {1, 1}, {40, 20}, {-5, 0}, Rect(165, 100, 40, 20)},
      // Stretched with a 10 pixel inset on every side.
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -20}, {0, 0}, Rect(20, 30, 180, 80)},
      // Stretched across, pinned to the bottom with a fixed height.
      {{0, 0}, {1, 0}, {0.5f, 0}, {0, 30}, {0, 4}, Rect(10, 24, 200, 30)},
  };
  for (const Case& c : cases) {
    const Rect r = RectTransform::LayoutInParent(parent, c.anchorMin, c.anchorMax, c.pivot, c.sizeDelta, c.position);
    ExpectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
  }
}

TEST_F(Widgets, NestedRectanglesCanvasScaleAndLocalScale) {
  canvas->GetComponent<Canvas>()->scaleFactor = 2.0f;  // 400 x 300 canvas units on 800 x 600 pixels
  SceneObject* panel = engine.CreateObject("Panel", canvas);
  auto* panelRect = panel->AddComponent<RectTransform>();
  panelRect->StretchToParent();
  panelRect->sizeDelta = {-100, -100};  // 300 x 200 centred
  ExpectRect(panelRect->ScreenRect(), 100, 100, 600, 400);

  SceneObject* child = Box("Child", panel, 10, 10, 50, 20);
  auto* childRect = child->GetComponent<RectTransform>();
  // Panel-local origin is its centre; its rect starts at (-150, -100) in canvas units.
  ExpectRect(childRect->LocalRect(), 0, 0, 50, 20);
  ExpectRect(childRect->ScreenRect(), 100 + 20, 100 + 20, 100, 40);

  // Scaling the panel about its centre scales the child's distance from it too.
  panelRect->SetLocalScale({0.5f, 0.5f});
  ExpectRect(panelRect->ScreenRect(), 250, 200, 300, 200);
  ExpectRect(childRect->ScreenRect(), 250 + 10, 200 + 10, 50, 20);

  EXPECT_EQ(engine.Find("Canvas/Panel/Child"), child);
}

TEST_F(Widgets, SetSizeAccountsForStretchedAnchors) {
  SceneObject* bar = Box("Bar", canvas, 0, 0, 0, 0);
  auto* rect = bar->GetComponent<RectTransform>();
  rect->anchorMax = {0.5f, 0.0f};
  rect->SetSize({300, 40});
  ExpectRect(rect->ScreenRect(), 0, 0, 300, 40);
}

TEST(ImageFill, ClampedAndNanIsZero) {
  Image image;
  for (auto [in, out] : std::vector<std::pair<float, float>>{{0.25f, 0.25f}, {-1.0f, 0.0f}, {3.0f, 1.0f}, {NAN, 0.0f}}) {
    image.SetFillAmount(in);
    EXPECT_EQ(image.FillAmount(), out) << in;
  }
}

TEST_F(Widgets, ClickGoesToFrontmostAndNeedsPressAndReleaseOnIt) {
  SceneObject* back = Box("Back", canvas, 0, 0, 200, 200);
  SceneObject* front = Box("Front", canvas, 100, 100, 200, 200);
  int backClicks = 0, frontClicks = 0;
  back->AddComponent<Button>()->onClick.AddListener([&] { ++backClicks; });
  front->AddComponent<Button>()->onClick.AddListener([&] { ++frontClicks; });
  UiInput& input = engine.Input();  // the engine's own pointer

  auto click = [&](Vector2 down, Vector2 up) {
    input.PointerDown(down);
    EXPECT_TRUE(input.PointerHeld());
    input.PointerMove(up);
    input.PointerUp(up);
    EXPECT_FALSE(input.PointerHeld());
    EXPECT_EQ(input.PointerPosition(), up);
  };
  click({150, 150}, {150, 150});  // overlap: the later sibling is in front
  EXPECT_EQ(frontClicks, 1);
  EXPECT_EQ(backClicks, 0);
  click({50, 50}, {50, 50});
  EXPECT_EQ(backClicks, 1);
  click({50, 50}, {250, 250});  // released over another widget: no click
  EXPECT_EQ(backClicks, 1);
  EXPECT_EQ(frontClicks, 1);
  click({500, 500}, {500, 500});  // nothing there

  // A plain image in front blocks; a disabled button or one not interactable takes nothing.
  SceneObject* cover = Box("Cover", canvas, 0, 0, 60, 60);
  click({30, 30}, {30, 30});
  EXPECT_EQ(backClicks, 1);
  cover->GetComponent<Image>()->raycastTarget = false;
  click({30, 30}, {30, 30});
  EXPECT_EQ(backClicks, 2);
  back->GetComponent<Button>()->interactable = false;
  click({30, 30}, {30, 30});
  EXPECT_EQ(backClicks, 2);
  back->GetComponent<Button>()->interactable = true;
  front->SetActive(false);
  click({150, 150}, {150, 150});
  EXPECT_EQ(backClicks, 3);
}

TEST_F(Widgets, CanvasSortingOrderAndChildrenInFront) {
  SceneObject* low = Box("Low", canvas, 0, 0, 100, 100);
  SceneObject* top = engine.CreateObject("Top");
  top->AddComponent<Canvas>()->sortingOrder = 5;
  top->AddComponent<RectTransform>();
  SceneObject* high = Box("High", top, 0, 0, 100, 100);
  SceneObject* label = Box("Label", low, 0, 0, 10, 10);
  label->AddComponent<TextLabel>()->SetText("x");

  const auto widgets = CollectWidgets(engine);
  std::vector<SceneObject*> order;
  for (const auto& w : widgets) order.push_back(w.object);
  EXPECT_EQ(order, (std::vector<SceneObject*>{low, label, high}));
  EXPECT_NE(widgets[1].label, nullptr);

  auto* lowButton = low->AddComponent<Button>();
  auto* highButton = high->AddComponent<Button>();
  UiInput input(engine);
  EXPECT_EQ(input.HandlerAt({50, 50}), highButton);
  top->GetComponent<Canvas>()->sortingOrder = -1;
  // The label's graphic lies over the low button and hands the press to its parent's button.
  EXPECT_EQ(input.HandlerAt({5, 5}), lowButton);
  // A canvas behind the cameras lies behind every other one, whatever its sorting order.
  top->GetComponent<Canvas>()->sortingOrder = 5;
  top->GetComponent<Canvas>()->layer = CanvasLayer::BehindCameras;
  EXPECT_EQ(input.HandlerAt({50, 50}), lowButton);
  EXPECT_EQ(CollectWidgets(engine, CanvasLayer::BehindCameras).size(), 1u);
  EXPECT_EQ(CollectWidgets(engine).front().object, high);
}

TEST_F(Widgets, DestroyedWidgetIsNotCalledAfterPress) {
  SceneObject* b = Box("B", canvas, 0, 0, 100, 100);
  int clicks = 0;
  b->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
  UiInput input(engine);
  input.PointerDown({10, 10});
  engine.Destroy(b);
  engine.Step(0.02);  // freed
  input.PointerMove({20, 20});
  input.PointerUp({10, 10});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(input.Selected(), nullptr);
}

TEST_F(Widgets, ToggleSliderAndSelectEvents) {
  SceneObject* t = Box("Toggle", canvas, 0, 0, 50, 50);
  auto* toggle = t->AddComponent<Toggle>();
  std::vector<bool> values;
  toggle->onValueChanged.AddListener([&](bool v) { values.push_back(v); });

  SceneObject* s = Box("Slider", canvas, 100, 0, 200, 20);
  auto* slider = s->AddComponent<Slider>();
  slider->minValue = 0;
  slider->maxValue = 10;
  slider->wholeNumbers = true;
  SceneObject* fill = Box("Fill", s, 0, 0, 0, 0);
  slider->fillRect = fill->GetComponent<RectTransform>();
  fill->GetComponent<RectTransform>()->StretchToParent();
  SceneObject* handle = Box("Handle", s, 0, 0, 10, 20);
  handle->GetComponent<RectTransform>()->pivot = {0.5f, 0.0f};
  handle->GetComponent<Image>()->raycastTarget = false;
  slider->handleRect = handle->GetComponent<RectTransform>();
  std::string selects;
  toggle->onSelect.AddListener([&] { selects += "t+"; });
  toggle->onDeselect.AddListener([&] { selects += "t-"; });
  slider->onSelect.AddListener([&] { selects += "s+"; });

  UiInput input(engine);
  input.PointerDown({10, 10});
  input.PointerUp({10, 10});
  input.PointerDown({10, 10});
  input.PointerUp({10, 10});
  EXPECT_EQ(values, (std::vector<bool>{true, false}));

  input.PointerDown({100 + 62, 10});  // 0.31 of the way: 3.1 rounds to 3
  EXPECT_EQ(slider->Value(), 3.0f);
  input.PointerMove({1000, 10});  // dragged past the end
  EXPECT_EQ(slider->Value(), 10.0f);
  input.PointerUp({1000, 10});
  ExpectRect(fill->GetComponent<RectTransform>()->ScreenRect(), 100, 0, 200, 20);
  ExpectRect(handle->GetComponent<RectTransform>()->ScreenRect(), 295, 0, 10, 20);  // centred on the end
  slider->SetValue(NAN);
  EXPECT_EQ(slider->Value(), 0.0f);
  ExpectRect(fill->GetComponent<RectTransform>()->ScreenRect(), 100, 0, 0, 20);
  ExpectRect(handle->GetComponent<RectTransform>()->ScreenRect(), 95, 0, 10, 20);
  EXPECT_EQ(selects, "t+t-s+");
}

TEST_F(Widgets, KeyboardGoesToFocusedTextInput) {
  SceneObject* field = Box("Field", canvas, 0, 0, 200, 30);
  auto* input = field->AddComponent<TextInput>();
  SceneObject* labelObject = Box("Text", field, 0, 0, 200, 30);
  auto* label = labelObject->AddComponent<TextLabel>();
  labelObject->GetComponent<Image>()->raycastTarget = false;
  input->textComponent = label;
  std::vector<std::string> ended;
  input->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });
  SceneObject* other = Box("Other", canvas, 300, 0, 50, 50);
  other->AddComponent<Button>();

  UiInput ui(engine);
  ui.Type("lost");  // no focus yet
  ui.PointerDown({10, 10});
  ui.PointerUp({10, 10});
  ASSERT_EQ(ui.Focused(), input);
  ui.Type("h\xC3\xA9llo");  // "héllo"
  ui.Press(EditKey::Left);
  ui.Press(EditKey::Left);
  ui.Press(EditKey::Left);
  ui.Press(EditKey::Backspace);  // removes the two-byte é whole
  EXPECT_EQ(input->Text(), "hllo");
  EXPECT_EQ(input->Caret(), 1u);
  ui.Type("a\n\x01\xFF" "b");  // control characters and invalid bytes dropped
  EXPECT_EQ(input->Text(), "habllo");
  ui.Press(EditKey::End);
  ui.Press(EditKey::Delete);  // nothing after the caret
  ui.Press(EditKey::Enter);
  EXPECT_EQ(label->GetText(), "habllo");

  input->readOnly = true;
  ui.Type("x");
  ui.Press(EditKey::Backspace);
  ui.Press(EditKey::Home);
  EXPECT_EQ(input->Text(), "habllo");
  EXPECT_EQ(input->Caret(), 0u);

  ui.PointerDown({310, 10});  // focus moves away: the edit ends
  ui.PointerUp({310, 10});
  EXPECT_EQ(ui.Focused(), nullptr);
  ui.Type("y");
  EXPECT_EQ(ended, (std::vector<std::string>{"habllo", "habllo"}));

  input->readOnly = false;
  input->SetText("");
  input->characterLimit = 3;
  input->Type("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(input->Text(), "\xC3\xA9\xC3\xA9\xC3\xA9");
  input->SetCaret(1);  // inside a character: moved back to its start
  EXPECT_EQ(input->Caret(), 0u);
}

TEST_F(Widgets, ScrollListBoundsAndTemplatesIntoContent) {
  SceneObject* list = Box("List", canvas, 0, 0, 100, 200);
  auto* scroll = list->AddComponent<ScrollList>();
  SceneObject* content = engine.CreateObject("Content", list);
  auto* contentRect = content->AddComponent<RectTransform>();
  contentRect->anchorMin = {0, 1};
  contentRect->anchorMax = {1, 1};
  contentRect->pivot = {0.5f, 1};
  contentRect->sizeDelta = {0, 500};
  scroll->content = contentRect;

  SceneObject* itemTemplate = Box("Item", nullptr, 0, 0, 100, 50);
  itemTemplate->SetActive(false);
  int clicks = 0;
  itemTemplate->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
  SceneObject* item = scroll->AddItem(*itemTemplate);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->ActiveSelf());
  EXPECT_EQ(engine.Find("Canvas/List/Content/Item"), item);
  EXPECT_EQ(item->GetComponent<RectTransform>()->sizeDelta, (Vector2{100, 50}));

  UiInput input(engine);
  input.PointerDown({50, 150});  // the list's own image, above the item
  input.PointerMove({50, 250});
  EXPECT_EQ(scroll->Offset(), 100.0f);
  input.PointerMove({50, 1000});
  EXPECT_EQ(scroll->Offset(), 300.0f);  // 500 - 200
  input.PointerMove({50, -1000});
  EXPECT_EQ(scroll->Offset(), 0.0f);
  input.PointerUp({50, 0});

  // The copied button (content bottom-left at y = 200 - 500) is reached after scrolling.
  scroll->SetOffset(300);
  input.PointerDown({10, 10});
  input.PointerUp({10, 10});
  EXPECT_EQ(clicks, 1);

  // A drag that starts on the item scrolls the list instead of clicking the item.
  input.PointerDown({10, 10});
  input.PointerMove({10, 5});  // within the threshold: still the item's
  EXPECT_EQ(scroll->Offset(), 300.0f);
  input.PointerMove({10, -40});
  input.PointerUp({10, -40});
  EXPECT_EQ(scroll->Offset(), 250.0f);
  EXPECT_EQ(clicks, 1);

  // A copy of a whole list points at its own content.
  SceneObject* copy = engine.Instantiate(*list, canvas);
  auto* copied = copy->GetComponent<ScrollList>();
  EXPECT_EQ(copied->content, copy->Find("Content")->GetComponent<RectTransform>());
}

}  // namespace
// Active children stack from the top, stretched to the width less the padding, each keeping its
// height (scaled ones take their scaled height); the panel fits its content.
TEST_F(Widgets, VerticalLayoutStacksActiveChildrenAndFitsThePanel) {
  SceneObject* panel = Box("Panel", canvas, 100, 100, 300, 400);
  auto* layout = panel->AddComponent<VerticalLayout>();
  layout->padding = {10, 20, 5, 7};
  layout->spacing = 4;
  SceneObject* a = Box("A", panel, 0, 0, 50, 80);
  Box("Hidden", panel, 0, 0, 50, 1000)->SetActive(false);
  SceneObject* b = Box("B", panel, 0, 0, 50, 40);
  b->GetComponent<RectTransform>()->SetLocalScale({1, 0.5f});
  SceneObject* c = Box("C", panel, 0, 0, 50, 60);
  layout->Arrange();

  // 5 + 80 + 4 + 20 + 4 + 60 + 7 = 180 high, its bottom-left kept where its pivot holds it.
  const Rect p = panel->GetComponent<RectTransform>()->ScreenRect();
  EXPECT_NEAR(p.height, 180, 1e-3f);
  const float top = p.y + p.height;
  ExpectRect(a->GetComponent<RectTransform>()->ScreenRect(), p.x + 10, top - 5 - 80, 270, 80);
  ExpectRect(b->GetComponent<RectTransform>()->ScreenRect(), p.x + 10, top - 89 - 20, 270, 20);
  ExpectRect(c->GetComponent<RectTransform>()->ScreenRect(), p.x + 10, top - 113 - 60, 270, 60);

  // Arranged again every frame: a new child goes last, the panel grows from its bottom pivot.
  SceneObject* d = Box("D", panel, 0, 0, 50, 10);
  engine.Step(0.1);
  EXPECT_NEAR(panel->GetComponent<RectTransform>()->ScreenRect().height, 194, 1e-3f);
  EXPECT_NEAR(d->GetComponent<RectTransform>()->ScreenRect().y, p.y + 7, 1e-3f);
}

}  // namespace orvane
