#pragma once
// A text label widget: the text it shows. Drawing is the renderer's.
#include <memory>
#include <string>

#include "engine/Component.h"

namespace orvane {

class TextLabel : public Cloneable<TextLabel> {
 public:
  std::string text;

  void SetText(std::string value) { text = std::move(value); }
  const std::string& GetText() const { return text; }
};

}  // namespace orvane
