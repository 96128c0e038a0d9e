#pragma once
// Text labels onto a canvas: UTF-8 laid out in the label's rectangle (alignment, wrapping,
// clipping) with the built-in font, glyphs rasterised into a coverage atlas that the canvas
// draws. Sizes are the label's font size times `scale` (the canvas scale factor).
#include <memory>
#include <string_view>

#include "math/Rect.h"
#include "math/Vector2.h"
#include "render/ScreenDrawList.h"
#include "render/TextLayout.h"

namespace orvane {
class TextLabel;
}

namespace orvane::render {

class TextureCache;

class TextRenderer {
 public:
  // Glyphs larger than this are rasterised at it and drawn scaled up.
  static constexpr int kMaxRasterPixels = 256;

  // The atlas is uploaded through `textures` (told to refresh when glyphs are added). The
  // built-in font is loaded at the first use; when it cannot be, the error is logged once and
  // no text is drawn.
  explicit TextRenderer(TextureCache& textures);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Appends the label's glyphs laid out in `rect` (screen pixels, origin bottom-left, y up).
  void Draw(ScreenDrawList& canvas, const Rect& rect, const TextLabel& label, float scale = 1.0f);
  // The label's natural size when its lines are at most `width` pixels wide (any width without
  // wrapping): the widest line x the lines' height.
  Vector2 Measure(const TextLabel& label, float width, float scale = 1.0f);
  // The layout Draw uses (empty without a font).
  TextLayout Layout(std::string_view text, const TextLayoutSettings& settings);

  // False when the built-in font could not be loaded.
  bool HasFont();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::render
