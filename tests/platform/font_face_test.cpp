/*
 * Checks that the built-in font gives plausible metrics, kerning and bitmaps, and that a damaged
 * font file is either refused with a FontError or yields a face that still answers queries. The
 * second test derives its bad files from the bytes of the real font, writes them to a temporary
 * folder and sends each through the same load-and-query loop. It then points the ORVANE_FONT
 * variable at one of them, so the variable must be put back and the folder removed last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Files.h"
#include "platform/font/BuiltInFont.h"
#include "platform/font/FontFace.h"

namespace orvane::font {
namespace {

namespace fs = std::filesystem;

// A failed read is recorded as a non-fatal failure and gives an empty vector, since ASSERT macros
// cannot be used in a function that returns a value. The caller has to check the size before
// slicing the bytes.
std::vector<std::uint8_t> DejaVuBytes() {
  auto bytes = Files::ReadAllBytes(kDejaVuSansPath);
  EXPECT_TRUE(bytes) << kDejaVuSansPath;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Counts the pixels that are more than half covered, so faint smoothed edges do not count as
// drawn.
int Ink(const GlyphBitmap& b) {
  int n = 0;
  for (auto c : b.coverage) n += c > 128 ? 1 : 0;
  return n;
}

TEST(FontFace, BuiltInFontHasMetricsKerningAndBitmaps) {
  FontFace face = LoadBuiltInFont();
  EXPECT_EQ(face.FamilyName(), "DejaVu Sans");
  const LineMetrics line = face.Line(32);
  EXPECT_GT(line.ascender, 25);
  EXPECT_LT(line.descender, -5);
  EXPECT_NEAR(line.lineHeight, 32 * face.LineHeightPerEm(), 2.0f);
  EXPECT_NEAR(face.LineHeightPerEm(), 2384.0f / 2048.0f, 1e-3f);  // DejaVu Sans: ascender - descender

  const auto M = face.GlyphIndex(U'M'), i = face.GlyphIndex(U'i');
  ASSERT_NE(M, 0u);
  EXPECT_GT(face.Advance(M, 32), face.Advance(i, 32));
  // Twice the size should give twice the advance; 2 pixels of slack allow for rounding.
  EXPECT_NEAR(face.Advance(M, 64), 2 * face.Advance(M, 32), 2.0f);
  ASSERT_TRUE(face.HasKerning());
  EXPECT_LT(face.Kerning(face.GlyphIndex(U'A'), face.GlyphIndex(U'V'), 32), 0.0f);

  // A capital sits on the baseline; a descender reaches below it.
  const GlyphBitmap b = face.Render(M, 32);
  EXPECT_GT(Ink(b), 50);
  EXPECT_EQ(b.coverage.size(), static_cast<std::size_t>(b.width * b.height));
  // top is the height of the first row above the baseline, so it equals the bitmap height when the
  // glyph ends on the baseline.
  EXPECT_NEAR(b.top, b.height, 1);
  const GlyphBitmap g = face.Render(face.GlyphIndex(U'g'), 32);
  // top - height is the lower edge relative to the baseline: top 18 with height 25 would give -7.
  EXPECT_LT(g.top - g.height, -3);
  EXPECT_EQ(face.Render(face.GlyphIndex(U' '), 32).width, 0);

  // A character the font lacks is glyph 0, drawn as the missing-glyph box.
  EXPECT_EQ(face.GlyphIndex(U'\u4E2D'), 0u);
  EXPECT_GT(Ink(face.Render(0, 32)), 20);
  EXPECT_GT(face.Advance(0, 32), 0.0f);
  for (char32_t c : {U'ü', U'ß', U'½', U'€'}) EXPECT_NE(face.GlyphIndex(c), 0u) << static_cast<int>(c);
}

TEST(FontFace, BadFilesAreRefusedWithTheirNameOrStaySafe) {
  const auto dejavu = DejaVuBytes();
  // Fatal, because prefix() below would run past the end of a short or empty vector.
  ASSERT_GT(dejavu.size(), 100000u);
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("orvane-font-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is used.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  };
  auto prefix = [&](std::size_t n) { return std::vector<std::uint8_t>(dejavu.begin(), dejavu.begin() + n); };
  std::vector<std::uint8_t> scrambled = dejavu;  // the glyph outlines overwritten in the second half
  for (std::size_t k = scrambled.size() / 2; k < scrambled.size(); k += 7) scrambled[k] ^= 0x5A;

  struct Case {
    const char* what;
    std::string path;
    // When false, both outcomes pass: a FontError with the right prefix, or a face that survives
    // the queries.
    bool mustRefuse;
    // An empty reason is found in every message, so such cases check only the path prefix.
    const char* reason = "";  // part of the message
  };
  const fs::path big = dir / "huge.ttf";
  std::ofstream(big).put('x');
  fs::resize_file(big, FontFace::kMaxFileBytes + 1);  // sparse: no disk used
  const std::vector<Case> cases = {
      {"missing", (dir / "none.ttf").string(), true, "no such font file"},
      {"a folder", dir.string(), true, "not a regular file"},
      {"empty", write("empty.ttf", {}), true, "empty"},
      {"text", write("text.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}), true},
      {"garbage", write("garbage.ttf", std::vector<std::uint8_t>(4096, 0x6B)), true, "unknown file format"},
      {"header only", write("header.ttf", prefix(12)), true},
      {"over the size bound", big.string(), true, "larger than the 64 MiB allowed"},
      {"first 4 KiB", write("head4k.ttf", prefix(4096)), false},
      {"first half", write("half.ttf", prefix(dejavu.size() / 2)), false},
      {"scrambled outlines", write("scrambled.ttf", scrambled), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      FontFace face = FontFace::FromFile(c.path);
      // Reached only when FromFile did not throw.
      EXPECT_FALSE(c.mustRefuse) << "accepted";
      // Accepted damaged files must still answer every question without crashing.
      for (char32_t ch : {U'A', U'g', U'€', U'\uFFFD'}) {
        for (int size : {1, 12, 300}) {
          const auto glyph = face.GlyphIndex(ch);
          (void)face.Line(size);
          (void)face.Advance(glyph, size);
          (void)face.Kerning(glyph, face.GlyphIndex(U'V'), size);
          const GlyphBitmap b = face.Render(glyph, size);
          EXPECT_EQ(b.coverage.size(), static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height));
        }
      }
    } catch (const FontError& e) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind(c.path + ": ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }

  // The override names the file of the built-in font; its faults are reported the same way.
  const char* old = std::getenv("ORVANE_FONT");
  // Copied before setenv, which may invalidate the pointer that getenv returned; old serves
  // afterwards only as a flag for whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("ORVANE_FONT", (dir / "text.ttf").c_str(), 1);
  EXPECT_EQ(BuiltInFontPath(), (dir / "text.ttf").string());
  EXPECT_THROW(LoadBuiltInFont(), FontError);
  if (old) ::setenv("ORVANE_FONT", saved.c_str(), 1); else ::unsetenv("ORVANE_FONT");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane::font
