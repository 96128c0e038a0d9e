#pragma once
// A text label widget: UTF-8 text and how it is laid out in its rectangle. Glyph drawing is
// the renderer's.
#include <memory>
#include <string>

#include "engine/Component.h"
#include "math/Color.h"

namespace orvane {

enum class TextAlignment { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class TextLabel : public Cloneable<TextLabel> {
 public:
  std::string text;
  TextAlignment alignment = TextAlignment::UpperLeft;
  bool wrapLines = true;      // break lines at the rectangle's width; else they run past it
  bool clipOverflow = false;  // lines below the rectangle are not drawn
  float fontSize = 14.0f;     // pixels per line
  Color color{0.0f, 0.0f, 0.0f, 1.0f};

  void SetText(std::string value) { text = std::move(value); }
  const std::string& GetText() const { return text; }
};

}  // namespace orvane
