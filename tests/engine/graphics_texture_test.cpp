/*
 * Checks how textures store, convert, copy and version their pixels, and how floats turn into
 * 16-bit halves and back. The texture tests write small images through one access path and read
 * them through another, so byte layout, row order and channel defaults are checked together.
 * Several rejected uploads and copies are followed by a comparison with the earlier pixels, since
 * a refused call must leave the texture as it was. The half tests first tie FloatToHalf to known
 * bit patterns and a full round trip, then use it as the reference for the select and bulk
 * variants.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Half.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"

namespace orvane {
namespace {

struct FormatCase {
  TextureFormat format;
  std::size_t bytesPerPixel;
  std::vector<std::uint8_t> bytesOf10_20_30_40;  // storage of Color32(10, 20, 30, 40); empty: not bytewise
  // What GetPixel32 returns after the write: colour channels the format lacks read as 0, a missing
  // alpha as 255.
  Color32 readBack;
};

TEST(GraphicsTexture, FormatsStorePixelsInTheirLayout) {
  const std::vector<FormatCase> cases = {
      {TextureFormat::RGBA32, 4, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {TextureFormat::BGRA32, 4, {30, 20, 10, 40}, {10, 20, 30, 40}},
      {TextureFormat::ARGB32, 4, {40, 10, 20, 30}, {10, 20, 30, 40}},
      {TextureFormat::RGB24, 3, {10, 20, 30}, {10, 20, 30, 255}},
      {TextureFormat::R8, 1, {10}, {10, 0, 0, 255}},
      {TextureFormat::R16, 2, {}, {10, 0, 0, 255}},
      {TextureFormat::RGBAHalf, 8, {}, {10, 20, 30, 40}},
      {TextureFormat::RGBAFloat, 16, {}, {10, 20, 30, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(TextureFormatName(c.format)));
    Texture2D t(3, 2, c.format);
    EXPECT_EQ(t.BytesPerPixel(), c.bytesPerPixel);
    EXPECT_EQ(t.ByteSize(), 6 * c.bytesPerPixel);
    ASSERT_EQ(t.RawData().size(), t.ByteSize());

    // (2, 1) is the last pixel of the 3 x 2 image, index 5, so the bytes before its offset are
    // exactly those of the other five pixels. In RGB24 it starts at byte 15 of 18.
    t.SetPixel32(2, 1, Color32(10, 20, 30, 40));
    EXPECT_EQ(t.GetPixel32(2, 1), c.readBack);
    const std::size_t offset = (1 * 3 + 2) * c.bytesPerPixel;
    if (!c.bytesOf10_20_30_40.empty()) {
      std::vector<std::uint8_t> stored(t.RawData().begin() + offset, t.RawData().begin() + offset + c.bytesPerPixel);
      EXPECT_EQ(stored, c.bytesOf10_20_30_40);
    }
    // Every other pixel stays zero.
    for (std::size_t i = 0; i < offset; ++i) ASSERT_EQ(t.RawData()[i], 0) << i;
  }
}

TEST(GraphicsTexture, FloatFormatsKeepValuesOutsideTheByteRange) {
  Texture2D f(1, 1, TextureFormat::RGBAFloat);
  f.SetPixel(0, 0, {-2.5f, 3.0f, 0.125f, 1.0f});
  EXPECT_EQ(f.GetPixel(0, 0), Color(-2.5f, 3.0f, 0.125f, 1.0f));
  Texture2D h(1, 1, TextureFormat::RGBAHalf);
  // -2.5 and 1024 are exact in half precision and compared for equality; 0.1 is not, its nearest
  // half is about 0.099976, hence the tolerance.
  h.SetPixel(0, 0, {-2.5f, 1024.0f, 0.1f, 1.0f});
  const Color c = h.GetPixel(0, 0);
  EXPECT_EQ(c.r, -2.5f);
  EXPECT_EQ(c.g, 1024.0f);
  EXPECT_NEAR(c.b, 0.1f, 1e-4f);
  Texture2D r16(1, 1, TextureFormat::R16);
  const std::uint8_t raw[2] = {0x34, 0x12};  // 0x1234, little-endian
  ASSERT_TRUE(r16.LoadRawTextureData(raw));
  EXPECT_FLOAT_EQ(r16.GetPixel(0, 0).r, 0x1234 / 65535.0f);
}

TEST(GraphicsTexture, RawUploadNeedsTheExactSize) {
  Texture2D t(4, 2, TextureFormat::RGB24);  // 24 bytes
  std::vector<std::uint8_t> data(24);
  // Byte i holds i + 1, so a value read back tells which byte it came from.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(t.LoadRawTextureData(data));
  EXPECT_EQ(t.GetPixel32(1, 1), Color32(16, 17, 18, 255));  // pixel 5 starts at byte 15

  const std::vector<std::uint8_t> before(t.RawData().begin(), t.RawData().end());
  // Empty, one byte short, one byte long, and 32 bytes, which would fit the same 4 x 2 size at
  // four bytes per pixel.
  for (std::size_t size : {0u, 23u, 25u, 32u}) {
    std::vector<std::uint8_t> wrong(size, 0xEE);
    EXPECT_FALSE(t.LoadRawTextureData(wrong)) << size;
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), t.RawData().begin()));
}

TEST(GraphicsTexture, PixelsArrayIsRowByRowAndSizeChecked) {
  Texture2D t(3, 2, TextureFormat::BGRA32);
  std::vector<Color32> px;
  for (int i = 0; i < 6; ++i) px.emplace_back(static_cast<std::uint8_t>(i), 0, 0, 255);
  ASSERT_TRUE(t.SetPixels32(px));
  EXPECT_EQ(t.GetPixel32(0, 1).r, 3);  // index y * width + x
  EXPECT_EQ(t.GetPixels32(), px);
  px.pop_back();
  EXPECT_FALSE(t.SetPixels32(px));
  EXPECT_EQ(t.GetPixel32(2, 1).r, 5);
}

TEST(GraphicsTexture, SizesAreValidatedAndCopiesAreIndependent) {
  EXPECT_THROW(Texture2D(-1, 4), std::invalid_argument);
  EXPECT_THROW(Texture2D(4, Texture::MaxSize + 1), std::invalid_argument);
  EXPECT_THROW(Texture2D(2, 2, static_cast<TextureFormat>(99)), std::invalid_argument);

  Texture2D a(2, 2);
  a.SetPixel32(1, 1, Color32(1, 2, 3, 4));
  Texture2D b = a;
  b.SetPixel32(1, 1, Color32(9, 9, 9, 9));
  EXPECT_EQ(a.GetPixel32(1, 1), Color32(1, 2, 3, 4));

  // A refused resize keeps both the old size and the old pixels.
  EXPECT_FALSE(a.Reinitialize(-5, 2));
  EXPECT_EQ(a.Width(), 2);
  EXPECT_EQ(a.GetPixel32(1, 1), Color32(1, 2, 3, 4));
  ASSERT_TRUE(a.Reinitialize(5, 1, TextureFormat::R8));
  EXPECT_EQ(a.Width(), 5);
  EXPECT_EQ(a.ByteSize(), 5u);
  // The resized texture starts zeroed; the alpha of 255 comes from R8 storing none.
  EXPECT_EQ(a.GetPixel32(4, 0), Color32(0, 0, 0, 255));
}

TEST(GraphicsTexture, ReadsWrapWritesOutsideAreDropped) {
  Texture2D t(2, 1);
  t.SetPixel32(0, 0, Color32(100, 0, 0, 255));
  t.SetPixel32(1, 0, Color32(200, 0, 0, 255));
  t.SetPixel32(2, 0, Color32(7, 7, 7, 7));  // outside: ignored
  // Relies on Clamp being the default wrap mode: x = 5 reads column 1, and (-3, 9) reads column 0
  // of the only row.
  EXPECT_EQ(t.GetPixel32(5, 0).r, 200);     // clamped
  EXPECT_EQ(t.GetPixel32(-3, 9).r, 100);
  t.wrapMode = TextureWrapMode::Repeat;
  // Repeat wraps modulo the width of 2: -1 becomes column 1 and 2 becomes column 0.
  EXPECT_EQ(t.GetPixel32(-1, 0).r, 200);
  EXPECT_EQ(t.GetPixel32(2, 0).r, 100);

  t.wrapMode = TextureWrapMode::Clamp;
  // With two columns the pixel centres lie at u = 0.25 and 0.75, so 0.5 weighs both equally: (100
  // + 200) / 2 = 150.
  EXPECT_NEAR(t.GetPixelBilinear(0.5f, 0.5f).r, 150 / 255.0f, 1e-5f);  // between the two centres
  EXPECT_NEAR(t.GetPixelBilinear(0.25f, 0.5f).r, 100 / 255.0f, 1e-5f);
  // 0.74 * 2 = 1.48 falls in column 1. Bilinear filtering would mix in a little of column 0 and
  // give 198, so an exact 200 tells the two apart.
  EXPECT_EQ(Color32(t.Sample(0.74f, 0.5f)).r, 200);  // point filter
  // A NaN coordinate must still pick a pixel inside the texture; here it reads column 0.
  EXPECT_EQ(Color32(t.Sample(std::nanf(""), 0.5f)).r, 100);
}

TEST(GraphicsTexture, CopyConvertsFormatsAndChecksBlocks) {
  Texture2D src(4, 3, TextureFormat::RGBA32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel32(x, y, Color32(x * 10, y * 10, 5, 255));
  Texture2D bgra(4, 3, TextureFormat::BGRA32);
  ASSERT_TRUE(CopyTexture(src, bgra));
  EXPECT_EQ(bgra.GetPixels32(), src.GetPixels32());
  EXPECT_EQ(bgra.RawData()[4 * (2 * 4 + 3)], 5);  // blue first

  Texture2D small(2, 2);
  EXPECT_FALSE(CopyTexture(src, small));  // sizes differ
  ASSERT_TRUE(CopyTexture(src, 2, 1, 2, 2, small, 0, 0));
  EXPECT_EQ(small.GetPixel32(0, 0), src.GetPixel32(2, 1));
  EXPECT_EQ(small.GetPixel32(1, 1), src.GetPixel32(3, 2));
  const auto kept = small.GetPixels32();
  // Columns 3 and 4 are requested, but the source ends at column 3; blocks are refused whole, not
  // clipped.
  EXPECT_FALSE(CopyTexture(src, 3, 1, 2, 2, small, 0, 0));   // source block leaves the texture
  EXPECT_FALSE(CopyTexture(src, 0, 0, 2, 2, small, 1, 0));   // destination block leaves it
  EXPECT_FALSE(CopyTexture(src, -1, 0, 1, 1, small, 0, 0));
  EXPECT_EQ(small.GetPixels32(), kept);

  // Overlapping copy inside one texture moves rows intact.
  Texture2D same = src;
  // Rows 0 and 1 move to rows 1 and 2. Copying upwards from row 0 would overwrite row 1 before it
  // is read, and row 2 would end up with green 0 instead of 10.
  ASSERT_TRUE(CopyTexture(same, 0, 0, 4, 2, same, 0, 1));
  EXPECT_EQ(same.GetPixel32(1, 2), src.GetPixel32(1, 1));
  EXPECT_EQ(same.GetPixel32(1, 1), src.GetPixel32(1, 0));
}

TEST(GraphicsTexture, ReleasedRenderTextureHasNoPixelsUntilCreated) {
  RenderTexture rt(4, 4, TextureFormat::RGBAHalf);
  EXPECT_TRUE(rt.IsCreated());
  rt.Release();
  EXPECT_FALSE(rt.IsCreated());
  EXPECT_TRUE(rt.RawData().empty());
  EXPECT_EQ(rt.GetPixel(1, 1), Color::clear);
  // Release drops the pixels but keeps the size, which lets the later copy pass the size check and
  // allocate again.
  EXPECT_EQ(rt.Width(), 4);
  Texture2D src(4, 4);
  EXPECT_FALSE(CopyTexture(rt, src));
  ASSERT_TRUE(CopyTexture(src, rt));  // a copy into it allocates again
  EXPECT_TRUE(rt.IsCreated());
  EXPECT_EQ(rt.ByteSize(), 4u * 4u * 8u);
}

// The version moves with every way of writing pixels and stays while they are only read; no
// two textures share one.
TEST(GraphicsTexture, VersionChangesWithEveryWriteOnly) {
  Texture2D t(4, 4);
  const std::vector<Color32> pixels(16, Color32{1, 2, 3, 4});
  const std::vector<std::uint8_t> bytes(64, 7);
  // Order matters: the entries before Reinitialize need the 4 x 4 size, with 16 pixels, 64 bytes
  // and a row 3, and Reinitialize then shrinks the texture to 2 x 2.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"SetPixel32", [&] { t.SetPixel32(1, 1, {9, 9, 9, 9}); }},
      {"SetPixel", [&] { t.SetPixel(2, 2, Color::red); }},
      {"SetPixels32", [&] { t.SetPixels32(pixels); }},
      {"LoadRawTextureData", [&] { t.LoadRawTextureData(bytes); }},
      {"Fill", [&] { t.Fill(Color::blue); }},
      {"RawData", [&] { t.RawData()[0] = 1; }},
      {"RowData", [&] { t.RowData(3)[0] = 2; }},
      {"CopyFrom", [&] { t.CopyFrom(Texture2D(4, 4)); }},
      {"Reinitialize", [&] { t.Reinitialize(2, 2); }},
      {"Apply", [&] { t.Apply(); }},
  };
  for (const auto& [name, write] : writes) {
    const std::uint64_t before = t.Version();
    EXPECT_EQ(t.Version(), before) << name;
    (void)t.GetPixel32(0, 0);
    (void)std::as_const(t).RawData();
    EXPECT_EQ(t.Version(), before) << name << ": reading changed it";
    write();
    EXPECT_NE(t.Version(), before) << name;
  }
  const Texture2D copy = t;
  // A copy has the same pixels but gets a version of its own, so equal versions can't stand for
  // equal content across textures.
  EXPECT_NE(copy.Version(), t.Version());
  EXPECT_FALSE(t.IsOpaque());
  // A format without alpha is opaque by itself; RGBA32 needs the flag, which copies take along.
  EXPECT_TRUE(Texture2D(1, 1, TextureFormat::RGB24).IsOpaque());
  t.opaque = true;
  EXPECT_TRUE(Texture2D(t).IsOpaque());
}

TEST(GraphicsHalf, KnownValuesAndEveryHalfRoundTrips) {
  // 65504 is the largest finite half, and 65520, midway to 65536, already rounds to infinity. At
  // the low end 2^-24 is the smallest subnormal; half of it ties to zero, while 3.0e-8 lies just
  // above the tie and gives 1.
  const struct {
    float f;
    std::uint16_t h;
  } cases[] = {{0.0f, 0x0000},      {-0.0f, 0x8000},   {1.0f, 0x3C00},    {-2.0f, 0xC000},
               {0.1f, 0x2E66},      {65504.0f, 0x7BFF}, {65520.0f, 0x7C00}, {1e9f, 0x7C00},
               {5.9604645e-8f, 0x0001}, {2.9802322e-8f, 0x0000}, {3.0e-8f, 0x0001}, {6.097555e-5f, 0x03FF},
               {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02}};  // ties go to even
  for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.f), c.h) << c.f;
  EXPECT_EQ(FloatToHalf(std::numeric_limits<float>::infinity()), 0x7C00);
  EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(std::nanf("")))));

  // The counter is wider than 16 bits because a 16-bit one would wrap after 0xFFFF and never end
  // the loop.
  for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
    const float f = HalfToFloat(static_cast<std::uint16_t>(h));
    if (std::isnan(f)) {
      // NaNs are only checked for their bit pattern, an all-ones exponent with a nonzero mantissa;
      // their payload need not survive the round trip.
      ASSERT_TRUE((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) << h;
      continue;
    }
    ASSERT_EQ(FloatToHalf(f), h) << h;
  }
  EXPECT_EQ(HalfToFloat(0x0001), 5.9604645e-8f);
  EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
}

TEST(GraphicsHalf, BranchFreeAndBulkConversionsAgreeWithTheReference) {
  // Every sign, exponent and top mantissa bits, with the low bits that decide rounding: below,
  // at and above half of the last kept bit, for normal and subnormal results alike.
  std::vector<float> values;
  // The upper 20 bits hold the sign, 8 exponent bits and 11 mantissa bits, one more than a half
  // keeps. For normal results that extra bit is the rounding bit: set with low 0x000 it is an
  // exact tie, with 0x001 just above, and clear with 0xFFF just below.
  for (std::uint32_t high = 0; high < (1u << 20); ++high) {
    for (std::uint32_t low : {0x000u, 0x001u, 0x7FFu, 0xFFFu, 0x800u, 0xABCu}) {
      values.push_back(std::bit_cast<float>(high << 12 | low));
    }
  }
  // An odd count leaves a tail after any vector width.
  values.push_back(std::bit_cast<float>(0x477FF000u));
  std::vector<std::uint8_t> bulk(values.size() * 2);
  FloatsToHalves(values.data(), bulk.data(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint16_t reference = FloatToHalf(values[i]);
    std::uint16_t fromBulk;
    // The bulk output is a byte array, so each half is copied out rather than read through a cast
    // pointer.
    std::memcpy(&fromBulk, &bulk[i * 2], 2);
    ASSERT_EQ(FloatToHalfSelect(values[i]), reference) << std::hex << std::bit_cast<std::uint32_t>(values[i]);
    ASSERT_EQ(fromBulk, reference) << std::hex << std::bit_cast<std::uint32_t>(values[i]);
  }
}

}  // namespace
}  // namespace orvane
