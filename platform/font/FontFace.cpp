/*
 * Wraps one FreeType face and turns its glyph data into pixel metrics and coverage bitmaps.
 * FromFile checks and reads the file and hands the bytes to FromBytes, which opens the face and
 * rejects fonts that the other methods could not use. The face has one current pixel size and one
 * glyph slot, which all calls share, so measuring and rendering set the size first and copy their
 * results out before returning. Loading problems throw FontError, whereas a glyph that cannot be
 * loaded later just gives default or empty results.
 */
#include "platform/font/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "engine/Files.h"

namespace orvane::font {
namespace {

const char* FreeTypeMessage(FT_Error error) {
#undef FTERRORS_H_
// These macros turn FreeType's own error list into the rows of kMessages when it is included
// below. The guard is undefined first because freetype.h has already pulled that header in, and a
// second include would otherwise expand to nothing.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
  static const struct {
    int code;
    const char* message;
  } kMessages[] =
#include FT_ERRORS_H
      for (const auto& m : kMessages) {
    // The list ends with a null message, which must not be returned.
    if (m.message && m.code == error) return m.message;
  }
  return "unknown FreeType error";
}

std::string Describe(FT_Error error) {
  // The longest code, eight hex digits, needs 14 bytes with its terminator.
  char code[16];
  std::snprintf(code, sizeof code, " (0x%02x)", static_cast<unsigned>(error));
  return std::string(FreeTypeMessage(error)) + code;
}

// 26.6 fixed point to pixels.
float Pixels(FT_Pos v) { return static_cast<float>(v) / 64.0f; }

}  // namespace

// Owns the FreeType objects and the state of one face. It also cleans up when FromBytes throws
// halfway, so both handles may still be null on destruction.
struct FontFace::Impl {
  std::string name;
  std::vector<std::uint8_t> bytes;  // FreeType reads the face from here for its whole life
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int size = 0;  // the pixel size set on the face
  // Glyph metrics already measured, keyed by glyph and pixel size together.
  std::unordered_map<std::uint64_t, GlyphMetrics> metrics;

  ~Impl() {
    // The face belongs to the library and must go first. The bytes are released after this body
    // has run, when FreeType no longer reads them.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  [[noreturn]] void Fail(const std::string& what, FT_Error error) const {
    throw FontError(name + ": " + what + ": " + Describe(error));
  }

  // Sets the size; false when FreeType refuses it (the face's metrics are then unusable).
  bool SetSize(int pixels) {
    pixels = std::clamp(pixels, 1, kMaxPixelSize);
    if (pixels == size) return true;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
      // Sizes are clamped to at least 1, so 0 matches no request and the next call tries again.
      size = 0;
      return false;
    }
    size = pixels;
    return true;
  }

  // Leaves the glyph in the face's single slot, where it stays only until the next load.
  bool Load(std::uint32_t glyph, int pixels) {
    if (!SetSize(pixels) || glyph >= static_cast<std::uint32_t>(face->num_glyphs)) return false;
    return FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0;
  }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying Impl through its pointer needs the complete type. A moved-from
// face has no Impl and may only be assigned to or destroyed.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

FontFace FontFace::FromFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw FontError(path + ": no such font file");
  if (!std::filesystem::is_regular_file(status)) throw FontError(path + ": not a regular file");
  const auto size = std::filesystem::file_size(path, ec);
  // Rejects an oversized file before reading it. The limit is passed to the read as well, since
  // the file can change in between.
  if (!ec && size > kMaxFileBytes) {
    throw FontError(path + ": font file of " + std::to_string(size) + " bytes is larger than the " +
                    std::to_string(kMaxFileBytes >> 20) + " MiB allowed");
  }
  auto bytes = Files::ReadAllBytes(path, kMaxFileBytes);
  if (!bytes) throw FontError(path + ": cannot read the font file (or it grew beyond the size allowed)");
  return FromBytes(std::move(*bytes), path);
}

FontFace FontFace::FromBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  if (bytes.size() > kMaxFileBytes) throw FontError(name + ": font data larger than allowed");
  if (bytes.empty()) throw FontError(name + ": empty font file");
  // Stored before the face is opened, because FreeType keeps a pointer to this data and makes no
  // copy.
  impl->bytes = std::move(bytes);
  if (FT_Error e = FT_Init_FreeType(&impl->library)) impl->Fail("cannot start FreeType", e);
  if (FT_Error e = FT_New_Memory_Face(impl->library, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), 0,
                                      &impl->face)) {
    // Keeps the destructor from releasing a face that was never opened.
    impl->face = nullptr;
    impl->Fail("not a usable font", e);
  }
  FT_Face f = impl->face;
  if (!FT_IS_SCALABLE(f)) throw FontError(name + ": not a scalable (outline) font");
  if (f->units_per_EM == 0 || f->num_glyphs <= 0) throw FontError(name + ": font without glyphs or em size");
  // GlyphIndex passes Unicode code points, so a font without such a map is refused here.
  if (FT_Error e = FT_Select_Charmap(f, FT_ENCODING_UNICODE)) impl->Fail("no Unicode character map", e);
  // Tries a size once, so a font that cannot be scaled fails at load time.
  if (!impl->SetSize(16)) throw FontError(name + ": the font refuses pixel sizes");
  return FontFace(std::move(impl));
}

const std::string& FontFace::Name() const { return impl_->name; }

