// The background-removal programs on 7 x 7 images whose results were worked out by hand (3 x 3
// windows, edge pixels repeated, inside from 128 on).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/shaders/ForegroundPrograms.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {
namespace {

using Image7 = std::array<std::array<uint8_t, 7>, 7>;

// A body with a grey pixel, a darker spot, a lone speck and a faint corner.
constexpr Image7 kInput = {{{255, 255, 255, 255, 0, 0, 0},
                            {255, 255, 255, 255, 0, 0, 0},
                            {255, 255, 255, 255, 255, 0, 0},
                            {255, 255, 200, 255, 255, 0, 10},
                            {0, 255, 128, 255, 255, 0, 0},
                            {0, 0, 0, 0, 0, 0, 255},
                            {40, 0, 0, 0, 0, 0, 0}}};

// Erosion gives the smallest value of each window. At (2, 2) the window reaches the 200 one row
// below, so 255 becomes 200; at (3, 3) it reaches the 128. The speck at (6, 5) has zeros around it
// and disappears.
constexpr Image7 kEroded = {{{255, 255, 255, 0, 0, 0, 0},
                             {255, 255, 255, 0, 0, 0, 0},
                             {255, 200, 200, 0, 0, 0, 0},
                             {0, 0, 128, 128, 0, 0, 0},
                             {0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 0, 0, 0, 0, 0}}};

// Dilation gives the largest value of each window. The faint 10 at (6, 3) lasts only at (6, 2) and
// (6, 3), where nothing brighter is in reach, and the 40 in the corner spreads to (1, 6).
constexpr Image7 kDilated = {{{255, 255, 255, 255, 255, 0, 0},
                              {255, 255, 255, 255, 255, 255, 0},
                              {255, 255, 255, 255, 255, 255, 10},
                              {255, 255, 255, 255, 255, 255, 10},
                              {255, 255, 255, 255, 255, 255, 255},
                              {255, 255, 255, 255, 255, 255, 255},
                              {40, 40, 0, 0, 0, 255, 255}}};

// The median is the fifth of the nine sorted values. At (1, 4) these are 0, 0, 0, 0, 128, 200,
// 255, 255, 255, which gives 128. At (6, 5) the repeated edge column counts the speck twice, still
// too few to keep it.
constexpr Image7 kMedian = {{{255, 255, 255, 255, 0, 0, 0},
                             {255, 255, 255, 255, 0, 0, 0},
                             {255, 255, 255, 255, 255, 0, 0},
                             {255, 255, 255, 255, 255, 0, 0},
                             {0, 128, 200, 200, 0, 0, 0},
                             {0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 0, 0, 0, 0, 0}}};

// Weights are 1-2-1 in both directions, divided by 16 and rounded to nearest. At (3, 0) the
// columns hold 255, 255, 0, so 255 x 3 / 4 = 191.25 gives 191. At (1, 2) only a corner of the
// window is darker: (16 x 255 - 55) / 16 = 251.56 gives 252.
constexpr Image7 kBlurred = {{{255, 255, 255, 191, 64, 0, 0},
                              {255, 255, 255, 207, 96, 16, 0},
                              {255, 252, 248, 236, 159, 48, 2},
                              {207, 224, 225, 240, 191, 65, 4},
                              {96, 140, 153, 172, 143, 64, 50},
                              {23, 42, 48, 56, 48, 48, 96},
                              {23, 8, 0, 0, 0, 16, 48}}};

// Each value v becomes 255 - v, greys included: 200 gives 55, 128 gives 127 and 10 gives 245. No
// threshold is applied on the way.
constexpr Image7 kInverted = {{{0, 0, 0, 0, 255, 255, 255},
                               {0, 0, 0, 0, 255, 255, 255},
                               {0, 0, 0, 0, 0, 255, 255},
                               {0, 0, 55, 0, 0, 255, 245},
                               {255, 0, 127, 0, 0, 255, 255},
                               {255, 255, 255, 255, 255, 255, 0},
                               {215, 255, 255, 255, 255, 255, 255}}};

// Dilated inside (>= 128) and eroded not inside.
constexpr Image7 kBand = {{{0, 0, 0, 255, 255, 0, 0},
                           {0, 0, 0, 255, 255, 255, 0},
                           {0, 0, 0, 255, 255, 255, 0},
                           {255, 255, 0, 0, 255, 255, 0},
                           {255, 255, 255, 255, 255, 255, 255},
                           {255, 255, 255, 255, 255, 255, 255},
                           {0, 0, 0, 0, 0, 255, 255}}};

// Writes the image straight into the texture's bytes. R8 has one byte per pixel, and the index y *
// 7 + x relies on rows that follow each other without padding.
Texture2D Mask(const Image7& image) {
  Texture2D t(7, 7, TextureFormat::R8);
  auto bytes = t.RawData();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) bytes[y * 7 + x] = image[y][x];
  return t;
}

