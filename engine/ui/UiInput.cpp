/*
 * Flattens the active widget trees into a back-to-front list and uses that list to route pointer
 * and keyboard input. A press picks a handler through HandlerAt, marks it pressed and selected,
 * and later moves and the release go to that widget rather than to whatever lies under the
 * pointer. Typed text and keys go to the selected widget if it is a TextInput. Event listeners may
 * destroy widgets, so remembered pointers are looked up again with Alive before use.
 */
#include "engine/ui/UiInput.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"

namespace orvane {

namespace {

// Adds a parent before its children, which gives the back-to-front order. An inactive object cuts
// off its whole subtree, while a disabled graphic or a missing RectTransform only leaves out the
// object itself.
void Collect(SceneObject& object, std::vector<WidgetDraw>& out) {
  if (!object.ActiveInHierarchy() || object.IsDestroyed()) return;
  if (const RectTransform* rect = object.GetComponent<RectTransform>()) {
    Graphic* graphic = object.GetComponent<Graphic>();
    TextLabel* label = object.GetComponent<TextLabel>();
    if (graphic && !graphic->Enabled()) graphic = nullptr;
    if (label && !label->Enabled()) label = nullptr;
    if (graphic || label) out.push_back({&object, rect->ScreenRect(), graphic, label});
  }
  for (int i = 0; i < object.ChildCount(); ++i) {
    if (SceneObject* child = object.GetChild(i)) Collect(*child, out);
  }
}

std::vector<WidgetDraw> CollectCanvases(const Engine& engine, const CanvasLayer* only) {
  std::vector<Canvas*> canvases;
  for (Canvas* c : engine.FindObjectsOfType<Canvas>()) {
    // Nested canvases are drawn with the tree they lie in.
    const SceneObject* parent = c->GetSceneObject()->Parent();
    if (!c->Enabled() || (parent && parent->GetComponentInParent<Canvas>())) continue;
    if (!only || c->layer == *only) canvases.push_back(c);
  }
  // The layer outranks sortingOrder: a behind-canvas of order 10 still comes before an over-canvas
  // of order 0. The stable sort leaves equal canvases in the order they were found.
  std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
    return a->layer != b->layer ? a->layer < b->layer : a->sortingOrder < b->sortingOrder;
  });
  std::vector<WidgetDraw> out;
  for (Canvas* c : canvases) Collect(*c->GetSceneObject(), out);
  return out;
}

}  // namespace

std::vector<WidgetDraw> CollectWidgets(const Engine& engine) { return CollectCanvases(engine, nullptr); }

std::vector<WidgetDraw> CollectWidgets(const Engine& engine, CanvasLayer layer) {
  return CollectCanvases(engine, &layer);
}

// Walks the list from the front. The first raycast target under the point decides alone, and its
// nearest active and enabled Selectable, on itself or an ancestor, takes the input. If that one is
// not interactable the result is null, so a disabled button does not pass its press to a list
// around it.
Selectable* UiInput::HandlerAt(Vector2 position) const {
  const std::vector<WidgetDraw> widgets = CollectWidgets(engine_);
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
    if (!it->graphic || !it->graphic->raycastTarget || !it->screenRect.Contains(position)) continue;
    for (const SceneObject* o = it->object; o; o = o->Parent()) {
      for (Selectable* s : o->GetComponents<Selectable>()) {
        if (s->IsActiveAndEnabled()) return s->interactable ? s : nullptr;
      }
    }
    return nullptr;  // caught by a widget that handles nothing
  }
  return nullptr;
}

// Compares the address with the engine's current objects without dereferencing it, since the
// widget may be gone.
bool UiInput::Alive(const Selectable* s) const {
  if (!s) return false;
  const auto all = engine_.FindObjectsOfType<Selectable>();
  return std::find(all.begin(), all.end(), s) != all.end();
}

UiInput::~UiInput() {
  SetPressed(nullptr);
  SetOver(nullptr);
  if (Selectable* s = Selected()) s->input_.selected = false;
}

void UiInput::SetPressed(Selectable* s) {
  if (Alive(pressed_)) pressed_->input_.pressed = false;
  pressed_ = s;
  if (s) s->input_.pressed = true;
}

