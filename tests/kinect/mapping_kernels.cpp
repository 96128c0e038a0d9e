/*
 * Runs the CPU kernels that turn packed depth, infrared and body index buffers into images and
 * point cloud vertices, on inputs small enough to work out by hand or wide enough to reach the
 * vector steps. Each test packs its values into 32-bit words, fills the output with a value the
 * kernel must overwrite, and then reads single pixels. The depth and user images also need a
 * cumulative histogram and its total, built from the same depths.
 */
#include "kinect/shaders/SensorImageKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::KinectShaders {
namespace {

// Puts two values in each word, the even index in the low half: {1, 2, 3} becomes 0x00020001,
// 0x00000003. With an odd count the spare half stays 0, which reads as no depth.
std::vector<uint32_t> PackShorts(const std::vector<uint16_t>& v) {
  std::vector<uint32_t> out((v.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < v.size(); ++i) out[i / 2] |= static_cast<uint32_t>(v[i]) << ((i % 2) * 16);
  return out;
}

// Puts four values in each word, lowest byte first. Spare bytes stay 0, which reads as body 0 and
// not as the 255 of no body, so an image must not be larger than the input.
std::vector<uint32_t> PackBytes(const std::vector<uint8_t>& v) {
  std::vector<uint32_t> out((v.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < v.size(); ++i) out[i / 4] |= static_cast<uint32_t>(v[i]) << ((i % 4) * 8);
  return out;
}

// Cumulative histogram of the in-range depths, as the sensor side builds it.
std::vector<int32_t> CumulativeHist(const std::vector<uint16_t>& depths, int& total) {
  // Indices 0 to 10000 are millimetres. Zero and larger readings are left out of both the counts
  // and the total, so the last entry equals total.
  std::vector<int32_t> hist(10001, 0);
  total = 0;
  for (uint16_t d : depths) {
    if (d != 0 && d < 10001) {
      ++hist[d];
      ++total;
    }
  }
  // Afterwards hist[d] is the number of readings at d or nearer, and its share of total tells how
  // far back a pixel lies.
  for (int i = 1; i < 10001; ++i) hist[i] += hist[i - 1];
  return hist;
}

// Sum of red, green and blue without alpha, so two opaque pixels compare by colour alone.
int Brightness(const uint8_t* px) { return px[0] + px[1] + px[2]; }

TEST(SensorImageKernels, UnpackReadsTheLowHalfFirstAndBoundsReads) {
  const std::vector<uint32_t> shorts = {0xBBBBAAAAu, 0x00020001u};
  EXPECT_EQ(UnpackUShort(shorts, 0), 0xAAAA);
  EXPECT_EQ(UnpackUShort(shorts, 1), 0xBBBB);
  EXPECT_EQ(UnpackUShort(shorts, 3), 2);
  EXPECT_EQ(UnpackUShort(shorts, 4), 0);  // past the buffer: no reading
  const std::vector<uint32_t> bytes = {0x04030201u};
  EXPECT_EQ(UnpackByte(bytes, 0), 1);
  EXPECT_EQ(UnpackByte(bytes, 3), 4);
  EXPECT_EQ(UnpackByte(bytes, 4), 255);  // past the buffer: no body
}

TEST(SensorImageKernels, DepthImageIsBrighterNearAndTransparentWithoutReading) {
  const std::vector<uint16_t> depth = {0, 1000, 2000, 12000, 3000, 400};
  // The reading of 400 is counted although the image hides it, so total is 4. The counts at 1000,
  // 2000 and 3000 are 2, 3 and 4, and the share of points behind falls from 0.5 to 0.25 to 0.
  int total = 0;
  const auto hist = CumulativeHist(depth, total);
  std::vector<uint8_t> rgba(depth.size() * 4, 7);
  DepthHistImageRows({6, 1}, 500, 10000, total, PackShorts(depth), hist, rgba.data(), 0, 1);
  EXPECT_EQ(rgba[0 * 4 + 3], 0);  // no reading
  EXPECT_EQ(rgba[3 * 4 + 3], 0);  // beyond max
  EXPECT_EQ(rgba[5 * 4 + 3], 0);  // nearer than min
  for (int i : {1, 2, 4}) EXPECT_EQ(rgba[i * 4 + 3], 255) << i;
  EXPECT_GT(Brightness(&rgba[1 * 4]), Brightness(&rgba[2 * 4]));
  EXPECT_GT(Brightness(&rgba[2 * 4]), Brightness(&rgba[4 * 4]));
}

TEST(SensorImageKernels, InfraredIsGreyBetweenMinAndMax) {
  const std::vector<uint16_t> ir = {0, 500, 1000, 3000};
  std::vector<uint8_t> rgba(16, 7);
  InfraredImageRows({4, 1}, 0.0f, 1000.0f, PackShorts(ir), rgba.data(), 0, 1);
  // 500 of 1000 gives 127.5, which rounds up to 128; 3000 is clamped to white. Unlike depth, a
  // reading of 0 stays opaque black.
  const std::array<int, 4> grey = {0, 128, 255, 255};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rgba[i * 4], grey[i]) << i;
    EXPECT_EQ(rgba[i * 4 + 1], grey[i]) << i;
    EXPECT_EQ(rgba[i * 4 + 3], 255) << i;
  }
}

// The sensors' ranges take the fixed-point form, sixteen pixels a step and one at a time alike:
// every 16-bit value gives InfraredFixedGrey, within one level of the float formula.
TEST(SensorImageKernels, InfraredFixedPointMatchesTheFormulaInEveryValue) {
  // The seven extra values wrap round to 0..6. With 263 columns the image has 250 rows, and the
  // resize fills the last 207 pixels with 65535.
  std::vector<uint16_t> ir(65536 + 7);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<uint16_t>(i);
  const int width = 263;  // runs of 256 and a tail that is no multiple of 16
  const int height = static_cast<int>((ir.size() + width - 1) / width);
  ir.resize(static_cast<std::size_t>(width) * height, 65535);
  for (const auto& [lo, hi] : {std::pair{0.0f, 3000.0f}, std::pair{100.0f, 356.0f}, std::pair{7.0f, 65535.0f}}) {
    // The comparison below holds only for ranges that take the fixed-point form, so a range that
    // stops doing so must fail here first.
    ASSERT_TRUE(InfraredFixedPoint(lo, hi - lo));
    std::vector<uint8_t> rgba(ir.size() * 4);
    InfraredImageRows({width, height}, lo, hi, PackShorts(ir), rgba.data(), 0, height);
    for (std::size_t i = 0; i < ir.size(); ++i) {
      const int grey = rgba[i * 4];
      ASSERT_EQ(grey, static_cast<int>(InfraredFixedGrey(ir[i], lo, hi - lo))) << ir[i] << " in " << lo << ".." << hi;
      const float exact = std::clamp((ir[i] - lo) / (hi - lo), 0.0f, 1.0f) * 255.0f;
      ASSERT_LE(std::fabs(grey - exact), 1.0f) << ir[i];
      ASSERT_EQ(rgba[i * 4 + 2], grey);
      ASSERT_EQ(rgba[i * 4 + 3], 255);
    }
  }
}

TEST(SensorImageKernels, BodyImagesColourOnlyBodyPixels) {
  // Pixel 1 is body 0, pixels 2 and 3 are body 1, pixel 4 is body 2, and the two corners have no
  // body.
  const std::vector<uint8_t> bodies = {255, 0, 1, 1, 2, 255};
  std::vector<uint8_t> plain(bodies.size() * 4, 7);
  UserBodyImageRows({3, 2}, PackBytes(bodies), plain.data(), 0, 2);
  EXPECT_EQ(plain[0 * 4 + 3], 0);
  EXPECT_EQ(plain[5 * 4 + 3], 0);
  EXPECT_EQ(plain[1 * 4 + 3], 255);
  // The end pointers are exclusive: this compares red, green and blue of bodies 0 and 1, and the
  // next line all four bytes of two pixels of body 1.
  EXPECT_NE(std::vector<uint8_t>(&plain[4], &plain[7]), std::vector<uint8_t>(&plain[8], &plain[11]));
  EXPECT_EQ(std::vector<uint8_t>(&plain[8], &plain[12]), std::vector<uint8_t>(&plain[12], &plain[16]));

  // The user image takes its colours from the table and shades them by depth.
  const std::vector<uint16_t> depth = {1500, 1500, 1000, 3000, 1500, 1500};
  int total = 0;
  const auto hist = CumulativeHist(depth, total);
  const std::vector<Color> colors = {Color::red, Color::green, Color::clear};
  std::vector<uint8_t> users(bodies.size() * 4, 7);
  UserHistImageRows({3, 2}, 500, 10000, total, PackBytes(bodies), PackShorts(depth), hist, colors, users.data(),
                    0, 2);
  EXPECT_EQ(users[0 * 4 + 3], 0);
  EXPECT_GT(users[1 * 4 + 0], 0);  // body 0: red
  EXPECT_EQ(users[1 * 4 + 1], 0);
  // Of six readings one is at 1000 or nearer and all are at 3000 or nearer, so pixel 2 has 5/6 of
  // the points behind it and pixel 3 has none.
  EXPECT_GT(users[2 * 4 + 1], users[3 * 4 + 1]);  // body 1 nearer at pixel 2 than at pixel 3
  EXPECT_EQ(users[2 * 4 + 0], 0);
  EXPECT_EQ(users[4 * 4 + 3], 0);  // body 2 has a clear colour: not drawn
}

TEST(SensorImageKernels, DepthTexNormalisesIntoTheRange) {
  const std::vector<uint16_t> depth = {0, 500, 1500, 2500, 5000};
  std::vector<Color> out(depth.size());
  DepthTexRows({5, 1}, 500, 2500, PackShorts(depth), out.data(), 0, 1);
  EXPECT_EQ(out[0].a, 0.0f);
  // Both limits belong to the range. The nearest reading is black just as a hole is, so alpha
  // alone tells them apart.
  EXPECT_FLOAT_EQ(out[1].r, 0.0f);
  EXPECT_EQ(out[1].a, 1.0f);
  EXPECT_FLOAT_EQ(out[2].r, 0.5f);
  EXPECT_FLOAT_EQ(out[3].r, 1.0f);
  EXPECT_EQ(out[4].a, 0.0f);
}

// Wide rows take the vector steps: every value gives the per-pixel formula, bit for bit.
TEST(SensorImageKernels, DepthTexRowsOfEveryValueFollowTheFormula) {
  const int width = 263;  // vector steps and a tail
  std::vector<uint16_t> depth(static_cast<std::size_t>(width) * 40);
  // Since 7 and 12000 share no factor, the 10520 pixels get different readings between 0 and
  // 11999, with neighbours that differ in every vector step.
  for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(i * 7 % 12000);
  const int height = static_cast<int>(depth.size() / width);
  for (const auto& [lo, hi] : {std::pair{500, 10000}, std::pair{0, 65535}, std::pair{3000, 3000}}) {
    std::vector<Color> out(depth.size(), Color::white);
    DepthTexRows({width, height}, lo, hi, PackShorts(depth), out.data(), 0, height);
    // When both limits are 3000 the scale is 0 instead of a division by zero: a reading of 3000
    // gives opaque black, and the others are transparent. The reciprocal is multiplied in because
    // a plain division can round differently.
    const float inverse = hi > lo ? 1.0f / static_cast<float>(hi - lo) : 0.0f;
    for (std::size_t i = 0; i < depth.size(); ++i) {
      const int d = depth[i];
      const bool in = d != 0 && d >= lo && d <= hi;
      const float v = in ? static_cast<float>(d - lo) * inverse : 0.0f;
      ASSERT_EQ(out[i], (Color{v, v, v, in ? 1.0f : 0.0f})) << d << " in " << lo << ".." << hi;
    }
  }
}

TEST(SensorImageKernels, PointCloudVertexIsRayTimesDepthMaskedByRangeAndBody) {
  // 2 x 2 points, rays (x, y, 1) at 1 m.
  const std::vector<float> table = {0.1f, 0.2f, 1.0f, -0.1f, 0.2f, 1.0f, 0.1f, -0.2f, 1.0f, 0.0f, 0.0f, 1.0f};
  const std::vector<uint16_t> depth = {2000, 2000, 300, 2000};
  const std::vector<uint8_t> bodies = {1, 3, 1, 255};
  std::vector<float> xyzw(16, 9.0f);
  // Without a filter the body buffer may be empty. The scales of -1 mirror x and y but not z: the
  // ray (0.1, 0.2, 1) at 2000 mm gives (-0.2, -0.4, 2).
  PointCloudVertexBlock(2, 2, -1.0f, -1.0f, 500, 10000, table, PackShorts(depth), {}, BodyFilter{}, xyzw.data(), 0,
                        2, 0, 2);
  EXPECT_FLOAT_EQ(xyzw[0], -0.2f);
  EXPECT_FLOAT_EQ(xyzw[1], -0.4f);
  EXPECT_FLOAT_EQ(xyzw[2], 2.0f);
  EXPECT_FLOAT_EQ(xyzw[3], 1.0f);
  EXPECT_EQ(xyzw[2 * 4 + 3], 0.0f);  // nearer than the minimum depth
  EXPECT_EQ(xyzw[3 * 4 + 3], 1.0f);  // no body filter: kept without a body

  // Filter on, not for all bodies, with body 1 in the first slot; -1 marks a slot as unused.
  BodyFilter only1{true, false, {1, -1, -1, -1, -1}};
  PointCloudVertexBlock(2, 2, 1.0f, 1.0f, 500, 10000, table, PackShorts(depth), PackBytes(bodies), only1,
                        xyzw.data(), 0, 2, 0, 2);
  EXPECT_EQ(xyzw[0 * 4 + 3], 1.0f);
  EXPECT_EQ(xyzw[1 * 4 + 3], 0.0f);  // body 3 not listed
  EXPECT_EQ(xyzw[3 * 4 + 3], 0.0f);  // no body
  // Accepting all bodies still needs a body: index 3 now passes, while 255 stays masked.
  BodyFilter all{true, true, {-1, -1, -1, -1, -1}};
  PointCloudVertexBlock(2, 2, 1.0f, 1.0f, 500, 10000, table, PackShorts(depth), PackBytes(bodies), all, xyzw.data(),
                        0, 2, 0, 2);
  EXPECT_EQ(xyzw[1 * 4 + 3], 1.0f);
  EXPECT_EQ(xyzw[3 * 4 + 3], 0.0f);
}

}  // namespace
}  // namespace orvane::KinectShaders
