#pragma once
// Glyph coverage bitmaps packed on shelves into R8 atlas pages, one entry per (glyph, pixel
// size), rasterised on first use. Pages are allocated as needed up to kMaxPages; when all are
// full the page used least recently is cleared and refilled (quads already made from it this
// frame may then show other glyphs, so the bound is set well above what a screen of text uses). The texture
// cache is told to upload a page again whenever glyphs are added to it.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/graphics/Texture2D.h"
#include "math/Rect.h"
#include "platform/font/FontFace.h"

namespace orvane::render {

class TextureCache;

struct AtlasGlyph {
  const Texture2D* page = nullptr;  // null for a blank glyph (nothing to draw)
  Rect uv;
  int width = 0, height = 0;  // bitmap size in pixels
  int left = 0, top = 0;      // bitmap corner from the pen: right, and up from the baseline
};

class GlyphAtlas {
 public:
  static constexpr int kPageSize = 1024;
  static constexpr int kMaxPages = 4;
  static constexpr std::size_t kMaxEntries = 16384;  // beyond that every page is cleared
  static constexpr int kPadding = 1;                 // empty pixels around each glyph (filtering)

  explicit GlyphAtlas(TextureCache& textures);
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  AtlasGlyph Get(font::FontFace& font, std::uint32_t glyph, int pixelSize);
  // The cached entry, if any (nothing is rasterised).
  const AtlasGlyph* Find(std::uint32_t glyph, int pixelSize) const;

  std::size_t Entries() const { return entries_.size(); }
  int Pages() const { return static_cast<int>(pages_.size()); }
  int PagesCleared() const { return pagesCleared_; }

 private:
  struct Shelf {
    int y = 0, height = 0, x = 0;
  };
  struct Page {
    std::unique_ptr<Texture2D> texture;
    std::vector<Shelf> shelves;
    int nextY = 0;
    std::vector<std::uint64_t> keys;
    std::uint64_t lastUse = 0;
  };
  struct Entry {
    AtlasGlyph glyph;
    int page = -1;  // -1 for a blank glyph
  };
  static std::uint64_t Key(std::uint32_t glyph, int pixelSize) {
    return (std::uint64_t{glyph} << 16) | static_cast<std::uint64_t>(pixelSize & 0xFFFF);
  }
  bool Place(Page& page, int width, int height, int& x, int& y);
  void ClearPage(Page& page);
  Page& NewPage();

  TextureCache& textures_;
  std::vector<Page> pages_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t uses_ = 0;
  int pagesCleared_ = 0;
};

}  // namespace orvane::render