std::string FontFace::FamilyName() const {
  // FreeType leaves the family name null when the font has none, and a std::string must not be
  // built from null.
  return impl_->face->family_name ? impl_->face->family_name : "";
}

bool FontFace::HasKerning() const { return FT_HAS_KERNING(impl_->face); }

// Returns 0, the missing-glyph index, for characters the font doesn't cover.
std::uint32_t FontFace::GlyphIndex(char32_t codePoint) {
  return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(codePoint));
}

LineMetrics FontFace::Line(int pixelSize) {
  if (!impl_->SetSize(pixelSize)) return {};
  const FT_Size_Metrics& m = impl_->face->size->metrics;
  LineMetrics line{Pixels(m.ascender), Pixels(m.descender), Pixels(m.height)};
  // Broken fonts may carry nonsense here; keep the baseline inside the line.
  const float em = static_cast<float>(impl_->size);
  // The descender is negative below the baseline. If all three values are rejected at 16 pixels,
  // the line gets 12.8, -3.2 and a height of 16.
  if (!(line.ascender > 0) || line.ascender > 4 * em) line.ascender = 0.8f * em;
  if (!(line.descender <= 0) || line.descender < -4 * em) line.descender = -0.2f * em;
  // Comes last because it builds on the ascender and descender after their correction.
  if (!(line.lineHeight > 0) || line.lineHeight > 8 * em) line.lineHeight = line.ascender - line.descender;
  return line;
}

GlyphMetrics FontFace::Metrics(std::uint32_t glyph, int pixelSize) {
  // Clamped before the key is built, so that sizes which load identically share one entry.
  pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
  // The glyph sits above the low 16 bits and the size within them: glyph 3 at 16 pixels gives 3 *
  // 65536 + 16 = 196624.
  const std::uint64_t key = (std::uint64_t{glyph} << 16) | static_cast<std::uint64_t>(pixelSize);
  if (auto it = impl_->metrics.find(key); it != impl_->metrics.end()) return it->second;
  GlyphMetrics m;
  if (impl_->Load(glyph, pixelSize)) {
    const FT_Glyph_Metrics& g = impl_->face->glyph->metrics;
    // The right ink edge is bearing plus width: a bearing of 64 and a width of 512 in 26.6 units
    // give ink from 1 to 9 pixels.
    m = {Pixels(impl_->face->glyph->advance.x), Pixels(g.horiBearingX), Pixels(g.horiBearingX + g.width)};
    const float limit = 8.0f * static_cast<float>(pixelSize);
    if (!(m.advance >= 0 && m.advance <= limit)) m.advance = 0;
    if (!(std::abs(m.inkLeft) <= limit && std::abs(m.inkRight) <= limit && m.inkLeft <= m.inkRight)) {
      // Falls back to the full advance box, so the advance has to be checked first.
      m.inkLeft = 0, m.inkRight = m.advance;
    }
  }
  // Dropping everything at once bounds the memory; entries are simply measured again. Failed
  // glyphs are stored too, which saves repeated load attempts.
  if (impl_->metrics.size() >= 65536) impl_->metrics.clear();
  impl_->metrics.emplace(key, m);
  return m;
}

float FontFace::Kerning(std::uint32_t left, std::uint32_t right, int pixelSize) {
  if (!FT_HAS_KERNING(impl_->face) || !impl_->SetSize(pixelSize)) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(impl_->face, left, right, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  const float k = Pixels(delta.x);
  const float em = static_cast<float>(impl_->size);
  // An adjustment of more than one em is taken as bad font data and ignored.
  return std::isfinite(k) && std::abs(k) <= em ? k : 0;
}

float FontFace::LineHeightPerEm() {
  const FT_Face f = impl_->face;
  // Uses design units, so no pixel size is needed: 2300 over 2000 units gives 1.15. FromBytes has
  // already refused a zero em size.
  const float h = static_cast<float>(f->height) / static_cast<float>(f->units_per_EM);
  return h > 0.5f && h < 4.0f ? h : 1.2f;
}

GlyphBitmap FontFace::Render(std::uint32_t glyph, int pixelSize) {
  GlyphBitmap out;
  if (!impl_->Load(glyph, pixelSize)) return out;
  FT_GlyphSlot slot = impl_->face->glyph;
  // An outline far beyond the em would make a huge bitmap: not drawn.
  const float limit = 4.0f * static_cast<float>(impl_->size) + 16.0f;
  // Checked before rendering, so the large bitmap is never allocated. At 16 pixels the limit is
  // 80.
  if (Pixels(slot->metrics.width) > limit || Pixels(slot->metrics.height) > limit) return out;
  // A font may supply a ready-made bitmap for this size, which needs no rendering. Unless it is
  // 8-bit gray, the next check returns an empty result.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0 || !b.buffer) return out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  // left runs from the pen position to the first column, and top from the baseline up to the first
  // row.
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.coverage.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  const int pitch = b.pitch;
  for (int y = 0; y < out.height; ++y) {
    // Rows may be padded, so the step is the pitch and not the width. A negative pitch means the
    // bottom row comes first in memory; the output is always top row first and tightly packed.
    const std::uint8_t* row = pitch >= 0 ? b.buffer + static_cast<std::ptrdiff_t>(y) * pitch
                                         : b.buffer + static_cast<std::ptrdiff_t>(out.height - 1 - y) * -pitch;
    std::copy(row, row + out.width, out.coverage.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  }
  return out;
}

}  // namespace orvane::font
