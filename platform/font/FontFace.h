#pragma once
// A scalable font face read from a TrueType/OpenType file through FreeType: glyph lookup,
// metrics and coverage bitmaps at integer pixel sizes (the em in pixels). Font files are outside
// input: the file size is bounded, every FreeType failure becomes a FontError naming the file, and
// glyphs whose outline is absurdly large for their size yield no bitmap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::font {

class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Vertical metrics of a size in pixels, y up from the baseline.
struct LineMetrics {
  float ascender = 0;   // top of the tallest glyphs, above the baseline (> 0)
  float descender = 0;  // bottom of descenders, below the baseline (<= 0)
  float lineHeight = 0; // baseline-to-baseline distance
};

// A glyph's coverage at a pixel size: `width` x `height` bytes, rows from the top. The bitmap's
// top-left corner is `left` pixels right of the pen and `top` pixels above the baseline.
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;
  std::vector<std::uint8_t> coverage;
};

// A glyph's horizontal extent at a pixel size, from its pen position: the pen advance and the
// columns its ink covers (a 'j' may start left of the pen, an 'f' end past its advance).
struct GlyphMetrics {
  float advance = 0;
  float inkLeft = 0, inkRight = 0;
};

// What text layout needs of a font. Glyph 0 is the font's missing-glyph (.notdef) box.
class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  virtual std::uint32_t GlyphIndex(char32_t codePoint) = 0;
  virtual LineMetrics Line(int pixelSize) = 0;
  virtual GlyphMetrics Metrics(std::uint32_t glyph, int pixelSize) = 0;
  // Kerning between two glyphs in pixels (usually <= 0).
  virtual float Kerning(std::uint32_t left, std::uint32_t right, int pixelSize) = 0;
  // The line height as a multiple of the em (to size text by its line height).
  virtual float LineHeightPerEm() = 0;
};

class FontFace final : public FontMetrics {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
  static constexpr int kMaxPixelSize = 4096;  // larger sizes are clamped

  // Throws FontError (message with the file name) for a missing, oversized or unusable file.
  static FontFace FromFile(const std::string& path);
  // `name` is used in error messages.
  static FontFace FromBytes(std::vector<std::uint8_t> bytes, const std::string& name);

  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace() override;

  const std::string& Name() const;
  std::string FamilyName() const;
  bool HasKerning() const;

  std::uint32_t GlyphIndex(char32_t codePoint) override;
  LineMetrics Line(int pixelSize) override;
  GlyphMetrics Metrics(std::uint32_t glyph, int pixelSize) override;
  float Advance(std::uint32_t glyph, int pixelSize) { return Metrics(glyph, pixelSize).advance; }
  float Kerning(std::uint32_t left, std::uint32_t right, int pixelSize) override;
  float LineHeightPerEm() override;
  // The glyph's coverage; an empty bitmap for blank glyphs and glyphs FreeType cannot load.
  GlyphBitmap Render(std::uint32_t glyph, int pixelSize);

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::font
