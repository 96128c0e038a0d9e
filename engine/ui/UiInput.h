#pragma once
// The widget trees of an engine as the renderer draws them and as the pointer and the
// keyboard reach them. One pointer (mouse or touch): a press goes to the frontmost widget
// under it that catches the pointer (a Graphic with raycastTarget), handled by the nearest
// Selectable on it or its parents; a widget without one blocks what lies behind it. A press
// and release on the same interactable widget is a click. The pressed widget is selected
// (select events); a text input so selected gets the keyboard. A press on a widget inside a
// scroll list that moves further than kDragThreshold becomes a drag of the list (no click).
#include <string>
#include <vector>

#include "engine/Event.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/TextInput.h"
#include "math/Rect.h"
#include "math/Vector2.h"

namespace orvane {

class Engine;
class Graphic;
class SceneObject;
class TextLabel;

struct WidgetDraw {
  SceneObject* object = nullptr;
  Rect screenRect;  // pixels from the bottom-left, y up
  Graphic* graphic = nullptr;    // may be null
  TextLabel* label = nullptr;    // may be null
};

// Active widgets back to front: canvases by layer, then by sorting order, each tree depth first.
std::vector<WidgetDraw> CollectWidgets(const Engine& engine);
// The same for the canvases of one layer.
std::vector<WidgetDraw> CollectWidgets(const Engine& engine, CanvasLayer layer);

// The engine owns one (Engine::Input()) that every input source feeds; a separate one is a
// second pointer (a test, a preview that shows a pressed widget beside a focused one).
class UiInput {
 public:
  static constexpr float kDragThreshold = 10.0f;  // pixels

  explicit UiInput(Engine& engine) : engine_(engine) {}

  // Every click (of a mouse, a touch or an operator script alike), before the widget handles it.
  // A listener must not destroy the widget.
  Event<Selectable&> onClicked;
  // Clears the flags it set on live widgets: it must not outlive the engine.
  ~UiInput();
  UiInput(const UiInput&) = delete;
  UiInput& operator=(const UiInput&) = delete;

  // Positions in screen pixels from the bottom-left, y up. The widgets' pressed, pointer-over
  // and selected states (their colour tints) follow; the pointer is over a widget from a press
  // or a move without a press until the release or a move off it.
  void PointerDown(Vector2 position);
  void PointerMove(Vector2 position);
  void PointerUp(Vector2 position);

  // To the focused text input; ignored without one. Tab moves the focus to the next usable text
  // input of the focused one's canvas in screen order (after the last: the first).
  void Type(const std::string& utf8);
  void Press(EditKey key);

  // The selectable that would handle a press here (null when none or blocked).
  Selectable* HandlerAt(Vector2 position) const;
  Selectable* Selected() const;
  TextInput* Focused() const;
  // Where the pointer was last reported and whether it is held down (between a down and an up).
  Vector2 PointerPosition() const { return position_; }
  bool PointerHeld() const { return held_; }

 private:
  bool Alive(const Selectable* s) const;
  void Select(Selectable* s);
  void SetPressed(Selectable* s);
  void SetOver(Selectable* s);

  Engine& engine_;
  Selectable* pressed_ = nullptr;
  Selectable* selected_ = nullptr;
  Selectable* over_ = nullptr;
  Vector2 pressedAt_{};
  Vector2 position_{};
  bool held_ = false;
};

}  // namespace orvane
