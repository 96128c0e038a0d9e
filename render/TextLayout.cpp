/*
 * Turns a UTF-8 string into positioned glyphs inside a rectangle. LayOutText decodes and filters
 * the text, looks up one glyph per code point, and has LineBreaker split the result into lines
 * while recording pen offsets. It then places the lines as a block and adds each line's start to
 * those offsets. Code points, glyphs and pen offsets share one index, so nothing may be inserted
 * or removed once the glyphs are looked up.
 */
#include "render/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/font/Utf8.h"

namespace orvane::render {
namespace {

struct Line {
  std::size_t begin = 0, end = 0;  // code points [begin, end)
  // Extent from the line's pen start: the first glyph's ink (<= 0) to the last glyph's ink or
  // advance, whichever is further; trailing spaces do not count.
  float left = 0, right = 0;
  float Width() const { return right - left; }
};

bool Finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Both helpers need the alignments numbered row by row, three to a row: value 5 gives column 2 and
// row 1.
int Column(TextAlignment a) { return static_cast<int>(a) % 3; }  // 0 left, 1 centre, 2 right
int Row(TextAlignment a) { return static_cast<int>(a) / 3; }     // 0 upper, 1 middle, 2 lower

// Breaks the paragraphs of `cps` into lines; `pen[i]` is the pen offset of code point i in its line.
class LineBreaker {
 public:
  LineBreaker(const std::vector<char32_t>& cps, std::vector<std::uint32_t>& glyphs, font::FontMetrics& font, int em,
              float maxWidth)
      : cps_(cps), glyphs_(glyphs), font_(font), em_(em), maxWidth_(maxWidth), pen_(cps.size(), 0.0f) {}

  // Runs one step past the end so the last paragraph is closed as well. "a\n" therefore gives two
  // lines, the second empty.
  std::vector<Line> Break() {
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= cps_.size(); ++i) {
      if (i < cps_.size() && cps_[i] != U'\n') continue;
      Paragraph(begin, i, lines);
      begin = i + 1;
    }
    return lines;
  }

  const std::vector<float>& Pen() const { return pen_; }

 private:
  void Paragraph(std::size_t begin, std::size_t end, std::vector<Line>& lines) {
    if (begin == end) {
      lines.push_back({begin, end, 0, 0});
      return;
    }
    std::size_t start = begin;
    // Each pass fills one line. A break needs ink already on the line, so start moves forward even
    // when the width is 0.
    while (start < end) {
      float x = 0, left = 0, right = 0, rightAtSpaces = 0;
      bool haveInk = false, hasSpaceBreak = false, havePrevious = false;
      std::size_t spacesBegin = start, spacesEnd = start;  // the last run of spaces after a word
      std::uint32_t previous = 0;
      std::size_t i = start;
      for (; i < end; ++i) {
        const char32_t c = cps_[i];
        const std::uint32_t g = glyphs_[i];
        const float step = havePrevious ? font_.Kerning(previous, g, em_) : 0.0f;
        const font::GlyphMetrics m = font_.Metrics(g, em_);
        if (c == U' ') {
          // Only the first space after a word marks a break, so leading spaces never do. In "ab
          // cd", a break at 'c' ends the line at 2 and starts the next at 4.
          if (haveInk && cps_[i - 1] != U' ') {
            spacesBegin = i;
            rightAtSpaces = right;
            hasSpaceBreak = true;
          }
          spacesEnd = i + 1;
        } else {
          const float pen = x + step;
          // The first inked glyph alone fixes the left edge; later ones only push the right edge
          // out.
          const float newLeft = haveInk ? left : std::min(0.0f, pen + m.inkLeft);
          const float newRight = std::max(right, pen + std::max(m.advance, m.inkRight));
          if (haveInk && newRight - newLeft > maxWidth_) {
            if (hasSpaceBreak) {
              lines.push_back({start, spacesBegin, left, rightAtSpaces});
              start = spacesEnd;
            } else {
              // With no space to break at, the word is cut before this glyph, which is measured
              // again from pen 0 on the next line.
              lines.push_back({start, i, left, right});
              start = i;
            }
            break;
          }
          left = newLeft;
          right = newRight;
          haveInk = true;
        }
        x += step;
        // Characters carried over to the next line are written again there, replacing the offsets
        // from the line they left.
        pen_[i] = x;
        x += m.advance;
        previous = g;
        havePrevious = true;
      }
      if (i == end) {
        lines.push_back({start, end, left, right});
        start = end;
      }
    }
  }