// Takes the red channel, which is where a one-channel mask shows up in GetPixel32. It reads
// exactly 7 x 7 pixels, so it suits only targets of that size.
Image7 Read(const Texture& t) {
  Image7 out{};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) out[y][x] = t.GetPixel32(x, y).r;
  return out;
}

// gtest builds a new fixture for each test, so no test sees another's device or the state of its
// programs.
class ForegroundProgramsTest : public ::testing::Test {
 protected:
  // The tests ask for their programs by name, so the names have to be known to this device before
  // a material or compute shader uses them.
  void SetUp() override { KinectShaders::RegisterPrograms(device.Programs()); }
  GraphicsDevice device;
};

TEST_F(ForegroundProgramsTest, MaskFiltersGiveTheHandComputedImages) {
  // The expected image is held by reference, which works because the images are constants at
  // namespace scope and outlive the table.
  struct Case {
    std::string_view program;
    const Image7& expected;
  };
  const Case cases[] = {{KinectShaders::kErodeShader, kEroded},
                        {KinectShaders::kDilateShader, kDilated},
                        {KinectShaders::kMedianShader, kMedian},
                        {KinectShaders::kBlurShader, kBlurred},
                        {KinectShaders::kInvertShader, kInverted}};
  const Texture2D input = Mask(kInput);
  for (const Case& c : cases) {
    // Five programs share the same checks, so the trace tells which one failed.
    SCOPED_TRACE(c.program);
    RenderTexture out(7, 7, TextureFormat::R8);
    ASSERT_TRUE(device.Blit(&input, out, Material(std::string(c.program))));
    // Values are compared exactly, with no tolerance, so a different rounding in the blur already
    // fails here.
    EXPECT_EQ(Read(out), c.expected);
    // An RGBA target of another size gets the same mask, sampled.
    RenderTexture rgba(14, 14, TextureFormat::RGBA32);
    ASSERT_TRUE(device.Blit(&input, rgba, Material(std::string(c.program))));
    // Pixel 13 of 14 has its centre at 13.5 / 14 x 7 = 6.75, inside texel 6, so the last corner is
    // compared with the last corner. For the blur that is 48, a value between the extremes.
    EXPECT_EQ(rgba.GetPixel32(13, 13).r, c.expected[6][6]);
  }
}

TEST_F(ForegroundProgramsTest, GradientIsTheBandBetweenDilatedAndErodedMasks) {
  const Texture2D dilated = Mask(kDilated), eroded = Mask(kEroded);
  Material m{std::string(KinectShaders::kGradientShader)};
  // The dilated mask is the blit's source and the eroded one a second texture of the material.
  // Swapping them would leave the band empty here, since every pixel inside the eroded mask is
  // also inside the dilated one.
  m.SetTexture("_ErodeTex", &eroded);
  RenderTexture out(7, 7, TextureFormat::R8);
  ASSERT_TRUE(device.Blit(&dilated, out, m));
  EXPECT_EQ(Read(out), kBand);
  // Without an eroded mask of the same size there is no band.
  const Texture2D small(3, 3, TextureFormat::R8);
  m.SetTexture("_ErodeTex", &small);
  ASSERT_TRUE(device.Blit(&dilated, out, m));
  // The target still holds the band from the first blit, so the zeros show that the second one
  // wrote over it.
  EXPECT_EQ(Read(out), Image7{});
}

TEST_F(ForegroundProgramsTest, ForegroundIsTheColourWithMaskAlphaAndTheBandTinted) {
  // BGRA colour: blue = 10 x, green = 10 y, red = 200.
  Texture2D color(7, 7, TextureFormat::BGRA32);
  // The three channels differ at nearly every pixel, so a mix-up of the BGRA and RGBA orders
  // changes the colours compared below.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) color.SetPixel32(x, y, Color32(200, static_cast<uint8_t>(10 * y), static_cast<uint8_t>(10 * x), 255));
  const Texture2D mask = Mask(kBlurred), band = Mask(kBand);
  Material m{std::string(KinectShaders::kForegroundShader)};
  m.SetTexture("_ColorTex", &color);
  m.SetTexture("_GradientTex", &band);
  // The tint's alpha is its weight: 0.6 of the contour colour and 0.4, or 102 of 255, of the
  // camera colour.
  m.SetColor("_GradientColor", Color(0.0f, 1.0f, 0.0f, 0.6f));  // 153 of 255
  RenderTexture out(7, 7, TextureFormat::RGBA32);
  ASSERT_TRUE(device.Blit(&mask, out, m));
  // Outside the band: the colour itself with the mask as alpha.
  EXPECT_EQ(out.GetPixel32(1, 2), Color32(200, 20, 10, 252));
  // In the band (3, 0): red 200 -> 200 x 102 / 255 = 80, green 0 -> 153, blue 30 -> 12.
  EXPECT_EQ(out.GetPixel32(3, 0), Color32(80, 153, 12, 191));
  // A transparent contour colour leaves the band untouched.
  m.SetColor("_GradientColor", Color::clear);
  ASSERT_TRUE(device.Blit(&mask, out, m));
  // With a weight of 0 the camera colour at (3, 0) comes back whole. The alpha is 191 both times,
  // because it comes from the mask and not from the tint.
  EXPECT_EQ(out.GetPixel32(3, 0), Color32(200, 0, 30, 191));
}

