// orvane ui-preview SCREEN --out FILE.png [--size WxH]:
// builds one of a few widget test screens and draws it headless, so that the look of the
// widgets and dialogues can be checked by eye. The screens are laid out for 1280 x 720; the
// canvas scale factor fits that layout into the asked size.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "ImageOutput.h"
#include "FrameSize.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/DialogueTemplates.h"
#include "app/ui/MessageDialogue.h"
#include "app/ui/ProgressDialogue.h"
#include "app/ui/YesNoDialogue.h"
#include "components/ModelSelector.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/VerticalLayout.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "engine/ui/UiInput.h"
#include "render/AppHost.h"
#include "render/ImageFiles.h"

namespace orvane::cli {
namespace {

// The largest width or height that --size accepts. RunPreview passes it to the size parser and
// names it in the usage error, so both follow a change here.
constexpr int kMaxSide = 8192;
constexpr float kLayoutWidth = 1280.0f, kLayoutHeight = 720.0f;

// What a screen builder works with; textures live as long as the screen is drawn.
struct PreviewScene {
  // Must stay declared before the two inputs: members are initialised in declaration order, and
  // both of their initialisers use the engine.
  Engine& engine;
  SceneObject* canvas = nullptr;
  // Held by pointer so that a texture stays at its address when the vector grows; the images on
  // the canvas keep the raw pointers that Keep returned.
  std::vector<std::unique_ptr<Texture2D>> textures;
  // The engine's pointer gives the keyboard focus; a second one shows a widget as pressed
  // while another has the keyboard.
  UiInput& focusInput = engine.Input();
  UiInput pressInput{engine};