  const std::vector<char32_t>& cps_;
  std::vector<std::uint32_t>& glyphs_;
  font::FontMetrics& font_;
  int em_;
  float maxWidth_;
  std::vector<float> pen_;
};

}  // namespace

TextLayoutSettings LayoutSettingsOf(const TextLabel& label, const Rect& rect, float scale) {
  return {rect, label.alignment, label.wrapLines, label.clipOverflow, label.fontSize * scale};
}

TextLayout LayOutText(std::string_view utf8, const TextLayoutSettings& s, font::FontMetrics& font) {
  TextLayout out;
  const float linePixels = std::min(s.linePixels, kMaxLinePixels);
  // The negated test also rejects NaN, which std::min passes through here.
  if (!(linePixels > 0) || !Finite(s.rect) || utf8.empty()) return out;
  // With a line height of 1.25 em, 20 pixels give an em of 16.
  const int em = static_cast<int>(std::lround(linePixels / font.LineHeightPerEm()));
  if (em < 1) return out;
  out.pixelSize = em;
  out.lineHeight = linePixels;

  std::vector<char32_t> cps = font::DecodeUtf8(utf8, kMaxLabelCodePoints, &out.truncated);
  // Tabs read as spaces; carriage returns and other control characters take no room.
  std::erase_if(cps, [](char32_t c) { return (c < 0x20 && c != U'\n' && c != U'\t') || c == 0x7F; });
  std::vector<std::uint32_t> glyphs(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\t') cps[i] = U' ';
    glyphs[i] = cps[i] == U'\n' ? 0 : font.GlyphIndex(cps[i]);
  }

  const float maxWidth = s.wrapLines ? std::max(s.rect.width, 0.0f) : INFINITY;
  LineBreaker breaker(cps, glyphs, font, em, maxWidth);
  const std::vector<Line> lines = breaker.Break();
  out.lineCount = static_cast<int>(lines.size());
  float widest = 0;
  for (const Line& l : lines) widest = std::max(widest, l.Width());
  // Measured over all the lines, before clipping drops some.
  out.size = {widest, static_cast<float>(lines.size()) * linePixels};

  std::size_t drawn = lines.size();
  if (s.clipOverflow) {
    // The small addition keeps an exact fit from losing a line to float rounding. A height of 50
    // with 14-pixel lines fits 3. The comparison is made in float, so a huge quotient is never
    // cast.
    const float fit = std::floor(std::max(s.rect.height, 0.0f) / linePixels + 1e-3f);
    if (fit < static_cast<float>(drawn)) drawn = static_cast<std::size_t>(fit);
  }
  out.drawnLines = static_cast<int>(drawn);

  // The baseline sits below the line top by the ascender, the font's spare room split above and below.
  const font::LineMetrics metrics = font.Line(em);
  // The descender is negative below the baseline. For 20-pixel lines with ascender 14 and
  // descender -4, the spare is 2 and the offset 15.
  const float spare = std::max(0.0f, linePixels - (metrics.ascender - metrics.descender));
  const float baselineOffset = std::round(metrics.ascender + spare * 0.5f);
  const float block = static_cast<float>(drawn) * linePixels;
  const Rect& r = s.rect;
  // The block counts drawn lines only. Three 20-pixel lines in a rectangle from y 0 to 100 start
  // at 100, 80 or 60 for upper, middle and lower.
  float top = r.YMax();
  if (Row(s.alignment) == 1) top = r.y + r.height * 0.5f + block * 0.5f;
  if (Row(s.alignment) == 2) top = r.y + block;
  top = std::round(top);

  const std::vector<float>& pen = breaker.Pen();
  for (std::size_t k = 0; k < drawn; ++k) {
    const Line& l = lines[k];
    // Taking away the ink's left overhang keeps it inside the edge: with left at -2 the pen starts
    // 2 pixels in.
    float left = r.x - l.left;
    if (Column(s.alignment) == 1) left = r.x + (r.width - l.Width()) * 0.5f - l.left;
    if (Column(s.alignment) == 2) left = r.XMax() - l.right;
    left = std::round(left);
    // Each line is rounded from the block's top, so rounding errors do not add up over many lines.
    const float baseline = std::round(top - static_cast<float>(k) * linePixels) - baselineOffset;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      // The gap remains, because later pen offsets already include the space's advance.
      if (cps[i] == U' ') continue;
      out.glyphs.push_back({glyphs[i], left + std::round(pen[i]), baseline});
    }
  }
  return out;
}

}  // namespace orvane::render
