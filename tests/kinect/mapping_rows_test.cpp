// The sensor passes run row by row must write what a plain per-pixel evaluation of each formula
// writes, bit for bit: on an odd-sized image (runs and packed elements split mid-row), with
// buffers shorter than the image, readings outside the range and beyond the histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Half.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/shaders/KinectPrograms.h"
#include "kinect/shaders/SensorImageKernels.h"

namespace orvane::KinectShaders {
namespace {

// Per-pixel reference of the formulas.
constexpr int kHist = kHistLength;

// Clamps to 0..1 and rounds to the nearest byte. The cast cuts off the fraction, so 0.5 becomes
// 127.5 + 0.5 = 128.
uint8_t RefByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Share of the points that lie behind depth d: with hist[800] = 600 and a total of 900 it is 1/3.
// No points, or a depth the histogram does not reach, gives 1, and the same check keeps the index
// inside a shortened histogram.
float RefNearness(int d, int total, const std::vector<int32_t>& hist) {
  if (total <= 0 || d < 0 || d >= kHist || static_cast<std::size_t>(d) >= hist.size()) return 1.0f;
  return 1.0f - std::clamp(static_cast<float>(hist[d]) / static_cast<float>(total), 0.0f, 1.0f);
}

// Zero means no reading, so it stays out even when lo is 0. With lo above hi nothing is in range.
bool RefInRange(int d, int lo, int hi) { return d != 0 && d >= lo && d <= hi; }

// One set of limits and buffer lengths. A length below the 37 * 23 = 851 pixels leaves the last
// pixels of the image without data.
struct Case {
  const char* name;
  int minDepth, maxDepth, total;
  std::size_t depthValues, bodyValues, histLength, rays;  // buffer lengths, in values
};

// Builds repeatable packed buffers for one Case. The width of 37 is odd, so the second row starts
// in the high half of a depth word and in the middle of a body word.
struct Inputs {
  int w = 37, h = 23;
  std::vector<uint32_t> depth, bodies;
  std::vector<int32_t> hist;
  std::vector<float> rays;
  // Body indices run up to 6, so some point past these four colours and one hits the clear entry.
  std::vector<Color> colors = {Color::red, Color(0.2f, 0.7f, 0.9f, 0.5f), Color::clear, Color::white};