  // Takes the texture over and returns a borrowed pointer, valid until the scene is destroyed.
  // RunPreview keeps the scene alive until the frame is drawn.
  Texture2D* Keep(Texture2D texture) {
    textures.push_back(std::make_unique<Texture2D>(std::move(texture)));
    return textures.back().get();
  }
};

// A widget below `parent`: anchored at `anchor` (pivot there too), `size`, moved by `position`.
SceneObject* Widget(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                    Vector2 position = {}) {
  SceneObject* o = engine.CreateObject(name, parent);
  auto* rect = o->AddComponent<RectTransform>();
  // With both anchors at one point, sizeDelta is the widget's full size. Y grows upwards, so a
  // widget anchored at the top left {0, 1} is moved into its parent by a positive x and a negative
  // y.
  rect->anchorMin = rect->anchorMax = rect->pivot = anchor;
  rect->sizeDelta = size;
  rect->anchoredPosition = position;
  return o;
}

Image* Fill(SceneObject* o, const Color& color) {
  auto* image = o->AddComponent<Image>();
  image->color = color;
  return image;
}

TextLabel* Label(Engine& engine, SceneObject* parent, const std::string& text, float fontSize, const Color& color,
                 TextAlignment alignment = TextAlignment::MiddleCenter) {
  // The text sits on a child of its own that covers the parent, so the parent can carry an image
  // as well. BuildSelectors finds this child by its name "Text", so renaming it here would leave
  // the menu items without their names.
  SceneObject* o = engine.CreateObject("Text", parent);
  o->AddComponent<RectTransform>()->StretchToParent();
  auto* label = o->AddComponent<TextLabel>();
  label->text = text;
  label->fontSize = fontSize;
  label->color = color;
  label->alignment = alignment;
  return label;
}

// Blends linearly from a at t = 0 to b at t = 1. The result is opaque whatever the alpha of the
// inputs, and t is not clamped, so callers keep it between 0 and 1.
Color Mix(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}

// A soft vertical gradient with a lighter band, standing in for the camera picture.
Texture2D BackgroundPicture() {
  constexpr int W = 64, H = 64;
  Texture2D t(W, H);
  const Color bottom(0.16f, 0.2f, 0.27f, 1.0f), top(0.5f, 0.58f, 0.66f, 1.0f), band(0.75f, 0.7f, 0.6f, 1.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Dividing by the side less one makes the first and last pixels land exactly on 0 and 1, so
      // the gradient reaches both of its end colours.
      const float fy = static_cast<float>(y) / (H - 1), fx = static_cast<float>(x) / (W - 1);
      // The band leans: its centre is at fx = 0.35 in the bottom row and 0.65 in the top row. Its
      // strength is 0.35 at the centre and falls to 0 at a distance of 0.25. In the middle, where
      // fy = 0.5, fx = 0.6 gives (1 - 0.4) * 0.35 = 0.21.
      const float glow = std::max(0.0f, 1.0f - std::abs(fx - 0.5f - 0.3f * (fy - 0.5f)) * 4.0f) * 0.35f;
      t.SetPixel(x, y, Mix(Mix(bottom, top, fy), band, glow));
    }
  // The picture is just 64 pixels wide and gets stretched over the canvas, so it needs smoothing
  // to look like a gradient and not like blocks.
  t.filterMode = FilterMode::Bilinear;
  return t;
}

// Call this before adding other widgets to the canvas, since later ones are drawn over earlier
// ones.
void AddBackground(PreviewScene& s) {
  SceneObject* o = s.engine.CreateObject("Background", s.canvas);
  o->AddComponent<RectTransform>()->StretchToParent();
  o->AddComponent<RawImage>()->texture = s.Keep(BackgroundPicture());
}

// The background and a dialogue manager on the plain templates.
DialogueManager* DialogueScreen(PreviewScene& s) {
  AddBackground(s);
  SceneObject* managerObject = s.engine.CreateObject("Dialogues");
  // The manager stays inactive while the templates are built and handed to it, so it first becomes
  // active with them in place.
  managerObject->SetActive(false);
  auto* manager = managerObject->AddComponent<DialogueManager>();
  BuildDialogueTemplates(s.engine, *s.canvas, *manager);
  managerObject->SetActive(true);
  return manager;
}

// The object must have a RectTransform, as the result is not checked. The point is in screen
// coordinates, after the canvas scale, which is what the pointer calls take, and not in layout
// units.
Vector2 CentreOf(const SceneObject* o) { return o->GetComponent<RectTransform>()->ScreenRect().Center(); }

// Clicks the text input at `path` below the dialogue and types into it; it keeps the focus.
void TypeInto(PreviewScene& s, const DialogueHandle& dialogue, const std::string& path, const std::string& text) {
  // A dialogue that is gone or a path that does not match ends the call without an error: the
  // picture then simply shows the field empty. Look here first when a template's field has been
  // renamed.
  SceneObject* field = dialogue.Get() ? dialogue.Get()->GetSceneObject()->Find(path) : nullptr;
  if (!field) return;
  // A press and a release at the same point make the click that gives the field the keyboard
  // focus; without it the text typed next would not go to this field.
  s.focusInput.PointerDown(CentreOf(field));
  s.focusInput.PointerUp(CentreOf(field));
  s.focusInput.Type(text);
}

// A message, a question and a progress dialogue at 0.5, created in that order (newest on
// top) and moved apart diagonally so that each one shows.
void BuildDialogues(PreviewScene& s) {
  DialogueManager* manager = DialogueScreen(s);

  // The order here is also the index into the offsets below, so the two arrays must be changed
  // together.
  const std::array<DialogueHandle, 3> dialogues = {
      manager->CreateMessageDialogue("Your try-on movie is ready.", nullptr),
      manager->CreateYesNoDialogue("Try on another garment?", nullptr, nullptr),
      manager->CreateProgressDialogue("Uploading the movie", nullptr),
  };
  if (auto* progress = dialogues[2].As<ProgressDialogue>()) progress->OnProgressUpdate(0.5f);
  const std::array<Vector2, 3> offsets = {Vector2{-220.0f, 150.0f}, Vector2{0.0f, 0.0f}, Vector2{220.0f, -150.0f}};
  for (std::size_t i = 0; i < dialogues.size(); ++i) {
    Dialogue* d = dialogues[i].Get();
    // Just the dialogue's "Panel" child is moved; the dialogue's own object stays where the
    // manager put it.
    SceneObject* panel = d ? d->GetSceneObject()->Find("Panel") : nullptr;
    if (panel) panel->GetComponent<RectTransform>()->anchoredPosition = offsets[i];
  }
}

// The booth operator's login with an e-mail typed and the password (masked) being typed.
void BuildLogin(PreviewScene& s) {
  // No callbacks are needed, because the dialogue is drawn once and nobody answers it.
  const DialogueHandle login = DialogueScreen(s)->CreatePCLoginDialogue(nullptr, nullptr, nullptr);
  TypeInto(s, login, "Panel/LoginEmail", "operator@booth.example");
  TypeInto(s, login, "Panel/LoginPassword", "secret");
}

// The new visitor's dialogue with a name and a phone number typed, the e-mail being typed.
void BuildVisitor(PreviewScene& s) {
  // The order of the three calls below matters: the field typed into last keeps the focus, so the
  // e-mail has to come last to appear as the one being typed.
  const DialogueHandle visitor = DialogueScreen(s)->CreateNewUserSessionDialogue();
  TypeInto(s, visitor, "Panel/VisitorName", "Robin");
  TypeInto(s, visitor, "Panel/VisitorPhone", "+41 79 555 01 23");
  TypeInto(s, visitor, "Panel/VisitorEmail", "robin@");
}

Texture2D Checker() {
  Texture2D t(8, 8);
  // An odd x + y gives yellow and an even one purple, so neighbouring pixels differ: (0, 0) is
  // purple, (1, 0) yellow.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      t.SetPixel(x, y, (x + y) % 2 ? Color(0.95f, 0.8f, 0.3f, 1.0f) : Color(0.3f, 0.2f, 0.5f, 1.0f));
  return t;
}

// The position is the button's top left corner, measured from that of the parent. The buttons are
// 200 wide, so steps of 220 in x leave gaps of 20. The caption also serves as the object's name.
Button* AddButton(PreviewScene& s, SceneObject* parent, const std::string& caption, Vector2 position) {
  SceneObject* o = Widget(s.engine, parent, caption, {0.0f, 1.0f}, {200.0f, 60.0f}, position);
  Fill(o, Color(0.2f, 0.45f, 0.8f, 1.0f));
  Label(s.engine, o, caption, 24.0f, Color::white);
  return o->AddComponent<Button>();
}

// One of each widget kind: images (colour, sprite, fill amount), a raw image, labels, buttons
// (normal, pressed, disabled), toggles, a slider, a focused text input and a clipped list.
void BuildWidgets(PreviewScene& s) {
  Engine& e = s.engine;
  SceneObject* backdrop = e.CreateObject("Backdrop", s.canvas);
  backdrop->AddComponent<RectTransform>()->StretchToParent();
  Fill(backdrop, Color(0.93f, 0.93f, 0.9f, 1.0f));
  // The width of 0 is intended: once the anchors below span the parent, sizeDelta is added to that
  // span instead of being the size itself.
  SceneObject* header = Widget(e, s.canvas, "Header", {0.0f, 1.0f}, {0.0f, 80.0f});
  header->GetComponent<RectTransform>()->anchorMax = {1.0f, 1.0f};  // across the top
  Fill(header, Color(0.15f, 0.18f, 0.24f, 1.0f));
  Label(e, header, "Widgets", 36.0f, Color::white, TextAlignment::MiddleLeft)->GetSceneObject()
      ->GetComponent<RectTransform>()->sizeDelta = {-60.0f, 0.0f};

  // In the 1280 x 720 layout the panel spans x from 20 to 880 and ends 710 below the top. The list
  // on the right starts at 1280 - 20 - 360 = 900, which leaves a gap of 20.
  SceneObject* panel = Widget(e, s.canvas, "Panel", {0.0f, 1.0f}, {860.0f, 620.0f}, {20.0f, -90.0f});
  Fill(Widget(e, panel, "Colour", {0.0f, 1.0f}, {140.0f, 140.0f}, {20.0f, -20.0f}), Color(0.9f, 0.4f, 0.35f, 1.0f));
  Fill(Widget(e, panel, "Sprite", {0.0f, 1.0f}, {140.0f, 140.0f}, {180.0f, -20.0f}), Color::white)->sprite =
      s.Keep(Checker());
  SceneObject* track = Widget(e, panel, "Track", {0.0f, 1.0f}, {200.0f, 140.0f}, {340.0f, -20.0f});
  Fill(track, Color(0.75f, 0.75f, 0.75f, 1.0f));
  // As large as the track it lies on, so the grey that remains visible is the 35 % that the fill
  // amount leaves out.
  SceneObject* filled = Widget(e, track, "Fill", {0.5f, 0.5f}, {200.0f, 140.0f});
  Fill(filled, Color(0.25f, 0.65f, 0.35f, 1.0f))->SetFillAmount(0.65f);
  auto* raw = Widget(e, panel, "Raw", {0.0f, 1.0f}, {260.0f, 140.0f}, {560.0f, -20.0f})->AddComponent<RawImage>();
  raw->texture = s.Keep(BackgroundPicture());
  raw->uvRect = {0.25f, 0.25f, 0.5f, 0.5f};
  raw->color = Color(1.0f, 0.85f, 0.85f, 1.0f);

  SceneObject* caption = Widget(e, panel, "Caption", {0.0f, 1.0f}, {800.0f, 40.0f}, {20.0f, -170.0f});
  Label(e, caption, "Image, sprite, fill 65 %, raw image (uv, tint)", 22.0f, Color(0.2f, 0.2f, 0.2f, 1.0f),
        TextAlignment::MiddleLeft);

  AddButton(s, panel, "Normal", {20.0f, -230.0f});
  Button* pressed = AddButton(s, panel, "Pressed", {240.0f, -230.0f});
  AddButton(s, panel, "Disabled", {460.0f, -230.0f})->interactable = false;

  for (int i = 0; i < 2; ++i) {
    SceneObject* box = Widget(e, panel, i ? "ToggleOn" : "ToggleOff", {0.0f, 1.0f}, {48.0f, 48.0f},
                              {20.0f + 200.0f * i, -320.0f});
    Fill(box, Color::white);
    auto* toggle = box->AddComponent<Toggle>();
    // The checkmark is assigned before the state is set, so that SetIsOn already finds the image
    // it applies to.
    toggle->checkmark = Fill(Widget(e, box, "Checkmark", {0.5f, 0.5f}, {28.0f, 28.0f}), Color(0.2f, 0.45f, 0.8f, 1.0f));
    toggle->SetIsOn(i == 1);
    // Anchor and pivot are at the box's right edge, so the caption runs from 48 + 140 - 130 = 58
    // to 188, counted from the box's left. The next toggle starts at 200, so a wider caption would
    // soon run into it.
    SceneObject* text = Widget(e, box, "Caption", {1.0f, 0.5f}, {130.0f, 40.0f}, {140.0f, 0.0f});
    Label(e, text, i ? "On" : "Off", 22.0f, Color(0.2f, 0.2f, 0.2f, 1.0f), TextAlignment::MiddleLeft);
  }

  // The slider is 16 high and starts at -336, so its middle is at -344, level with that of the 48
  // high toggles that start at -320.
  SceneObject* sliderObject = Widget(e, panel, "Slider", {0.0f, 1.0f}, {360.0f, 16.0f}, {440.0f, -336.0f});
  Fill(sliderObject, Color(0.75f, 0.75f, 0.75f, 1.0f));
  auto* slider = sliderObject->AddComponent<Slider>();
  SceneObject* fill = e.CreateObject("Fill", sliderObject);
  slider->fillRect = fill->AddComponent<RectTransform>();
  slider->fillRect->StretchToParent();
  Fill(fill, Color(0.2f, 0.45f, 0.8f, 1.0f));
  SceneObject* handle = Widget(e, sliderObject, "Handle", {0.0f, 0.5f}, {28.0f, 40.0f});
  // Widget put the pivot on the handle's left edge, like the anchor. Moving it to the centre makes
  // the middle of the handle mark the value, not its left side.
  handle->GetComponent<RectTransform>()->pivot = {0.5f, 0.5f};
  Fill(handle, Color(0.15f, 0.18f, 0.24f, 1.0f));
  slider->handleRect = handle->GetComponent<RectTransform>();
  // Set after fillRect and handleRect are assigned, since those are the parts that show the value.
  slider->SetValue(0.4f);

  SceneObject* field = Widget(e, panel, "Input", {0.0f, 1.0f}, {520.0f, 56.0f}, {20.0f, -400.0f});
  Fill(field, Color::white);
  auto* input = field->AddComponent<TextInput>();
  SceneObject* fieldText = e.CreateObject("Text", field);
  auto* fieldRect = fieldText->AddComponent<RectTransform>();
  fieldRect->StretchToParent();
  // Leaves a margin inside the field: the text area is 496 x 48 in a field of 520 x 56.
  fieldRect->sizeDelta = {-24.0f, -8.0f};
  input->textComponent = fieldText->AddComponent<TextLabel>();
  input->textComponent->fontSize = 26.0f;
  input->textComponent->alignment = TextAlignment::MiddleLeft;
  input->SetText("visitor@example.org");

  // A list of eight rows scrolled down a little: the rows are cut at its edges.
  SceneObject* listObject = Widget(e, s.canvas, "List", {1.0f, 1.0f}, {360.0f, 560.0f}, {-20.0f, -110.0f});
  Fill(listObject, Color(0.82f, 0.84f, 0.88f, 1.0f));
  auto* list = listObject->AddComponent<ScrollList>();
  // The height matches what the layout below needs: 8 rows of 80, 7 gaps of 10 and a padding of 5
  // at both ends make 720. Change it together with the row count, row height or spacing.
  SceneObject* content = Widget(e, listObject, "Content", {0.5f, 1.0f}, {360.0f, 8 * 90.0f});
  list->content = content->GetComponent<RectTransform>();
  // The pattern for the rows. It has no parent and is inactive, so it is not drawn itself; AddItem
  // makes the rows from it.
  SceneObject* row = Widget(e, nullptr, "Row", {0.5f, 1.0f}, {330.0f, 80.0f});
  row->SetActive(false);
  Fill(row, Color::white);
  row->AddComponent<Button>();
  auto* rows = content->AddComponent<VerticalLayout>();
  rows->padding = {15.0f, 15.0f, 5.0f, 5.0f};
  rows->spacing = 10.0f;
  for (int i = 0; i < 8; ++i) {
    SceneObject* item = list->AddItem(*row);
    Label(e, item, "Row " + std::to_string(i + 1), 24.0f, Color(0.2f, 0.2f, 0.2f, 1.0f));
  }
  // Row 1 spans 5 to 85 of the content, so an offset of 50 leaves its lower 35 visible. The view
  // of 560 ends at 610, inside row 7 (545 to 625), so both edges cut a row.
  list->SetOffset(50.0f);

  // The clicks come after all widgets are placed, because they aim at screen positions.
  s.focusInput.PointerDown(CentreOf(field));
  s.focusInput.PointerUp(CentreOf(field));
  // Pressed and not released, so the button is drawn as held down. It goes through the second
  // input because a press with the first could take the focus from the text field.
  s.pressInput.PointerDown(CentreOf(pressed->GetSceneObject()));
}

// The model selector's menu of the built-in "Clothing" garments (names and previews) over a
// background; the content panel stacks the items the selector adds.
void BuildSelectors(PreviewScene& s) {
  Engine& e = s.engine;
  AddBackground(s);
  SceneObject* menu = Widget(e, s.canvas, "DressingMenu", {1.0f, 0.5f}, {380.0f, 680.0f}, {-20.0f, 0.0f});
  Fill(menu, Color(0.1f, 0.12f, 0.16f, 0.75f));
  SceneObject* header = Widget(e, menu, "Header", {0.5f, 1.0f}, {380.0f, 70.0f});
  Fill(header, Color(0.15f, 0.18f, 0.24f, 1.0f));
  Label(e, header, "", 32.0f, Color::white);
  // The header's 70 and this view's 600 leave a gap of 10 in the menu's height of 680.
  SceneObject* view = Widget(e, menu, "Scroll View", {0.5f, 0.0f}, {380.0f, 600.0f});
  auto* list = view->AddComponent<ScrollList>();
  SceneObject* viewport = e.CreateObject("Viewport", view);
  viewport->AddComponent<RectTransform>()->StretchToParent();
  SceneObject* content = Widget(e, viewport, "Content", {0.5f, 1.0f}, {380.0f, 600.0f});
  list->content = content->GetComponent<RectTransform>();
  auto* layout = content->AddComponent<VerticalLayout>();
  layout->padding = {15.0f, 15.0f, 10.0f, 10.0f};
  layout->spacing = 15.0f;

  // A template, kept inactive: only its copies wake and draw.
  SceneObject* item = Widget(e, menu, "DressingItem", {0.5f, 1.0f}, {350.0f, 180.0f});
  item->SetActive(false);
  Fill(item, Color(0.95f, 0.95f, 0.95f, 0.9f));
  item->AddComponent<Button>();
  SceneObject* preview = Widget(e, item, "DressingImagePanel", {0.0f, 0.5f}, {160.0f, 160.0f}, {10.0f, 0.0f});
  preview->AddComponent<RawImage>();
  SceneObject* name = Widget(e, item, "Name", {1.0f, 0.5f}, {160.0f, 60.0f}, {-10.0f, 0.0f});
  Label(e, name, "", 30.0f, Color(0.15f, 0.15f, 0.15f, 1.0f));

  SceneObject* selectorObject = e.CreateObject("ModelSelector");
  auto* selector = selectorObject->AddComponent<ModelSelector>();
  selector->modelCategory = "Clothing";
  // Three items fit without scrolling: 3 * 180 + 2 * 15 for the gaps + 2 * 10 for the padding =
  // 590, in a content panel of 600.
  selector->numberOfModels = 3;
  selector->dressingMenu = menu->GetComponent<RectTransform>();
  selector->dressingItemTemplate = item;
  // Comes after the fields above are set, as the selector builds its menu from them, and before
  // the panels are read below.
  selector->SetActiveSelector(true);
  const auto& panels = selector->DressingPanels();
  // Panels and model names are paired by index, so there must be a name for each panel. A panel
  // without a "Name/Text" child is passed over.
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (SceneObject* text = panels[i]->Find("Name/Text"))
      text->GetComponent<TextLabel>()->SetText(selector->ModelNames()[i]);
  }
}

struct Screen {
  const char* name;
  const char* what;
  void (*build)(PreviewScene&);
};

// A new screen needs just an entry here and a larger array size: lookup, error text and help all
// read this table. Too many entries do not compile, but too few leave a null name, which the
// lookup must not compare with.
constexpr std::array<Screen, 5> kScreens = {{
    {"dialogues", "a message, a yes/no and a progress dialogue (at 50 %) over a background", BuildDialogues},
    {"login", "the booth operator's login dialogue, being filled in", BuildLogin},
    {"visitor", "the new visitor's dialogue, being filled in", BuildVisitor},
    {"widgets", "one widget of each kind", BuildWidgets},
    {"selectors", "the model selector's menu of the built-in Clothing garments over a background", BuildSelectors},
}};

std::string ScreenList() {
  std::string out;
  for (const Screen& s : kScreens) out += std::string(out.empty() ? "" : ", ") + s.name;
  return out;
}

struct PreviewOptions {
  std::string screen;
  std::string outPath;
  // Empty means that the option was not given; RunPreview then draws at 1280 x 720.
  std::string size;
};

// Checks the screen name, the size and the output path before it creates the host, so a mistyped
// command ends before any graphics start-up. It returns the exit code, but a bad size leaves as a
// UsageError.
int RunPreview(const PreviewOptions& o) {
  const Screen* screen = nullptr;
  for (const Screen& s : kScreens)
    if (o.screen == s.name) screen = &s;
  if (!screen) {
    PrintError("unknown screen " + o.screen + "; the screens are " + ScreenList());
    return kExitUsage;
  }
  FrameSize size{1280, 720};
  if (!o.size.empty()) {
    const auto parsed = ParseFrameSize(o.size, kMaxSide);
    if (!parsed) {
      throw UsageError("--size", "expected WxH with whole numbers from 1 to " + std::to_string(kMaxSide) +
                                               ", not " + o.size);
    }
    size = *parsed;
  }
  CheckImageOutput("--out", o.outPath);

  render::AppHostSettings settings;
  settings.width = size.width;
  settings.height = size.height;
  settings.stepping = render::Stepping::Fixed;
  settings.framesPerSecond = 30.0;
  // Run returns after a single frame, so whatever a screen should show must be set up by its
  // builder beforehand.
  settings.frameLimit = 1;
  std::unique_ptr<render::AppHost> host;
  try {
    host = std::make_unique<render::AppHost>(settings);
  } catch (const std::exception& e) {
    PrintError(std::string("no headless OpenGL: ") + e.what());
    return kExitFailure;
  }

  // Declared outside the block because the frame callback fills it while the host runs, and it is
  // saved after both scene and host are gone.
  Texture2D picture;
  {
    Engine& engine = host->GetEngine();
    // The block sets the scene's lifetime: it must outlast Run, since the canvas draws its
    // textures, and end before the host is reset, since its second input refers to the host's
    // engine.
    PreviewScene scene{engine};
    scene.canvas = engine.CreateObject("Canvas");
    scene.canvas->AddComponent<RectTransform>();
    // The smaller ratio wins, so the whole layout fits: 1920 x 1080 gives 1.5, while 640 x 720
    // gives min(0.5, 1) = 0.5 and leaves spare height.
    scene.canvas->AddComponent<Canvas>()->scaleFactor =
        std::min(static_cast<float>(size.width) / kLayoutWidth, static_cast<float>(size.height) / kLayoutHeight);
    screen->build(scene);
    // The screen is read from within the run, while the host still holds the drawn frame.
    host->afterFrame = [&picture](render::AppHost& h) { h.ReadScreen(picture); };
    host->Run();
  }
  host.reset();
  if (!render::SaveImage(o.outPath, picture)) {
    PrintError("cannot write " + o.outPath);
    return kExitFailure;
  }
  return 0;
}

ORVANE_CLI_COMMAND("ui-preview", [](Command& program, int& exitCode) {
  std::string screens;
  for (const Screen& s : kScreens) screens += std::string("\n  ") + s.name + ": " + s.what;
  auto* cmd = program.add_subcommand("ui-preview", "Draw a widget test screen headless and write it as an image" +
                                                       std::string("; the screens:") + screens);
  // Shared because the parser fills these fields and runs the callback after this function has
  // returned; the copy that the callback captures keeps them alive until then.
  auto o = std::make_shared<PreviewOptions>();
  cmd->add_option("SCREEN", o->screen, "The screen: " + ScreenList())->required();
  cmd->add_option("--out", o->outPath, "The image to write (.png, .jpg)")->required();
  cmd->add_option("--size", o->size, "The picture's size WxH (default 1280x720)");
  cmd->callback([o, &exitCode] { exitCode = RunPreview(*o); });
});

}  // namespace
}  // namespace orvane::cli
