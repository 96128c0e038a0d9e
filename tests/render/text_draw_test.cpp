/*
 * Draws labels through the renderer's text drawing and judges the pictures by where their ink
 * lies, not by exact pixels. Label builds the text settings, Draw turns them into a read-back
 * picture, and InkOf reduces that to a pixel count and bounding box, on which the tests base their
 * checks. Rectangles and pictures both count y from the bottom, so higher text has larger y.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GpuFixture.h"
#include "engine/TextLabel.h"
#include "render/ScreenDrawList.h"

namespace orvane::render::test {
namespace {

using TextDrawTest = GpuTest;

// Bounds are inclusive pixel indices. They start reversed so that the first inked pixel sets all
// four; while count is 0 they and the centres mean nothing, which is why Height and Inside test
// count first.
struct Ink {
  int count = 0;
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  float CenterX() const { return (minX + maxX) * 0.5f; }
  float CenterY() const { return (minY + maxY) * 0.5f; }
  int Height() const { return count ? maxY - minY + 1 : 0; }
  // The far edges are exclusive: a rectangle at x 40 and 240 wide holds pixels 40..279. A picture
  // without ink is never inside, so a label that failed to draw cannot pass.
  bool Inside(const Rect& r) const {
    return count && minX >= r.x && maxX < r.XMax() && minY >= r.y && maxY < r.YMax();
  }
};

Ink InkOf(const Texture2D& picture) {
  Ink ink;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const Color32 c = picture.GetPixel32(x, y);
      // The brightest channel decides, so a red label counts just like a white one; values up to
      // 40 are taken as background, which drops the faintest edge pixels.
      if (std::max({c.r, c.g, c.b}) <= 40) continue;
      ++ink.count;
      ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
      ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
    }
  return ink;
}

// Fields not set here keep their defaults, and the wrapping test relies on them: lines wrap and
// overflow is not clipped until it changes those flags.
TextLabel Label(const std::string& text, TextAlignment a = TextAlignment::UpperLeft, float size = 20) {
  TextLabel label;
  label.text = text;
  label.alignment = a;
  label.fontSize = size;
  label.color = Color::white;
  return label;
}

// The text is first recorded into the list and reaches the screen with DrawScreenList. The
// rectangle is in picture pixels, so ink beyond w x h is cut off and InkOf cannot see it.
Texture2D Draw(Renderer& r, const TextLabel& label, const Rect& rect, int w = 320, int h = 160, float scale = 1) {
  ScreenDrawList canvas;
  r.Text().Draw(canvas, rect, label, scale);
  r.BeginFrame(w, h);
  r.DrawScreenList(canvas);
  Texture2D out;
  EXPECT_TRUE(r.ReadScreen(out));
  return out;
}

// Checks the ink of a picture, writing it as an artifact when a check fails.
#define EXPECT_PICTURE(name, picture, condition)                                            \
  do {                                                                                      \
    if (!(condition))                                                                       \
      ADD_FAILURE() << #condition << "; ink x " << InkOf(picture).minX << ".." << InkOf(picture).maxX << ", y "  \
                    << InkOf(picture).minY << ".." << InkOf(picture).maxY << "; picture " << WriteArtifact(name, picture); \
  } while (0)

TEST_F(TextDrawTest, InkLiesInsideTheRectangleAndFollowsTheAlignment) {
  // Stops the test at once without a font, as the ink checks below would then fail for a
  // misleading reason.
  ASSERT_TRUE(R().Text().HasFont());
  const Rect rect{40, 30, 240, 100};
  float x[9], y[9];
  // The alignments are numbered row by row from the upper left, so index = row * 3 + column; 4 is
  // row 1, column 1, the middle centre.
  for (int a = 0; a < 9; ++a) {
    TextLabel label = Label("Hello, Wörld\nquick fox", static_cast<TextAlignment>(a));
    label.color = Color::red;
    const Texture2D picture = Draw(R(), label, rect);
    const Ink ink = InkOf(picture);
    const std::string name = "text_align_" + std::to_string(a);
    EXPECT_PICTURE(name, picture, ink.count > 200);
    EXPECT_PICTURE(name, picture, ink.Inside(rect));
    EXPECT_PICTURE(name, picture, ink.Height() > 30 && ink.Height() <= 40);  // two lines of 20 pixels
    const Color32 sample = picture.GetPixel32(ink.minX, ink.minY);
    EXPECT_EQ(sample.g, 0) << "the label's colour";
    x[a] = ink.CenterX();
    y[a] = ink.CenterY();
  }
  for (int row = 0; row < 3; ++row) {
    EXPECT_LT(x[row * 3], x[row * 3 + 1] - 50) << "left of centre, row " << row;
    EXPECT_LT(x[row * 3 + 1], x[row * 3 + 2] - 50) << "centre left of right, row " << row;
    EXPECT_NEAR(x[row * 3 + 1], rect.Center().x, 3);
  }
  // Two 20-pixel lines leave 60 of the 100 pixels free, so a step from upper to middle or middle
  // to lower moves the text about 30 pixels, well above the 20 asked for.
  for (int column = 0; column < 3; ++column) {
    EXPECT_GT(y[column], y[3 + column] + 20) << "upper above middle";
    EXPECT_GT(y[3 + column], y[6 + column] + 20) << "middle above lower";
    EXPECT_NEAR(y[3 + column], rect.Center().y, 4);
  }
}

TEST_F(TextDrawTest, WrappingAddsLinesAndClippingDropsThoseBelow) {
  const std::string sentence = "The visitor tries on a jacket and a shirt";
  const Rect narrow{20, 10, 120, 140};
  TextLabel label = Label(sentence);
  const Texture2D wrapped = Draw(R(), label, narrow);
  const Ink w = InkOf(wrapped);
  EXPECT_PICTURE("text_wrapped", wrapped, w.Inside(narrow) && w.Height() > 60);
  // Measure counts whole lines, while ink stops short of the outer line edges. Adding 10 before
  // rounding to a multiple of 20 recovers the line count: ink 72 high gives 82 / 20 = 4.1, so 4
  // lines or 80 pixels.
  EXPECT_NEAR(R().Text().Measure(label, narrow.width).y, 20 * std::round((w.Height() + 10) / 20.0f), 0.01f);

  label.wrapLines = false;
  const Texture2D single = Draw(R(), label, narrow);
  const Ink s = InkOf(single);
  // Without wrapping the sentence stays on one line and runs past the right edge at x 140; the
  // picture is 320 wide, so that overflow is visible.
  EXPECT_PICTURE("text_unwrapped", single, s.Height() <= 20 && s.maxX >= narrow.XMax());

  // Five lines in a rectangle two lines high: clipping keeps the first two.
  TextLabel five = Label("one\ntwo\nthree\nfour\nfive");
  // The top edge is at y 105. Five lines need 100 pixels and reach down to about y 5, still within
  // the picture, so unclipped overflow can be seen; 45 pixels hold two lines but not three.
  const Rect low{20, 60, 200, 45};
  const Ink overflow = InkOf(Draw(R(), five, low));
  EXPECT_LT(overflow.minY, low.y);
  five.clipOverflow = true;
  const Texture2D clipped = Draw(R(), five, low);
  const Ink c = InkOf(clipped);
  EXPECT_PICTURE("text_clipped", clipped, c.Inside(low) && c.Height() > 20 && c.Height() <= 40);
}

TEST_F(TextDrawTest, NonAsciiAndMissingCharactersDrawGlyphs) {
  const Rect rect{10, 10, 300, 60};
  const Texture2D all = Draw(R(), Label("Grüße, ½ €"), rect);
  EXPECT_PICTURE("text_non_ascii", all, InkOf(all).count > 150 && InkOf(all).Inside(rect));
  // The umlaut adds ink above the letter; a symbol and a missing character draw something.
  const Ink u = InkOf(Draw(R(), Label("u"), rect)), uu = InkOf(Draw(R(), Label("ü"), rect));
  // Both labels share rectangle, size and alignment, hence the baseline, so any difference in
  // count or top edge comes from the umlaut.
  EXPECT_GT(uu.count, u.count);
  EXPECT_GT(uu.maxY, u.maxY + 2);
  // A lone \xFF byte is not valid UTF-8. Like a character the font lacks, it must leave a visible
  // mark instead of vanishing.
  for (const char* text : {"€", "½", "\u4E2D", "\xFF"}) EXPECT_GT(InkOf(Draw(R(), Label(text), rect)).count, 20) << text;
}

TEST_F(TextDrawTest, GlyphsAddedInALaterFrameAreUploaded) {
  const Rect rect{10, 10, 300, 60};
  // No other test here uses size 23, and atlas entries are kept per glyph and size. W and M
  // therefore join the atlas only after this first picture is drawn; if their pixels did not reach
  // the GPU, the second picture would show little more ink than this one.
  const int before = InkOf(Draw(R(), Label("l", TextAlignment::UpperLeft, 23), rect)).count;
  const Texture2D later = Draw(R(), Label("lWM", TextAlignment::UpperLeft, 23), rect);
  EXPECT_PICTURE("text_later_glyphs", later, InkOf(later).count > 3 * before);
}

TEST_F(TextDrawTest, ScaleAndHugeSizesStayInsideAndNothingForBadSizes) {
  // The canvas scale multiplies the font size; sizes above the rasteriser's limit are scaled up.
  const Ink small = InkOf(Draw(R(), Label("Hg"), {10, 10, 300, 140}, 320, 160, 1));
  // The same label in the same rectangle, so only the scale differs; the 3 pixels of slack cover
  // rounding of the size and of the ink edges.
  const Ink doubled = InkOf(Draw(R(), Label("Hg"), {10, 10, 300, 140}, 320, 160, 2));
  EXPECT_NEAR(doubled.Height(), 2 * small.Height(), 3);
  // Matches the 640 x 480 picture passed below, since the default 320 x 160 would cut a letter of
  // this size.
  const Rect big{0, 0, 640, 480};
  const Texture2D huge = Draw(R(), Label("H", TextAlignment::MiddleCenter, 400), big, 640, 480);
  EXPECT_PICTURE("text_huge", huge, InkOf(huge).Inside(big) && InkOf(huge).Height() > 200);
  for (float size : {0.0f, -3.0f, NAN}) EXPECT_EQ(InkOf(Draw(R(), Label("abc", TextAlignment::UpperLeft, size), big)).count, 0);
}

}  // namespace
}  // namespace orvane::render::test
