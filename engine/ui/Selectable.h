#pragma once
// Widgets that take pointer input: the base keeps the interactable flag and the select
// events, the kinds below react to presses, drags and clicks delivered by UiInput.
#include <string>

#include "engine/Event.h"
#include "engine/Component.h"
#include "math/Vector2.h"

namespace orvane {

class RectTransform;
class ReferenceMap;

class Selectable : public Component {
 public:
  bool interactable = true;
  Event<> onSelect;
  Event<> onDeselect;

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
};

class Button : public Cloneable<Button, Selectable> {
 public:
  Event<> onClick;
  void OnClick() override { onClick.Invoke(); }
};

class Toggle : public Cloneable<Toggle, Selectable> {
 public:
  Event<bool> onValueChanged;
  bool IsOn() const { return isOn_; }
  // Invokes onValueChanged when the value changes.
  void SetIsOn(bool on);
  void OnClick() override { SetIsOn(!isOn_); }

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
  RectTransform* fillRect = nullptr;  // its right anchor follows the value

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