void UiInput::SetOver(Selectable* s) {
  if (s == over_) return;
  if (Alive(over_)) over_->input_.over = false;
  over_ = s;
  if (s) s->input_.over = true;
}

Selectable* UiInput::Selected() const { return Alive(selected_) ? selected_ : nullptr; }

TextInput* UiInput::Focused() const { return dynamic_cast<TextInput*>(Selected()); }

void UiInput::Select(Selectable* s) {
  Selectable* previous = Selected();
  if (previous == s) return;
  // The new selection is in place before the listeners run, so they already see it through
  // Selected.
  selected_ = s;
  if (s) s->input_.selected = true;
  if (previous) {
    previous->input_.selected = false;
    previous->onDeselect.Invoke();
    if (auto* input = dynamic_cast<TextInput*>(previous); input && Alive(input)) input->onEndEdit.Invoke(input->Text());
  }
  if (s && Alive(s)) s->onSelect.Invoke();
}

void UiInput::PointerDown(Vector2 position) {
  position_ = position;
  held_ = true;
  Selectable* handler = HandlerAt(position);
  SetPressed(handler);
  SetOver(handler);
  pressedAt_ = position;
  // A press that finds no handler passes null here, which clears the selection and so ends text
  // editing.
  Select(handler);
  if (handler && Alive(handler)) handler->OnPointerDown(position);
}

void UiInput::PointerMove(Vector2 position) {
  position_ = position;
  if (!Alive(pressed_)) {
    SetOver(HandlerAt(position));
    return;
  }
  // A drag that began on a widget inside a list is handed to the list once it passes the
  // threshold. The list first gets a press at the original point, so its drag has a start, and the
  // first widget, no longer pressed, gets no click on release.
  if (!dynamic_cast<ScrollList*>(pressed_) && Vector2::Distance(position, pressedAt_) > kDragThreshold) {
    const SceneObject* parent = pressed_->GetSceneObject()->Parent();
    ScrollList* list = parent ? parent->GetComponentInParent<ScrollList>() : nullptr;
    if (list && list->IsActiveAndEnabled() && list->interactable) {
      SetPressed(list);
      list->OnPointerDown(pressedAt_);
    }
  }
  pressed_->OnPointerDrag(position);
}

void UiInput::PointerUp(Vector2 position) {
  position_ = position;
  held_ = false;
  Selectable* pressed = Alive(pressed_) ? pressed_ : nullptr;
  SetPressed(nullptr);
  SetOver(nullptr);  // a touch leaves with the release; a mouse is found again by its next move
  if (!pressed) return;
  pressed->OnPointerUp(position);
  // A click needs the release to land on the pressed widget. The onClicked listeners run first and
  // may destroy it, hence the second check.
  if (Alive(pressed) && HandlerAt(position) == pressed) {
    onClicked.Invoke(*pressed);
    if (Alive(pressed)) pressed->OnClick();
  }
}

void UiInput::Type(const std::string& utf8) {
  if (TextInput* input = Focused()) input->Type(utf8);
}

void UiInput::Press(EditKey key) {
  TextInput* input = Focused();
  if (!input) return;
  if (key != EditKey::Tab) {
    input->Press(key);
    return;
  }
  const Canvas* canvas = input->GetSceneObject()->GetComponentInParent<Canvas>();
  std::vector<TextInput*> inputs;
  // Tab order is draw order within the same nearest canvas. The current input is accepted without
  // the other tests so that its place can be found; from the last input the focus wraps to the
  // first.
  for (const WidgetDraw& w : CollectWidgets(engine_)) {
    auto* candidate = w.object->GetComponent<TextInput>();
    if (candidate && (candidate == input || (candidate->IsActiveAndEnabled() && candidate->interactable &&
                                             w.object->GetComponentInParent<Canvas>() == canvas))) {
      inputs.push_back(candidate);
    }
  }
  const auto at = std::find(inputs.begin(), inputs.end(), input);
  if (at == inputs.end()) return;
  Select(std::next(at) == inputs.end() ? inputs.front() : *std::next(at));
}

}  // namespace orvane
