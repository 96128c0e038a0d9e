#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "platform/font/BuiltInFont.h"
#include "render/GlyphAtlas.h"
#include "render/TextureCache.h"

namespace orvane::render {
namespace {

// The entry's atlas pixels are the glyph's bitmap, its top row at the top of the uv rectangle.
void ExpectHolds(const AtlasGlyph& a, font::FontFace& face, std::uint32_t glyph, int size) {
  const font::GlyphBitmap b = face.Render(glyph, size);
  ASSERT_TRUE(a.page);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  const int x0 = static_cast<int>(std::lround(a.uv.x * GlyphAtlas::kPageSize));
  const int y0 = static_cast<int>(std::lround(a.uv.y * GlyphAtlas::kPageSize));
  int wrong = 0;
  for (int row = 0; row < b.height; ++row)
    for (int x = 0; x < b.width; ++x)
      wrong += a.page->GetPixel32(x0 + x, y0 + b.height - 1 - row).r != b.coverage[row * b.width + x];
  EXPECT_EQ(wrong, 0) << "glyph " << glyph << " at " << size;
}

TEST(GlyphAtlas, PacksWithoutOverlapAndRecyclesPagesWithinItsBound) {
  font::FontFace face = font::LoadBuiltInFont();
  TextureCache textures;  // no GL: only told to refresh
  GlyphAtlas atlas(textures);
  std::vector<std::pair<std::uint32_t, int>> asked;
  for (int size = 12; size <= 256; size += 8)
    for (char32_t c = U'A'; c <= U'z'; c += 3) asked.emplace_back(face.GlyphIndex(c), size);
  // A glyph drawn all the time keeps its place: the page cleared is the one used least recently.
  const std::uint32_t hot = face.GlyphIndex(U'H');
  const AtlasGlyph hotEntry = atlas.Get(face, hot, 20);
  for (auto [glyph, size] : asked) {
    const AtlasGlyph a = atlas.Get(face, glyph, size);
    EXPECT_LE(atlas.Pages(), GlyphAtlas::kMaxPages);
    if (a.page) ExpectHolds(a, face, glyph, size);
    const AtlasGlyph* h = atlas.Find(hot, 20);
    ASSERT_TRUE(h && h->page == hotEntry.page && h->uv == hotEntry.uv) << "glyph " << glyph << " at " << size;
    atlas.Get(face, hot, 20);
  }
  ExpectHolds(hotEntry, face, hot, 20);
  EXPECT_EQ(atlas.Pages(), GlyphAtlas::kMaxPages);
  EXPECT_GT(atlas.PagesCleared(), 0) << "the sizes asked for need more than the atlas holds";

  // Every glyph still cached holds its own pixels: no shelf overlaps another, none survived a clear.
  int cached = 0;
  for (auto [glyph, size] : asked) {
    if (const AtlasGlyph* a = atlas.Find(glyph, size); a && a->page) {
      ++cached;
      ExpectHolds(*a, face, glyph, size);
    }
  }
  EXPECT_GT(cached, 20);
  EXPECT_LT(cached, static_cast<int>(asked.size()));

  // Blank glyphs take no room; a glyph asked for again comes from the cache.
  EXPECT_EQ(atlas.Get(face, face.GlyphIndex(U' '), 20).page, nullptr);
  const std::size_t entries = atlas.Entries();
  atlas.Get(face, asked.back().first, asked.back().second);
  EXPECT_EQ(atlas.Entries(), entries);
}

}  // namespace
}  // namespace orvane::render
