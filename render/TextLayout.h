#pragma once
// Text laid out in a rectangle, as plain data: UTF-8 decoded (bounded), lines broken at '\n'
// and, when wrapping, at spaces (a word wider than the line between characters), aligned per
// line horizontally and as a block vertically, lines that do not fit dropped when clipping.
// Positions are whole pixels (origin bottom-left, y up) so glyphs land on the pixel grid.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/TextLabel.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "platform/font/FontFace.h"

namespace orvane::render {

inline constexpr std::size_t kMaxLabelCodePoints = 65536;  // the rest of a longer text is ignored
inline constexpr float kMaxLinePixels = 2048.0f;           // larger line heights are clamped

struct TextLayoutSettings {
  Rect rect;
  TextAlignment alignment = TextAlignment::UpperLeft;
  bool wrapLines = true;
  bool clipOverflow = false;
  float linePixels = 14.0f;  // baseline-to-baseline distance; not finite or <= 0 lays out nothing
};

// The label's settings in `rect`, its font size times `scale`.
TextLayoutSettings LayoutSettingsOf(const TextLabel& label, const Rect& rect, float scale);

struct LaidOutGlyph {
  std::uint32_t glyph = 0;
  float x = 0;         // pen position
  float baseline = 0;  // the line's baseline
};

struct TextLayout {
  int pixelSize = 0;       // em in pixels the glyphs are drawn at; 0 when nothing is laid out
  float lineHeight = 0;
  std::vector<LaidOutGlyph> glyphs;  // no entries for spaces and control characters
  int lineCount = 0;       // lines after breaking
  int drawnLines = 0;      // of them inside the rectangle (all unless clipping)
  Vector2 size;            // widest line x lineCount lines (the text's natural size)
  bool truncated = false;  // the text had more than kMaxLabelCodePoints code points
};

TextLayout LayOutText(std::string_view utf8, const TextLayoutSettings& settings, font::FontMetrics& font);

}  // namespace orvane::render