  explicit Inputs(const Case& c) {
    std::vector<uint16_t> d(c.depthValues);
    std::vector<uint8_t> b(c.bodyValues);
    for (std::size_t i = 0; i < d.size(); ++i) {
      // Holes, near, in range, beyond the maximum and beyond the histogram.
      const uint16_t pattern[] = {0, 300, 800, 1999, 2500, 4321, 9999, 10000, 10001, 10500, 12000, 65535};
      // Adding 0 to 2 varies the readings, and 65535 + 1 or + 2 wraps round to 0 or 1. The next
      // line turns the stray 1s and 2s back into holes.
      d[i] = pattern[(i * 7 + i / 5) % 12] + static_cast<uint16_t>(i % 3);
      if (d[i] == 1 || d[i] == 2) d[i] = 0;
    }
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 5 == 0 ? 255 : (i * 3) % 7);
    depth.assign((d.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < d.size(); ++i) depth[i / 2] |= static_cast<uint32_t>(d[i]) << ((i % 2) * 16);
    // Starting from all ones makes spare bytes read as 255, no body. This is why each byte is
    // cleared before its value is put in.
    bodies.assign((b.size() + 3) / 4, 0xFFFFFFFFu);
    for (std::size_t i = 0; i < b.size(); ++i) {
      bodies[i / 4] &= ~(0xFFu << ((i % 4) * 8));
      bodies[i / 4] |= static_cast<uint32_t>(b[i]) << ((i % 4) * 8);
    }
    hist.resize(c.histLength);
    // Rises like a cumulative count and reaches the total of 900 at index 1200, so deeper entries
    // exercise the clamp to 0.
    for (std::size_t i = 0; i < hist.size(); ++i) hist[i] = static_cast<int32_t>(i * 3 / 4);
    rays.resize(c.rays * 3 + 1);  // a partial last ray
    for (std::size_t i = 0; i < rays.size(); ++i) rays[i] = 0.37f * static_cast<float>(i % 11) - 1.3f;
  }
  std::size_t Pixels() const { return static_cast<std::size_t>(w) * h; }
};

// GoogleTest finds this by argument lookup and prints the case by name instead of dumping its
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The short buffers hold 811 depths, 830 bodies and 796 whole rays. The last case has its minimum
// above its maximum, so no depth is in range, and its empty histogram and zero total must not be
// indexed or divided by.
const Case kCases[] = {
    {"full buffers", 500, 10000, 900, 37 * 23, 37 * 23, kHist, 37 * 23},
    {"short buffers", 500, 10000, 900, 37 * 23 - 40, 37 * 23 - 21, 9000, 37 * 23 - 55},
    {"range past the histogram", 0, 12000, 900, 37 * 23, 37 * 23, kHist, 37 * 23},
    {"no points, empty range", 3000, 2000, 0, 37 * 23, 37 * 23, 0, 37 * 23},
};

class RowPassesTest : public ::testing::TestWithParam<Case> {};

TEST_P(RowPassesTest, ImageKernelsEqualThePerPixelFormulas) {
  const Case& c = GetParam();
  const Inputs in(c);
  const ImageSize size{in.w, in.h};
  const std::size_t n = in.Pixels();
  // These start at zero, so a pixel that the loop skips is expected as transparent black.
  std::vector<uint8_t> depthRef(n * 4), userRef(n * 4), irRef(n * 4), bodyRef(n * 4);
  std::vector<Color> texRef(n, Color{0.0f, 0.0f, 0.0f, 0.0f});
  const float irRange = static_cast<float>(c.maxDepth - c.minDepth);
  for (std::size_t i = 0; i < n; ++i) {
    // Reads past a short buffer come back as 0 here and as 255 for bodies, so missing data takes
    // the same path as a hole.
    const int d = UnpackUShort(in.depth, i);
    const uint8_t bi = UnpackByte(in.bodies, i);
    uint8_t* px = &depthRef[i * 4];
    if (RefInRange(d, c.minDepth, c.maxDepth)) {
      const float t = RefNearness(d, c.total, in.hist);
      for (int k = 0; k < 3; ++k) px[k] = RefByte(kDepthFarColor[k] + (kDepthNearColor[k] - kDepthFarColor[k]) * t);
      px[3] = 255;
    }
    px = &userRef[i * 4];
    // Needs a body, a colour in the table and a reading in range. An index past the table leaves
    // the pixel transparent.
    if (bi != 255 && bi < in.colors.size() && RefInRange(d, c.minDepth, c.maxDepth)) {
      const Color& col = in.colors[bi];
      // Shade runs from 0.35 to 1, so the farthest body keeps some colour. Alpha is taken from the
      // table unshaded.
      const float shade = 0.35f + 0.65f * RefNearness(d, c.total, in.hist);
      px[0] = RefByte(col.r * shade), px[1] = RefByte(col.g * shade), px[2] = RefByte(col.b * shade);
      px[3] = RefByte(col.a);
    }
    const float v = static_cast<float>(d);
    // Infrared is not masked by range: values below the minimum clamp to black. If the range is
    // not positive it becomes a threshold, so with a minimum of 3000 the value 3000 is black and
    // 3001 white.
    const float g = irRange > 0.0f ? (v - c.minDepth) / irRange : (v > c.minDepth ? 1.0f : 0.0f);
    irRef[i * 4] = irRef[i * 4 + 1] = irRef[i * 4 + 2] = RefByte(g);
    irRef[i * 4 + 3] = 255;
    if (bi != 255) {
      // The palette repeats after six bodies, so body 6 gets the colour of body 0.
      for (int k = 0; k < 3; ++k) bodyRef[i * 4 + k] = kBodyColors[bi % 6][k];
      bodyRef[i * 4 + 3] = 255;
    }
    if (RefInRange(d, c.minDepth, c.maxDepth)) {
      const float t = irRange > 0.0f ? static_cast<float>(d - c.minDepth) * (1.0f / irRange) : 0.0f;
      texRef[i] = Color{t, t, t, 1.0f};
    }
  }

  // Two row bands that split the image at an odd row, as the programs split it over threads.
  const auto bands = [&](auto rows) {
    // Row 9 starts at pixel 333, the high half of depth word 166, so the second band has to begin
    // in the middle of a word.
    rows(0, 9);
    rows(9, in.h);
  };
  std::vector<uint8_t> out(n * 4, 7);
  bands([&](int y0, int y1) {
    DepthHistImageRows(size, c.minDepth, c.maxDepth, c.total, in.depth, in.hist, out.data(), y0, y1);
  });
  EXPECT_EQ(out, depthRef);
  std::fill(out.begin(), out.end(), 7);
  bands([&](int y0, int y1) {
    UserHistImageRows(size, c.minDepth, c.maxDepth, c.total, in.bodies, in.depth, in.hist, in.colors, out.data(), y0,
                      y1);
  });
  EXPECT_EQ(out, userRef);
  bands([&](int y0, int y1) {
    InfraredImageRows(size, static_cast<float>(c.minDepth), static_cast<float>(c.maxDepth), in.depth, out.data(), y0,
                      y1);
  });
  EXPECT_EQ(out, irRef);
  // The buffer still holds the opaque infrared image, so pixels without a body match only if the
  // kernel writes their zeros.
  bands([&](int y0, int y1) { UserBodyImageRows(size, in.bodies, out.data(), y0, y1); });
  EXPECT_EQ(out, bodyRef);
  std::vector<Color> tex(n, Color::white);
  bands([&](int y0, int y1) { DepthTexRows(size, c.minDepth, c.maxDepth, in.depth, tex.data(), y0, y1); });
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(tex[i], texRef[i]) << i;
}

TEST_P(RowPassesTest, VertexProgramEqualsThePerPixelFormula) {
  const Case& c = GetParam();
  const Inputs in(c);
  const float scaleX = -1.0f;
  const float scaleY = 0.5f;
  // No filter, bodies 1 and 3 only, and any body.
  const BodyFilter filters[] = {{}, {true, false, {1, 3, -1, -1, -1}}, {true, true, {-1, -1, -1, -1, -1}}};

  GraphicsDevice device;
  RegisterPrograms(device.Programs());
  ComputeBuffer space(static_cast<int>(in.rays.size()), 4);
  space.SetData(in.rays);
  ComputeBuffer depth(static_cast<int>(in.depth.size()), 4);
  depth.SetData(in.depth);
  ComputeBuffer bodies(static_cast<int>(in.bodies.size()), 4);
  bodies.SetData(in.bodies);

  for (const BodyFilter& filter : filters) {
    // Reference vertices of the whole image, per pixel.
    std::vector<float> ref(in.Pixels() * 4, 0.0f);
    for (std::size_t i = 0; i < in.Pixels(); ++i) {
      const int d = UnpackUShort(in.depth, i);
      // The ray check drops a pixel whose three floats are not all there: in the short case pixel
      // 796 would need float 2390 of 2389. With the filter off a dummy index of 0 is passed
      // instead of reading the body buffer.
      if (!RefInRange(d, c.minDepth, c.maxDepth) || i * 3 + 2 >= in.rays.size() ||
          !filter.Accepts(filter.enabled ? UnpackByte(in.bodies, i) : 0)) {
        continue;
      }
      // Millimetres to metres. The scales then mirror x and halve y, while z keeps the true
      // distance.
      const float m = static_cast<float>(d) * 0.001f;
      ref[i * 4] = in.rays[i * 3] * m * scaleX;
      ref[i * 4 + 1] = in.rays[i * 3 + 1] * m * scaleY;
      ref[i * 4 + 2] = in.rays[i * 3 + 2] * m;
      ref[i * 4 + 3] = 1.0f;
    }
    // The kernel function on a block that starts and ends mid-row.
    std::vector<float> block(5 * 19 * 4, 9.0f);
    // Columns 11 to 29 of rows 3 to 7. The output is packed from the block's own corner, 19
    // vertices a row, hence the shifted index below; masked vertices must replace the 9.0 with
    // zeros.
    PointCloudVertexBlock(in.w, in.h, scaleX, scaleY, c.minDepth, c.maxDepth, in.rays, in.depth,
                          filter.enabled ? std::span<const uint32_t>(in.bodies) : std::span<const uint32_t>(), filter,
                          block.data(), 11, 30, 3, 8);
    for (int y = 3; y < 8; ++y)
      for (int x = 11; x < 30; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(block[((y - 3) * 19 + (x - 11)) * 4 + k], ref[(y * in.w + x) * 4 + k]) << x << "," << y;

    // The program into textures of each vertex format, one larger and one smaller than the image.
    auto shader = device.LoadComputeShader(filter.enabled ? kPointCloudBodyVertexShader : kPointCloudVertexShader);
    ASSERT_NE(shader, nullptr);
    const int kernel = shader->FindKernel(kBakeVertexTexKernel);
    shader->SetInts("PointCloudRes", {in.w, in.h});
    shader->SetFloats("SpaceScale", {scaleX, scaleY});
    shader->SetInt("MinDepth", c.minDepth);
    shader->SetInt("MaxDepth", c.maxDepth);
    shader->SetInt("BodyIndexAll", filter.all ? 1 : 0);
    for (int k = 0; k < 5; ++k) shader->SetInt("BodyIndex" + std::to_string(k), filter.indices[k]);
    shader->SetBuffer(kernel, "SpaceTable", &space);
    shader->SetBuffer(kernel, "DepthMap", &depth);
    shader->SetBuffer(kernel, "BodyIndexMap", &bodies);
    const struct {
      TextureFormat format;
      int w, h;
    } targets[] = {{TextureFormat::RGBAHalf, 40, 25}, {TextureFormat::RGBAFloat, 37, 23}, {TextureFormat::RGBA32, 30, 20}};
    for (const auto& t : targets) {
      RenderTexture vertices(t.w, t.h, t.format);
      shader->SetTexture(kernel, "PointCloudVertexTex", &vertices);
      // Rounding up gives 5 by 3 groups of eight, or 40 by 24 pixels, which covers the 37 by 23
      // image; a plain division would miss the last columns and rows.
      ASSERT_TRUE(shader->Dispatch(kernel, (in.w + 7) / 8, (in.h + 7) / 8, 1)) << shader->LastError();
      RenderTexture expected(t.w, t.h, t.format);
      // Only the overlap of image and texture gets vertices. The check below compares the whole
      // texture, so texels outside the image must keep the contents of a new one.
      for (int y = 0; y < std::min(t.h, in.h); ++y)
        for (int x = 0; x < std::min(t.w, in.w); ++x) {
          const float* v = &ref[(static_cast<std::size_t>(y) * in.w + x) * 4];
          if (t.format == TextureFormat::RGBAHalf) {
            // Half floats are compared as raw bits, four values of two bytes, which makes the
            // 8-byte step per pixel.
            const uint16_t h[4] = {FloatToHalf(v[0]), FloatToHalf(v[1]), FloatToHalf(v[2]), FloatToHalf(v[3])};
            std::memcpy(expected.RowData(y).data() + x * 8, h, 8);
          } else {
            expected.SetPixel(x, y, Color(v[0], v[1], v[2], v[3]));
          }
        }
      EXPECT_TRUE(std::equal(vertices.RawData().begin(), vertices.RawData().end(), expected.RawData().begin()))
          << c.name << ", format " << TextureFormatName(t.format);
    }
  }
}

// Test names may hold only letters, digits and underscores, so "short buffers" becomes
// short_buffers. The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, RowPassesTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

}  // namespace
}  // namespace orvane::KinectShaders
