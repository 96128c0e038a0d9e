#pragma once
// Widgets that take pointer input: the base keeps the interactable flag and the select
// events, the kinds below react to presses, drags and clicks delivered by UiInput.
#include <string>

#include "engine/Event.h"
#include "engine/Component.h"
#include "math/Color.h"
#include "math/Vector2.h"

namespace orvane {

class Graphic;
class RectTransform;
class ReferenceMap;
class UiInput;

enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

// The tint of each state, multiplied with the colour of the Graphic on the selectable's object.
struct ColorBlock {
  Color normal{1.0f, 1.0f, 1.0f, 1.0f};
  Color highlighted{0.92f, 0.92f, 0.92f, 1.0f};
  Color pressed{0.7f, 0.7f, 0.7f, 1.0f};
  Color selected{0.92f, 0.92f, 0.92f, 1.0f};
  Color disabled{0.7f, 0.7f, 0.7f, 0.5f};

  const Color& For(SelectionState state) const;
};

class Selectable : public Component {
 public:
  bool interactable = true;
  ColorBlock colors;
  Event<> onSelect;
  Event<> onDeselect;

  // Disabled when not interactable, else pressed, pointer over it, selected, normal (that order).
  SelectionState State() const;
  bool IsPressed() const { return input_.pressed; }
  bool IsSelected() const { return input_.selected; }

  // Pointer input in screen coordinates, called by UiInput on the widget hit.
  virtual void OnPointerDown(Vector2 position) { (void)position; }
  virtual void OnPointerDrag(Vector2 position) { (void)position; }
  virtual void OnPointerUp(Vector2 position) { (void)position; }
  // Pressed and released on this widget.
  virtual void OnClick() {}
  // Whether the widget wants keyboard focus when clicked.
  virtual bool TakesKeyboardFocus() const { return false; }

 protected:
  Selectable() = default;
  Selectable(const Selectable&) = default;

 private:
  friend class UiInput;
  // Kept by UiInput; a copy starts with none.
  struct InputFlags {
    bool pressed = false, over = false, selected = false;
    InputFlags() = default;
    InputFlags(const InputFlags&) {}
    InputFlags& operator=(const InputFlags&) { return *this; }
  } input_;
};

class Button : public Cloneable<Button, Selectable> {
 public:
  Event<> onClick;
  void OnClick() override { onClick.Invoke(); }
};

class Toggle : public Cloneable<Toggle, Selectable> {
 public:
  Graphic* checkmark = nullptr;  // drawn only while on
  Event<bool> onValueChanged;
  bool IsOn() const { return isOn_; }
  // Invokes onValueChanged when the value changes.
  void SetIsOn(bool on);
  void OnClick() override { SetIsOn(!isOn_); }
  void RemapReferences(const ReferenceMap& map) override;

 private:
  bool isOn_ = false;
};

// A value between minValue and maxValue, set by pressing or dragging along the widget's
// rectangle (left to right).
class Slider : public Cloneable<Slider, Selectable> {
 public:
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  Event<float> onValueChanged;
  RectTransform* fillRect = nullptr;    // its right anchor follows the value
  RectTransform* handleRect = nullptr;  // both its x anchors follow the value

  float Value() const { return value_; }
  // Clamped to the range (NaN counts as the minimum), rounded with wholeNumbers.
  void SetValue(float value);
  float NormalizedValue() const;

  void OnPointerDown(Vector2 position) override { SetFromPointer(position); }
  void OnPointerDrag(Vector2 position) override { SetFromPointer(position); }
  void RemapReferences(const ReferenceMap& map) override;

 private:
  void SetFromPointer(Vector2 position);
  float value_ = 0.0f;
};

}  // namespace orvane
