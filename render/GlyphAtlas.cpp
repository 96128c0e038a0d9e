/*
 * Packs rendered glyph bitmaps into a few large textures and hands out where each one lies. Get
 * answers from entries_ when it can; otherwise it renders the glyph, finds room through Place, a
 * new page or a cleared one, copies the pixels and has the texture cache refresh that page. uses_
 * acts as a clock that stamps pages, and each page lists its keys so that clearing it also drops
 * its entries.
 */
#include "render/GlyphAtlas.h"

#include <algorithm>

#include "render/TextureCache.h"

namespace orvane::render {

GlyphAtlas::GlyphAtlas(TextureCache& textures) : textures_(textures) {}

GlyphAtlas::~GlyphAtlas() {
  for (const Page& p : pages_) textures_.Forget(p.texture.get());
}

GlyphAtlas::Page& GlyphAtlas::NewPage() {
  Page page;
  page.texture = std::make_unique<Texture2D>(kPageSize, kPageSize, TextureFormat::R8);
  page.texture->filterMode = FilterMode::Bilinear;  // scaled glyphs of very large text stay smooth
  // Growing the vector moves the pages, but each texture stays at its heap address, so
  // AtlasGlyph::page pointers remain valid.
  pages_.push_back(std::move(page));
  return pages_.back();
}

void GlyphAtlas::ClearPage(Page& page) {
  for (std::uint64_t key : page.keys) entries_.erase(key);
  page.keys.clear();
  page.shelves.clear();
  page.nextY = 0;
  std::fill(page.texture->RawData().begin(), page.texture->RawData().end(), std::uint8_t{0});
  textures_.Refresh(page.texture.get());
  ++pagesCleared_;
}

// A shelf about as tall as the glyph with room left, else a new shelf below the last.
bool GlyphAtlas::Place(Page& page, int width, int height, int& x, int& y) {
  for (Shelf& s : page.shelves) {
    // For a height of 20 this takes shelves 20 to 27 tall (20 + 5 + 2), so small glyphs do not
    // waste tall shelves.
    if (s.height >= height && s.height <= height + height / 4 + 2 && kPageSize - s.x >= width) {
      x = s.x;
      y = s.y;
      s.x += width;
      return true;
    }
  }
  if (kPageSize - page.nextY < height) return false;
  page.shelves.push_back({page.nextY, height, width});
  x = 0;
  y = page.nextY;
  page.nextY += height;
  return true;
}

const AtlasGlyph* GlyphAtlas::Find(std::uint32_t glyph, int pixelSize) const {
  auto it = entries_.find(Key(glyph, pixelSize));
  return it == entries_.end() ? nullptr : &it->second.glyph;
}

AtlasGlyph GlyphAtlas::Get(font::FontFace& font, std::uint32_t glyph, int pixelSize) {
  const std::uint64_t key = Key(glyph, pixelSize);
  ++uses_;
  if (auto it = entries_.find(key); it != entries_.end()) {
    if (it->second.page >= 0) pages_[static_cast<std::size_t>(it->second.page)].lastUse = uses_;
    return it->second.glyph;
  }
  if (entries_.size() >= kMaxEntries) {
    for (Page& p : pages_) ClearPage(p);
    // ClearPage dropped the entries the pages list; this drops the blank ones, which belong to no
    // page.
    entries_.clear();
  }

  const font::GlyphBitmap bitmap = font.Render(glyph, pixelSize);
  AtlasGlyph entry;
  entry.width = bitmap.width;
  entry.height = bitmap.height;
  entry.left = bitmap.left;
  entry.top = bitmap.top;
  const int w = bitmap.width + 2 * kPadding, h = bitmap.height + 2 * kPadding;
  // Blank and oversized glyphs are cached too, without a page, so they are not rendered again on
  // each call.
  if (bitmap.width == 0 || bitmap.height == 0 || w > kPageSize || h > kPageSize) {
    entry.width = entry.height = 0;
    entries_.emplace(key, Entry{entry, -1});
    return entry;
  }

  Page* page = nullptr;
  int x = 0, y = 0;
  for (Page& p : pages_) {
    if (Place(p, w, h, x, y)) {
      page = &p;
      break;
    }
  }
  if (!page && static_cast<int>(pages_.size()) < kMaxPages) {
    page = &NewPage();
    Place(*page, w, h, x, y);
  }
  if (!page) {
    page = &*std::min_element(pages_.begin(), pages_.end(),
                              [](const Page& a, const Page& b) { return a.lastUse < b.lastUse; });
    ClearPage(*page);
    // Succeeds on an empty page, since w and h were checked against kPageSize.
    Place(*page, w, h, x, y);
  }
  page->lastUse = uses_;

  // Bitmap rows run from the top; texture rows from the bottom.
  Texture2D& t = *page->texture;
  for (int row = 0; row < bitmap.height; ++row) {
    // With y = 0 and 12 rows, row 0 lands in texture row 12 and row 11 in row 1, leaving row 0 as
    // padding.
    auto dst = t.RowData(y + kPadding + bitmap.height - 1 - row);
    std::copy_n(bitmap.coverage.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width, bitmap.width,
                dst.begin() + x + kPadding);
  }
  const float size = static_cast<float>(kPageSize);
  entry.page = &t;
  entry.uv = {static_cast<float>(x + kPadding) / size, static_cast<float>(y + kPadding) / size,
              static_cast<float>(bitmap.width) / size, static_cast<float>(bitmap.height) / size};
  page->keys.push_back(key);
  entries_.emplace(key, Entry{entry, static_cast<int>(page - pages_.data())});
  textures_.Refresh(&t);
  return entry;
}

}  // namespace orvane::render
