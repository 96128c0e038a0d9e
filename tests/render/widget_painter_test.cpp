// The widget trees drawn through the renderer: images, raw images, draw order, scroll list
// clipping, selectable tints under pointer input, toggles, the text input caret and a dialogue
// over a background, checked against known pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpuFixture.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/DialogueTemplates.h"
#include "engine/Camera.h"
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
#include "render/QuadClip.h"
#include "render/SceneMeshes.h"
#include "render/WidgetPainter.h"
#include "ui/WidgetBoxes.h"

namespace orvane::render::test {
namespace {

constexpr Color32 kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// Clips quads by hand, without a renderer, so a wrong cut shows as a number and not as a pixel. In
// the second row a quad over x 10..30 is cut at 20, half its width, so corner 1 moves to 20 and
// its u drops from 1 to 0.5. In the mirrored row corner 0 is the right-hand one at x 30, so that
// corner moves and its u rises from 0 to 0.5.
TEST(CanvasClip, CutsCornersAndUvInProportion) {
  struct Case {
    const char* name;
    Rect rect;  // as DrawImage takes it (a negative width mirrors)
    Rect clip;
    bool kept;
    float x0, x1, u0, u1;  // corner 0 and 1 after the cut, with their u
  } cases[] = {
      {"inside", {10, 0, 20, 10}, {0, 0, 100, 100}, true, 10, 30, 0, 1},
      {"right half cut", {10, 0, 20, 10}, {0, 0, 20, 100}, true, 10, 20, 0, 0.5f},
      {"mirrored, right half cut", {30, 0, -20, 10}, {0, 0, 20, 100}, true, 20, 10, 0.5f, 1},
      {"outside", {10, 0, 20, 10}, {40, 0, 10, 10}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScreenDrawList canvas;
    canvas.DrawImage(c.rect, nullptr);
    // A copy, because ClipQuad cuts the quad it is given in place.
    ScreenQuad q = canvas.Quads()[0];
    ASSERT_EQ(ClipQuad(q, c.clip), c.kept) << c.name;
    // A rejected quad has no corners worth reading, so the zeros in the "outside" row are never
    // compared.
    if (!c.kept) continue;
    EXPECT_FLOAT_EQ(q.corner[0].x, c.x0) << c.name;
    EXPECT_FLOAT_EQ(q.corner[1].x, c.x1) << c.name;
    EXPECT_FLOAT_EQ(q.uv[0].x, c.u0) << c.name;
    EXPECT_FLOAT_EQ(q.uv[1].x, c.u1) << c.name;
    EXPECT_FLOAT_EQ(q.corner[2].y, 10) << c.name;
  }
  // The vertical cut of a quad from y 0..10 at 4 keeps v 0..0.4.
  ScreenDrawList canvas;
  canvas.DrawImage({0, 0, 10, 10}, nullptr);
  ScreenQuad q = canvas.Quads()[0];
  ASSERT_TRUE(ClipQuad(q, {0, 0, 10, 4}));
  EXPECT_FLOAT_EQ(q.corner[3].y, 4);
  EXPECT_FLOAT_EQ(q.uv[3].y, 0.4f);
}

// An engine with one screen canvas; widgets are placed by their bottom-left corner.
class WidgetPainterTest : public GpuTest {
 protected:
  // Small enough to work out every pixel by hand. The tests that need more room call SetScreenSize
  // themselves.
  static constexpr int W = 64, H = 64;
  Engine engine;
  SceneObject* canvas = nullptr;

  void SetUp() override {
    GpuTest::SetUp();
    engine.SetScreenSize(W, H);
    canvas = uitest::ScreenCanvas(engine);
  }

  // Anchors and pivot all sit at the parent's bottom-left corner, so x and y add up down the tree:
  // a child at (5, 5) in a box at (2, 40) starts at pixel (7, 45).
  SceneObject* Box(const std::string& name, SceneObject* parent, float x, float y, float w, float h) {
    return uitest::PlacedBox(engine, name, parent, x, y, w, h);
  }
  // Returns the Image and not its object, so that a test can go on to set a sprite or fill;
  // GetSceneObject leads back to the object for adding children.
  Image* ColorBox(const std::string& name, SceneObject* parent, Rect r, const Color& color) {
    auto* image = Box(name, parent, r.x, r.y, r.width, r.height)->AddComponent<Image>();
    image->color = color;
    return image;
  }

  // Takes the frame size from the engine at each call, so a test that changes the screen size gets
  // a picture of the new size. The read is checked with EXPECT and not ASSERT because a gtest
  // ASSERT returns without a value, which a function returning a texture cannot do.
  Texture2D Draw() {
    R().BeginFrame(engine.ScreenWidth(), engine.ScreenHeight());
    DrawWidgets(R(), engine);
    Texture2D out;
    EXPECT_TRUE(R().ReadScreen(out));
    return out;
  }
};

TEST_F(WidgetPainterTest, ImagesFillRawImageUvAndOrder) {
  // The widgets below are given the addresses of these local textures, so the textures have to
  // live until the picture is drawn.
  Texture2D across(2, 1);  // left red, right green
  across.SetPixel(0, 0, Color::red);
  across.SetPixel(1, 0, Color::green);
  Texture2D quarters(2, 2);  // bottom red, green; top blue, white
  quarters.SetPixel(0, 0, Color::red);
  quarters.SetPixel(1, 0, Color::green);
  quarters.SetPixel(0, 1, Color::blue);
  quarters.SetPixel(1, 1, Color::white);

  // Covers x and y 2..22. The child takes 2..8 of that and "Later" 16..26, so (20, 20) lies in
  // both siblings and shows which is drawn last, while (24, 24) lies in "Later" alone.
  Image* plain = ColorBox("Plain", canvas, {2, 2, 20, 20}, Color::red);
  ColorBox("Child", plain->GetSceneObject(), {0, 0, 6, 6}, Color::green);  // over its parent
  ColorBox("Later", canvas, {16, 16, 10, 10}, Color::blue);                 // over the earlier sibling

  Image* half = ColorBox("Half", canvas, {30, 2, 32, 10}, Color::white);
  half->sprite = &across;
  // Pixel 44 tells a cut from a squeeze: were the whole sprite pressed into 30..46, its green half
  // would begin at 38 and 44 would be green.
  half->SetFillAmount(0.5f);  // x 30..46: the left half of the sprite, its red texel only

  auto* raw = Box("Raw", canvas, 30, 30, 16, 16)->AddComponent<RawImage>();
  raw->texture = &quarters;
  // White is the one texel that turns yellow under this tint. A picture flipped top to bottom
  // would pick the green texel and stay green, and one flipped left to right would pick blue and
  // come out black.
  raw->uvRect = {0.5f, 0.5f, 0.5f, 0.5f};  // the top-right texel
  raw->color = Color(1, 1, 0, 1);           // tinted yellow: white becomes yellow

  ExpectPixels("widgets_images", Draw(),
               {{12, 12, kRed, "plain image"},
                {4, 4, kGreen, "child over its parent"},
                {20, 20, kBlue, "later sibling over the earlier one"},
                {24, 24, kBlue, "later sibling beyond the earlier one"},
                {0, 0, kBlack, "outside every widget"},
                {32, 6, kRed, "filled half, start"},
                {44, 6, kRed, "filled half, end: the sprite's left texel stretched"},
                {50, 6, kBlack, "beyond the fill amount"},
                {38, 38, {255, 255, 0, 255}, "raw image: the uv rectangle's texel, tinted"}},
               0);
}

TEST_F(WidgetPainterTest, EngineFrameDrawsTheWidgetsOverTheCameras) {
  ColorBox("Box", canvas, {8, 8, 16, 16}, Color::red);
  engine.CreateObject("Camera")->AddComponent<Camera>()->backgroundColor = Color::blue;
  SceneMeshes meshes;
  // Goes through the whole engine frame instead of Draw, because the order is the point: if the
  // camera's clear came after the widgets, it would paint over the red box.
  RenderEngineFrame(R(), meshes, engine);
  Texture2D out;
  ASSERT_TRUE(R().ReadScreen(out));
  ExpectPixels("engine_frame_widgets", out, {{12, 12, kRed, "the widget"}, {40, 40, kBlue, "the camera's clear"}}, 0);
}

TEST_F(WidgetPainterTest, CanvasScaleFactorScalesTheTree) {
  // The factor applies to position and size alike: 4..12 becomes 8..24. With the size left
  // unscaled the box would end at 16 and pixel 23 would be black.
  canvas->GetComponent<orvane::Canvas>()->scaleFactor = 2.0f;
  ColorBox("Box", canvas, {4, 4, 8, 8}, Color::red);  // pixels 8..24
  ExpectPixels("widgets_scale", Draw(),
               {{9, 9, kRed, "scaled start"}, {23, 23, kRed, "scaled end"}, {26, 10, kBlack, "beyond the scaled end"}},
               0);
}

TEST_F(WidgetPainterTest, ScrollListContentIsClippedToTheList) {
  Texture2D upward(1, 2);  // bottom row red, top row green
  upward.SetPixel(0, 0, Color::red);
  upward.SetPixel(0, 1, Color::green);

  SceneObject* listObject = Box("List", canvas, 0, 0, 48, 32);
  auto* list = listObject->AddComponent<ScrollList>();
  // As wide as the screen, 64, while the list is 48 wide. Pixel 52 is therefore inside the content
  // but outside the list, which shows that the list's rectangle does the clipping.
  SceneObject* content = Box("Content", listObject, 0, 0, W, 32);
  list->content = content->GetComponent<RectTransform>();
  // Rows 24..40: the upper half lies above the list, where the texture's green row would show.
  Image* item = ColorBox("Item", content, {8, 24, 16, 16}, Color::white);
  // The item's red half fills rows 24..32 and its green half 32..40, so the cut at 32 falls
  // exactly between them. If the texture were squeezed into the visible part instead of cut, green
  // would begin at row 28 and row 31 would fail.
  item->sprite = &upward;
  ColorBox("Wide", content, {40, 8, 20, 8}, Color::blue);  // runs past the list's right edge at 48

  Texture2D picture = Draw();
  ExpectPixels("widgets_scroll_clip", picture,
               {{16, 25, kRed, "visible part: the texture's lower half"},
                {16, 31, kRed, "visible part, top row: still the lower half"},
                {16, 33, kBlack, "above the list: clipped"},
                {16, 39, kBlack, "above the list: clipped"},
                {44, 12, kBlue, "inside the list"},
                {52, 12, kBlack, "right of the list: clipped"}},
               0);
}

TEST_F(WidgetPainterTest, SelectableTintFollowsPointerAndInteractable) {
  Image* image = ColorBox("Button", canvas, {8, 8, 32, 32}, Color::white);  // x 8..40
  auto* button = image->GetSceneObject()->AddComponent<Button>();
  button->colors.highlighted = Color(0.85f, 0.85f, 0.85f, 1.0f);  // told apart from selected
  UiInput input(engine);
  // The first point lies inside the button's 8..40 square and the second outside it.
  const Vector2 on{20, 20}, off{60, 60};
  // The button's image is white, so its tint appears unchanged as a grey. Adding 0.5 rounds to the
  // nearest byte: 0.85 gives 216.75, then 217.25, stored as 217. Callers pass the red channel
  // alone, which relies on the tints being grey.
  auto shade = [](float f) {
    const auto v = static_cast<std::uint8_t>(f * 255.0f + 0.5f);
    return Color32{v, v, v, 255};
  };
  const Color32 pressed = shade(button->colors.pressed.r), over = shade(button->colors.highlighted.r);

  ExpectPixels("button_normal", Draw(), {{20, 20, kWhite, "normal"}});
  // Held down across the next picture; the release comes after the copy has been drawn and
  // destroyed.
  input.PointerDown(on);
  // A copy made while it is pressed starts in the normal state.
  SceneObject* copy = engine.Instantiate(*image->GetSceneObject(), canvas);
  // Starts at x 44, clear of the original's edge at 40. It runs off the 64-pixel screen, but (50,
  // 20) is still on it.
  copy->GetComponent<RectTransform>()->anchoredPosition = {44, 8};
  ExpectPixels("button_pressed", Draw(), {{20, 20, pressed, "pressed"}, {50, 20, kWhite, "its copy"}});
  engine.Destroy(copy);
  input.PointerUp(on);
  ExpectPixels("button_released", Draw(), {{20, 20, shade(button->colors.selected.r), "released: selected, no longer under a touch"}});
  // The button is still selected here, so this also shows that hovering takes precedence over
  // selection.
  input.PointerMove(on);
  ExpectPixels("button_hovered", Draw(), {{20, 20, over, "the pointer over it again"}});
  input.PointerMove(off);
  ExpectPixels("button_left", Draw(), {{20, 20, shade(button->colors.selected.r), "pointer away, still selected"}});
  // The button is still the selected one, and the disabled tint has to win over that.
  button->interactable = false;
  // Over black, a tint of 0.8 at alpha 0.5 would show as 0.4, which is byte 102.
  const Color& d = button->colors.disabled;
  // The disabled tint's alpha blends the white over black.
  ExpectPixels("button_disabled", Draw(), {{20, 20, shade(d.r * d.a), "disabled"}});
}

TEST_F(WidgetPainterTest, ToggleCheckMarkAndTextInputCaret) {
  Image* back = ColorBox("Toggle", canvas, {2, 40, 20, 20}, Color::white);
  auto* toggle = back->GetSceneObject()->AddComponent<Toggle>();
  // Covers x 7..17 and y 45..55 on the screen, around the sampled point (12, 50).
  toggle->checkmark = ColorBox("Check", back->GetSceneObject(), {5, 5, 10, 10}, Color::green);
  // Without a check mark graphic an "on" toggle gets a plain inset mark.
  auto* plain = ColorBox("Plain", canvas, {40, 40, 20, 20}, Color::white)->GetSceneObject()->AddComponent<Toggle>();

  Image* field = ColorBox("Input", canvas, {2, 2, 60, 24}, Color::white);
  auto* input = field->GetSceneObject()->AddComponent<TextInput>();
  input->colors.highlighted = input->colors.selected = Color::white;  // the field stays white when focused
  // On the screen the label covers x 6..58 and y 4..24. The caret of an empty left-aligned text is
  // therefore expected at x 6, and row 3 lies in the field but below the label.
  auto* label = Box("Text", field->GetSceneObject(), 4, 2, 52, 20)->AddComponent<TextLabel>();
  label->alignment = TextAlignment::MiddleLeft;
  label->fontSize = 16;
  // The caret is expected in this colour too, which sets it apart from the white field.
  label->color = Color::blue;
  input->textComponent = label;

  ExpectPixels("toggle_off", Draw(),
               {{12, 50, kWhite, "off: no check mark"},
                {50, 50, kWhite, "off: no plain mark"},
                {7, 12, kWhite, "unfocused: no caret"}});
  // This toggle is switched by code and the other by a click, so both ways of turning one on end
  // up in the same picture.
  plain->SetIsOn(true);

  UiInput ui(engine);
  // The point lies on the check mark's box, a child of the toggle, and the click still has to
  // reach the toggle.
  ui.PointerDown({12, 50});
  ui.PointerUp({12, 50});
  ASSERT_TRUE(toggle->IsOn());
  // Lands on the label inside the field; the focus must go to the text input that owns it, not to
  // the label.
  ui.PointerDown({30, 12});
  ui.PointerUp({30, 12});
  ASSERT_EQ(ui.Focused(), input);
  ExpectPixels("toggle_on_caret", Draw(),
               {{12, 50, kGreen, "on: the check mark"},
                {50, 50, {38, 38, 38, 255}, "on: the plain mark"},
                {41, 41, kWhite, "the plain mark is inset"},
                {6, 12, kBlue, "focused, empty: the caret at the label's left edge"},
                {6, 3, kWhite, "the caret is one line high"}});

  ui.Type("   ");  // spaces: no glyph lies where the caret was
  ExpectPixels("caret_moved", Draw(), {{6, 12, kWhite, "the caret moved on past the typed text"}});
}

// The caret against the glyphs of the canvas the painter fills: it lies between the glyphs
// before and after it, past trailing spaces, at the line's start, and behind a password's mask.
TEST_F(WidgetPainterTest, CaretLiesBetweenTheGlyphsAroundIt) {
  // The 64-pixel screen of the fixture is too small for fields 380 wide.
  engine.SetScreenSize(400, 100);
  // Spaces produce no glyph, so glyphsBefore is not simply the text length less the Left presses.
  // "Hi there" with three presses leaves "Hi th" before the caret: five characters but four
  // glyphs.
  struct Case {
    const char* name;
    std::string text;
    TextAlignment alignment;
    bool password;
    int lefts;         // Left presses after typing
    int glyphsBefore;  // glyphs left of the caret
  } cases[] = {
      {"end", "Hello", TextAlignment::MiddleLeft, false, 0, 5},
      {"inside", "Hello", TextAlignment::MiddleLeft, false, 2, 3},
      {"start", "Hello", TextAlignment::MiddleLeft, false, 5, 0},
      {"centred", "Hi there", TextAlignment::MiddleCenter, false, 3, 4},
      {"right", "Hi there", TextAlignment::MiddleRight, false, 1, 6},
      {"trailing spaces", "ab   ", TextAlignment::MiddleLeft, false, 0, 2},
      {"password", "secret", TextAlignment::MiddleLeft, true, 2, 4},
  };
  for (const Case& c : cases) {
    SceneObject* field = Box(c.name, canvas, 10, 10, 380, 60);
    field->AddComponent<Image>();
    auto* input = field->AddComponent<TextInput>();
    auto* label = Box("Text", field, 10, 10, 360, 40)->AddComponent<TextLabel>();
    label->alignment = c.alignment;
    label->fontSize = 24;
    input->textComponent = label;
    if (c.password) input->contentType = ContentType::Password;
    // A new one for each case, so that no focus carries over from the field before.
    UiInput ui(engine);
    // The field is still empty at this click, so where it lands cannot affect the caret's place in
    // the text; typing and the Left presses decide that.
    ui.PointerDown({200, 40});
    ui.PointerUp({200, 40});
    ui.Type(c.text);
    for (int i = 0; i < c.lefts; ++i) ui.Press(EditKey::Left);

    // Paints into a list instead of a frame, so that the positions of caret and glyphs can be read
    // as numbers.
    ScreenDrawList drawn;
    WidgetPainter painter(R().Text());
    painter.Paint(engine, drawn);
    std::vector<Rect> glyphs;
    // Stays negative when no caret quad turns up, which the ASSERT below reports.
    float caret = -1;
    for (const ScreenQuad& q : drawn.Quads()) {
      const float w = q.corner[1].x - q.corner[0].x;
      if (q.mode == QuadMode::Glyph) glyphs.push_back({q.corner[0].x, q.corner[0].y, w, q.corner[2].y - q.corner[0].y});
      // Recognises the caret by its width of 2. The field's own image is 380 wide and cannot be
      // taken for it.
      if (q.mode == QuadMode::Color && w == 2.0f) caret = q.corner[0].x;
    }
    ASSERT_GE(caret, 0) << c.name << ": no caret";
    ASSERT_FALSE(glyphs.empty()) << c.name << ": no glyphs (is the built-in font there?)";
    // The index stands for the place in the text, which relies on the glyph quads coming in
    // reading order. Centres are compared, since a glyph's box may reach slightly past the caret.
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
      if (i < c.glyphsBefore) EXPECT_LT(glyphs[i].Center().x, caret) << c.name << ": glyph " << i;
      else EXPECT_GT(glyphs[i].Center().x, caret) << c.name << ": glyph " << i;
    }
    // Being on the right side is not enough: the caret must also be near its glyph. After Left
    // presses it may lie up to 4 past the glyph's right edge; at the end of the text the limit is
    // 30, which leaves room for trailing spaces.
    if (c.glyphsBefore > 0) EXPECT_LE(caret, glyphs[c.glyphsBefore - 1].XMax() + (c.lefts ? 4 : 30)) << c.name;
    if (c.glyphsBefore == 0) EXPECT_GE(caret, glyphs[0].x - 3) << c.name;
    // The conversion to std::string makes this compare the characters; two char pointers would
    // compare addresses. Together with the limit above, the caret must lie between 12 and 30 past
    // the "b".
    if (c.name == std::string("trailing spaces")) EXPECT_GT(caret, glyphs.back().XMax() + 12) << c.name;
    // The next field takes the same place, so this one has to go first, or its glyphs and caret
    // would mix with the next case's.
    engine.Destroy(field);
    engine.Step(0.01);
  }
}

TEST_F(WidgetPainterTest, DialogueOverBackground) {
  engine.SetScreenSize(800, 600);
  Texture2D grey(4, 4);
  grey.Fill(Color(0.5f, 0.5f, 0.5f, 1.0f));
  // Created before the dialogue, so as the earlier sibling under the canvas it is drawn beneath
  // it.
  SceneObject* background = engine.CreateObject("Background", canvas);
  background->AddComponent<RectTransform>()->StretchToParent();
  background->AddComponent<RawImage>()->texture = &grey;

  SceneObject* managerObject = engine.CreateObject("Dialogues");
  // Kept inactive while the templates are built, so that the manager becomes active with all of
  // them in place.
  managerObject->SetActive(false);
  auto* manager = managerObject->AddComponent<DialogueManager>();
  BuildDialogueTemplates(engine, *canvas, *manager);
  managerObject->SetActive(true);
  const DialogueHandle handle = manager->CreateMessageDialogue("Hello", nullptr);
  ASSERT_TRUE(handle.IsOpen());

  const Rect panel = engine.Find("Canvas/MessageDialogue/Panel")->GetComponent<RectTransform>()->ScreenRect();
  const Rect ok = engine.Find("Canvas/MessageDialogue/Panel/OkButton")->GetComponent<RectTransform>()->ScreenRect();
  const Texture2D picture = Draw();
  // The shade halves the grey; the panel and its button are opaque.
  const auto at = [](Vector2 p) { return std::pair<int, int>(static_cast<int>(p.x), static_cast<int>(p.y)); };
  // Rows count from the bottom, so YMax is the panel's upper edge. Sampling a few pixels in from a
  // corner keeps clear of the edges and of text in the middle.
  const auto [px, py] = at({panel.x + 4, panel.YMax() - 4});
  const auto [bx, by] = at({ok.x + 3, ok.y + 3});
  ExpectPixels("dialogue_over_background", picture,
               {{2, 2, {64, 64, 64, 255}, "background under the shade"},
                {px, py, {242, 242, 242, 255}, "the panel's top-left corner"},
                {bx, by, {51, 115, 204, 255}, "the OK button"}});
}

}  // namespace
}  // namespace orvane::render::test