TEST_F(ForegroundProgramsTest, BodyIndexKernelKeepsTheChosenBodies) {
  // Body indices 0..2 and 255 (none); the buffer (11 elements of 4 bytes) ends five pixels early.
  constexpr Image7 kIndices = {{{255, 0, 0, 255, 1, 1, 255},
                                {255, 0, 0, 255, 1, 1, 255},
                                {2, 2, 255, 255, 255, 255, 255},
                                {2, 2, 255, 0, 0, 0, 255},
                                {255, 255, 255, 255, 255, 255, 255},
                                {1, 1, 1, 1, 1, 1, 1},
                                {0, 0, 0, 0, 0, 0, 0}}};
  std::vector<uint8_t> bytes;
  for (const auto& row : kIndices) bytes.insert(bytes.end(), row.begin(), row.end());
  ComputeBuffer map(11, 4);
  // Of the 49 indices only the first 44 are uploaded, four to an element. Pixel 44 is column 2 of
  // row 6, so the last five pixels have no data and must come out as 0, although their index in
  // the table is 0, a chosen body.
  ASSERT_TRUE(map.SetData(std::span<const uint8_t>(bytes.data(), 44), 0, 0, 44));
  auto cs = device.LoadComputeShader(KinectShaders::kForegroundBodyIndexShader);
  ASSERT_NE(cs, nullptr);
  const int k = cs->FindKernel(KinectShaders::kForegroundBodyIndexKernel);
  ASSERT_GE(k, 0);
  RenderTexture alpha(7, 7, TextureFormat::R8);
  cs->SetBuffer(k, "_BodyIndexMap", &map);
  cs->SetTexture(k, "_AlphaTex", &alpha);

  // With all set, any body passes; otherwise only the bodies named in the five slots do, and -1
  // leaves a slot empty. Cut down to a byte, -1 would be 255, the mark for no body, so the zeros
  // at those pixels show that an empty slot matches nothing.
  struct Case {
    bool all;
    std::array<int, 5> indices;
    Image7 expected;
  };
  const Case cases[] = {
      {false, {0, 2, -1, -1, -1},
       {{{0, 255, 255, 0, 0, 0, 0},
         {0, 255, 255, 0, 0, 0, 0},
         {255, 255, 0, 0, 0, 0, 0},
         {255, 255, 0, 255, 255, 255, 0},
         {0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0},
         {255, 255, 0, 0, 0, 0, 0}}}},
      // Every body; an index out of range is ignored.
      {true, {300, -1, -1, -1, -1},
       {{{0, 255, 255, 0, 255, 255, 0},
         {0, 255, 255, 0, 255, 255, 0},
         {255, 255, 0, 0, 0, 0, 0},
         {255, 255, 0, 255, 255, 255, 0},
         {0, 0, 0, 0, 0, 0, 0},
         {255, 255, 255, 255, 255, 255, 255},
         {255, 255, 0, 0, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    cs->SetInt("_BodyIndexAll", c.all ? 1 : 0);
    // All five slots are written for each case, so none keeps an index from the case before.
    for (int i = 0; i < 5; ++i) cs->SetInt("_BodyIndex" + std::to_string(i), c.indices[i]);
    // One thread group has to cover the whole image; a much larger grid would need more groups.
    ASSERT_TRUE(cs->Dispatch(k, 1, 1, 1));
    EXPECT_EQ(Read(alpha), c.expected);
  }
}

// Points of a 7 x 7 grid at x = column - 3, y = 3 - row, z = 2 (w = 1), one without a point.
Texture2D GridVertices() {
  // Float texels are needed because the coordinates go below zero. The point at (3, 3) would be
  // (0, 0, 2), inside the first box, and only its w of 0 keeps it out.
  Texture2D v(7, 7, TextureFormat::RGBAFloat);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      v.SetPixel(x, y, Color(static_cast<float>(x - 3), static_cast<float>(3 - y), 2.0f, x == 3 && y == 3 ? 0.0f : 1.0f));
  return v;
}

TEST_F(ForegroundProgramsTest, BoxKernelsKeepThePointsInsideTheBoxes) {
  const Texture2D vertices = GridVertices();
  RenderTexture alpha(7, 7, TextureFormat::R8);
  // Box 1: x in [-1, 1], y in [-1, 2], z in [1, 3]; box 2: the single point (3, -3).
  const std::vector<Vector4> mins = {{-1, -1, 1, 0}, {2.5f, -3.5f, 1, 0}, {-9, -9, -9, 0}};
  // A box is a corner, three edge vectors and their squared lengths. A point is inside when its
  // offset from the corner, dotted with each edge, lies between 0 and that square. For (1, 2, 2)
  // in box 1 the offset is (2, 3, 1) and the products 4, 9 and 2 against 4, 9 and 4: inside, with
  // the faces included.
  const std::vector<Vector4> ex = {{2, 0, 0, 0}, {1, 0, 0, 0}, {20, 0, 0, 0}};
  const std::vector<Vector4> ey = {{0, 3, 0, 0}, {0, 1, 0, 0}, {0, 20, 0, 0}};
  const std::vector<Vector4> ez = {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 20, 0}};
  const std::vector<Vector4> dot = {{4, 9, 4, 0}, {1, 1, 4, 0}, {400, 400, 400, 0}};
  constexpr Image7 kBoxes = {{{0, 0, 0, 0, 0, 0, 0},
                              {0, 0, 255, 255, 255, 0, 0},
                              {0, 0, 255, 255, 255, 0, 0},
                              {0, 0, 255, 0, 255, 0, 0},
                              {0, 0, 255, 255, 255, 0, 0},
                              {0, 0, 0, 0, 0, 0, 0},
                              {0, 0, 0, 0, 0, 0, 255}}};
  auto cs = device.LoadComputeShader(KinectShaders::kForegroundBodyShader);
  ASSERT_NE(cs, nullptr);
  const int k = cs->FindKernel(KinectShaders::kForegroundBodyKernel);
  cs->SetTexture(k, "_VertexTex", const_cast<Texture2D*>(&vertices));
  cs->SetTexture(k, "_AlphaTex", &alpha);
  // Two boxes bound in arrays of two: a body count above them (or above 10) reads no further,
  // and a negative one is no box.
  const auto bind = [&](std::size_t n) {
    // Element i of all five arrays describes one box, so they are bound with the same length. The
    // third box encloses the whole grid and is left out: were it read, every valid point would
    // turn 255.
    cs->SetVectorArray("_BodyPosMin", std::span(mins).first(n));
    cs->SetVectorArray("_BodyPosMaxX", std::span(ex).first(n));
    cs->SetVectorArray("_BodyPosMaxY", std::span(ey).first(n));
    cs->SetVectorArray("_BodyPosMaxZ", std::span(ez).first(n));
    cs->SetVectorArray("_BodyPosDot", std::span(dot).first(n));
  };
  bind(2);
  for (int count : {2, 7, 50}) {
    cs->SetInt("_NumBodies", count);
    ASSERT_TRUE(cs->Dispatch(k, 1, 1, 1));
    EXPECT_EQ(Read(alpha), kBoxes) << count;
  }
  cs->SetInt("_NumBodies", -4);
  ASSERT_TRUE(cs->Dispatch(k, 1, 1, 1));
  // The mask still held the two boxes, so a dispatch without boxes has to write zeros and not just
  // skip its work.
  EXPECT_EQ(Read(alpha), Image7{});

  // The distance filter: one box.
  auto dist = device.LoadComputeShader(KinectShaders::kForegroundDistShader);
  ASSERT_NE(dist, nullptr);
  const int dk = dist->FindKernel(KinectShaders::kForegroundDistKernel);
  // This shader has its own bindings and takes its box as single vectors, without a count.
  dist->SetTexture(dk, "_VertexTex", const_cast<Texture2D*>(&vertices));
  dist->SetTexture(dk, "_AlphaTex", &alpha);
  dist->SetVector("_PosMin", mins[0]);
  dist->SetVector("_PosMaxX", ex[0]);
  dist->SetVector("_PosMaxY", ey[0]);
  dist->SetVector("_PosMaxZ", ez[0]);
  dist->SetVector("_PosDot", dot[0]);
  ASSERT_TRUE(dist->Dispatch(dk, 1, 1, 1));
  // Only the first box is given, so the pixel that the second one set at (6, 6) has to stay 0.
  Image7 one = kBoxes;
  one[6][6] = 0;
  EXPECT_EQ(Read(alpha), one);
}

}  // namespace
}  // namespace orvane
