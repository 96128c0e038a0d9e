#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/font/BuiltInFont.h"
#include "render/TextLayout.h"

namespace orvane::render {
namespace {

// Every glyph half an em wide; line height 1.25 em, so 20-pixel lines use a 16-pixel em with
// 8-pixel advances, ascender 12 and descender -4 (baseline 14 below the line top). The ink of
// 'j' starts 2 pixels left of its pen, that of 'f' ends 3 pixels past its advance.
class FixedFont : public font::FontMetrics {
 public:
  std::uint32_t GlyphIndex(char32_t c) override { return c > 0xFFFF ? 0 : static_cast<std::uint32_t>(c); }
  font::LineMetrics Line(int em) override { return {0.75f * em, -0.25f * em, 1.25f * em}; }
  font::GlyphMetrics Metrics(std::uint32_t g, int em) override {
    const float a = 0.5f * em;
    return {a, g == 'j' ? -2.0f : 0.0f, g == 'f' ? a + 3 : a};
  }
  float Kerning(std::uint32_t a, std::uint32_t b, int) override { return a == 'A' && b == 'V' ? -2.0f : 0.0f; }
  float LineHeightPerEm() override { return 1.25f; }
};

TextLayout Lay(const std::string& text, Rect rect, TextAlignment a = TextAlignment::UpperLeft, bool wrap = true,
               bool clip = false, float line = 20) {
  FixedFont font;
  return LayOutText(text, {rect, a, wrap, clip, line}, font);
}

// The pen x of each glyph, per line (lines told apart by their baselines).
std::vector<std::vector<float>> Lines(const TextLayout& t) {
  std::vector<std::vector<float>> out;
  float baseline = NAN;
  for (const LaidOutGlyph& g : t.glyphs) {
    if (g.baseline != baseline) out.emplace_back();
    baseline = g.baseline;
    out.back().push_back(g.x);
  }
  return out;
}

TEST(TextLayout, NineAlignmentsPlaceLinesAndTheBlock) {
  // Lines 16 and 32 pixels wide in a 200 x 100 rectangle at (100, 50); the block is 40 high.
  using A = TextAlignment;
  struct Case {
    A alignment;
    float firstX, secondX, firstBaseline;
  };
  const std::vector<Case> cases = {
      {A::UpperLeft, 100, 100, 136},   {A::UpperCenter, 192, 184, 136}, {A::UpperRight, 284, 268, 136},
      {A::MiddleLeft, 100, 100, 106},  {A::MiddleCenter, 192, 184, 106}, {A::MiddleRight, 284, 268, 106},
      {A::LowerLeft, 100, 100, 76},    {A::LowerCenter, 192, 184, 76},  {A::LowerRight, 284, 268, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    const TextLayout t = Lay("ab\nabcd", {100, 50, 200, 100}, c.alignment);
    ASSERT_EQ(t.glyphs.size(), 6u);
    EXPECT_EQ(t.pixelSize, 16);
    EXPECT_EQ(t.glyphs[0].x, c.firstX);
    EXPECT_EQ(t.glyphs[1].x, c.firstX + 8);
    EXPECT_EQ(t.glyphs[2].x, c.secondX);
    EXPECT_EQ(t.glyphs[0].baseline, c.firstBaseline);
    EXPECT_EQ(t.glyphs[2].baseline, c.firstBaseline - 20);
    EXPECT_EQ(t.size, Vector2(32, 40));
  }
}

TEST(TextLayout, WrapsAtSpacesBreaksLongWordsAndKeepsParagraphs) {
  struct Case {
    const char* what;
    std::string text;
    float width;
    bool wrap;
    std::vector<std::vector<float>> lines;  // pen x per glyph (rect at x = 0)
    int lineCount;
  };
  const std::vector<Case> cases = {
      {"fits", "aaa bbb", 60, true, {{0, 8, 16, 32, 40, 48}}, 1},
      {"third word wraps", "aaa bbb ccc", 60, true, {{0, 8, 16, 32, 40, 48}, {0, 8, 16}}, 2},
      {"spaces at the break are dropped", "aa    bb", 20, true, {{0, 8}, {0, 8}}, 2},
      {"long word between characters", "abcdeghikl", 30, true, {{0, 8, 16}, {0, 8, 16}, {0, 8, 16}, {0}}, 4},
      {"long word after a short one", "a bcdefgh", 30, true, {{0}, {0, 8, 16}, {0, 8, 16}, {0}}, 4},
      {"zero width: a character per line", "abc", 0, true, {{0}, {0}, {0}}, 3},
      {"no wrapping runs past", "aaa bbb ccc", 60, false, {{0, 8, 16, 32, 40, 48, 64, 72, 80}}, 1},
      {"newlines and an empty line", "a\n\nb\n", 100, true, {{0}, {0}}, 4},
      {"tab is a space, CR takes no room", "a\tb\r\nc", 100, true, {{0, 16}, {0}}, 2},
      {"kerning", "AVA", 100, true, {{0, 6, 14}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextLayout t = Lay(c.text, {0, 0, c.width, 400}, TextAlignment::UpperLeft, c.wrap);
    EXPECT_EQ(Lines(t), c.lines);
    EXPECT_EQ(t.lineCount, c.lineCount);
  }
  // Trailing spaces do not count for alignment; a wrapped line's width ends at its last word.
  EXPECT_EQ(Lay("ab   ", {0, 0, 100, 40}, TextAlignment::UpperRight).glyphs[0].x, 84);
  EXPECT_EQ(Lay("aaa bbb ccc", {0, 0, 60, 400}).size, Vector2(56, 40));
  // Ink that overhangs the pen keeps inside the rectangle: lines move by the overhang.
  EXPECT_EQ(Lay("ja", {0, 0, 100, 40}).glyphs[0].x, 2);
  EXPECT_EQ(Lay("af", {0, 0, 100, 40}, TextAlignment::UpperRight).glyphs[0].x, 81);
  EXPECT_EQ(Lay("af", {0, 0, 100, 40}).size, Vector2(19, 20));
}

TEST(TextLayout, ClippingKeepsTheLinesThatFitThenAligns) {
  const std::string five = "1\n2\n3\n4\n5";
  const TextLayout all = Lay(five, {0, 0, 100, 50}, TextAlignment::UpperLeft, true, false);
  EXPECT_EQ(all.glyphs.size(), 5u);
  EXPECT_EQ(all.drawnLines, 5);

  const TextLayout upper = Lay(five, {0, 0, 100, 50}, TextAlignment::UpperLeft, true, true);
  ASSERT_EQ(upper.glyphs.size(), 2u);  // two 20-pixel lines fit in 50
  EXPECT_EQ(upper.glyphs[0].glyph, '1');
  EXPECT_EQ(upper.lineCount, 5);
  EXPECT_EQ(upper.drawnLines, 2);
  const TextLayout lower = Lay(five, {0, 0, 100, 50}, TextAlignment::LowerLeft, true, true);
  ASSERT_EQ(lower.glyphs.size(), 2u);
  EXPECT_EQ(lower.glyphs[0].glyph, '1');
  EXPECT_EQ(lower.glyphs[1].baseline, 6);  // the kept block sits on the bottom edge
  EXPECT_TRUE(Lay("x", {0, 0, 100, 19}, TextAlignment::UpperLeft, true, true).glyphs.empty());
}

TEST(TextLayout, DegenerateSizesAndHugeTextAreBounded) {
  for (float line : {0.0f, -5.0f, NAN, 0.3f}) {
    EXPECT_TRUE(Lay("abc", {0, 0, 100, 100}, TextAlignment::UpperLeft, true, false, line).glyphs.empty()) << line;
  }
  EXPECT_TRUE(Lay("abc", {NAN, 0, 100, 100}).glyphs.empty());
  EXPECT_EQ(Lay("abc", {0, 0, 100, 100}, TextAlignment::UpperLeft, true, false, 1e30f).lineHeight, kMaxLinePixels);

  const TextLayout huge = Lay(std::string(kMaxLabelCodePoints + 1000, 'x'), {0, 0, 1000, 100});
  EXPECT_TRUE(huge.truncated);
  EXPECT_EQ(huge.glyphs.size(), kMaxLabelCodePoints);

  // Bad bytes show as U+FFFD; characters the font lacks keep their place as glyph 0.
  const TextLayout bad = Lay("a\xFF\U0001F600", {0, 0, 100, 100});
  ASSERT_EQ(bad.glyphs.size(), 3u);
  EXPECT_EQ(bad.glyphs[1].glyph, 0xFFFDu);
  EXPECT_EQ(bad.glyphs[2].glyph, 0u);
  EXPECT_EQ(bad.glyphs[2].x, 16);
}

TEST(TextLayout, BuiltInFontLandsOnWholePixelsAtAnyScale) {
  font::FontFace face = font::LoadBuiltInFont();
  const TextLayout t = LayOutText("Grüße, ½ €", {{10.3f, 7.7f, 500, 60}, TextAlignment::MiddleCenter, true, false,
                                                  14 * 1.37f},
                                  face);
  ASSERT_EQ(t.glyphs.size(), 8u);
  for (const LaidOutGlyph& g : t.glyphs) {
    EXPECT_EQ(g.x, std::round(g.x));
    EXPECT_EQ(g.baseline, t.glyphs[0].baseline);
    EXPECT_NE(g.glyph, 0u);
  }
  EXPECT_EQ(t.glyphs[0].baseline, std::round(t.glyphs[0].baseline));
  EXPECT_GT(t.size.x, 60);
  EXPECT_LT(t.size.x, 120);
}

}  // namespace
}  // namespace orvane::render
