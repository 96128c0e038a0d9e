#pragma once
// Widgets that show an image in their layout rectangle. The renderer reads the fields;
// raycastTarget makes the widget catch the pointer (and hide what lies behind it).
#include "engine/Component.h"
#include "math/Color.h"
#include "math/Rect.h"

namespace orvane {

class Texture;

class Graphic : public Component {
 public:
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  bool raycastTarget = true;

 protected:
  Graphic() = default;
  Graphic(const Graphic&) = default;
};

// A sprite (or a plain colour without one), shown up to its fill amount from the left.
class Image : public Cloneable<Image, Graphic> {
 public:
  const Texture* sprite = nullptr;

  float FillAmount() const { return fillAmount_; }
  // Clamped to 0..1; NaN counts as 0.
  void SetFillAmount(float amount);

 private:
  float fillAmount_ = 1.0f;
};

// A texture shown through a uv rectangle (fractions of the texture), tinted by color.
class RawImage : public Cloneable<RawImage, Graphic> {
 public:
  const Texture* texture = nullptr;
  Rect uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace orvane
