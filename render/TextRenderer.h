#pragma once
// Text labels onto a canvas: UTF-8 laid out in the label's rectangle (alignment, wrapping,
// clipping) with the built-in font, glyphs rasterised into a coverage atlas that the canvas
// draws. Sizes are the label's font size times `scale` (the canvas scale factor).
#include <memory>

#include "math/Rect.h"
#include "render/Canvas.h"

namespace orvane {
class TextLabel;
}

namespace orvane::render {

class TextureCache;

class TextRenderer {
 public:
  // The atlas is uploaded through `textures` (told to refresh when glyphs are added).
  explicit TextRenderer(TextureCache& textures);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Appends the label's glyphs laid out in `rect` (screen pixels, origin bottom-left, y up).
  void Draw(Canvas& canvas, const Rect& rect, const TextLabel& label, float scale = 1.0f);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::render
