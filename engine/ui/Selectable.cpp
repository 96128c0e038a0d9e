/*
 * Derives a widget's state from its input flags and holds the value logic of toggles and sliders.
 * A slider press or drag becomes a fraction of the widget's width, then a value for SetValue.
 * Values are stored before the listeners run, so a listener reads the new one.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace orvane {

const Color& ColorBlock::For(SelectionState state) const {
  switch (state) {
    case SelectionState::Highlighted: return highlighted;
    case SelectionState::Pressed: return pressed;
    case SelectionState::Selected: return selected;
    case SelectionState::Disabled: return disabled;
    case SelectionState::Normal: break;
  }
  return normal;
}

SelectionState Selectable::State() const {
  if (!interactable) return SelectionState::Disabled;
  if (input_.pressed) return SelectionState::Pressed;
  if (input_.over) return SelectionState::Highlighted;
  if (input_.selected) return SelectionState::Selected;
  return SelectionState::Normal;
}

void Toggle::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(checkmark); }

void Toggle::SetIsOn(bool on) {
  // Also ends the recursion when a listener sets the same value again.
  if (on == isOn_) return;
  isOn_ = on;
  onValueChanged.Invoke(on);
}

void Slider::SetValue(float value) {
  // The limits may be given in reverse, but std::clamp needs them in order.
  const float lo = std::min(minValue, maxValue);
  const float hi = std::max(minValue, maxValue);
  float v = std::isnan(value) ? lo : std::clamp(value, lo, hi);
  if (wholeNumbers) v = std::round(v);
  const bool changed = v != value_;
  value_ = v;
  const float t = NormalizedValue();
  // The anchors are refreshed even when the value is unchanged, since the range may have been
  // edited.
  if (fillRect) fillRect->anchorMax.x = t;
  if (handleRect) handleRect->anchorMin.x = handleRect->anchorMax.x = t;
  if (changed) onValueChanged.Invoke(v);
}

float Slider::NormalizedValue() const {
  const float span = maxValue - minValue;
  // A reversed range works: from 10 to 0, the value 4 gives -6 / -10 = 0.6.
  return span == 0.0f ? 0.0f : std::clamp((value_ - minValue) / span, 0.0f, 1.0f);
}

void Slider::SetFromPointer(Vector2 position) {
  const RectTransform* rect = GetComponent<RectTransform>();
  if (!rect) return;
  const Rect r = rect->ScreenRect();
  const float t = r.width > 0.0f ? std::clamp((position.x - r.x) / r.width, 0.0f, 1.0f) : 0.0f;
  SetValue(minValue + (maxValue - minValue) * t);
}

void Slider::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(fillRect);
  map.RemapInPlace(handleRect);
}

}  // namespace orvane
