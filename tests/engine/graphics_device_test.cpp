/*
 * Exercises programs registered as C++ callables: image programs run by Blit, and compute kernels
 * run by Dispatch or DispatchThreads. Apart from whole-image programs, which draw directly, each
 * callable is a factory that reads named values from the material or kernel arguments and returns
 * the function run per pixel, row, thread or tile. The tests register a program under a name, bind
 * textures and buffers by pointer, run it, then compare stored pixels or counters with values
 * worked out by hand. Bound objects therefore have to stay alive until the run has ended. A run
 * that cannot proceed returns false, while a malformed registration throws std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/ThreadPool.h"

namespace orvane {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so every test here starts with its own
// pool and device.
class GraphicsDeviceTest : public ::testing::Test {
 protected:
  // Must stay declared before the device: members are built in declaration order and destroyed in
  // reverse, so the pool exists before the device takes it and outlives it.
  ThreadPool pool{3};
  GraphicsDevice device{pool};

  // Red encodes the column and green the row, so a misplaced pixel shows up in its value. The
  // products fit a byte only up to 13 columns (12 * 20 = 240) and 7 rows (6 * 40 = 240).
  static Texture2D Gradient(int w, int h) {
    Texture2D t(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) t.SetPixel32(x, y, Color32(x * 20, y * 40, 100, 255));
    return t;
  }
};

TEST(GraphicsMaterial, PropertiesWithDefaults) {
  Material m("Kinect/DepthTexShader");
  EXPECT_EQ(m.ProgramName(), "Kinect/DepthTexShader");
  EXPECT_EQ(m.GetInt("_MinDepth", -1), -1);
  EXPECT_EQ(m.GetFloat("_MaxValue", 2.5f), 2.5f);
  EXPECT_EQ(m.GetVector("_Scale", Vector4::one), Vector4::one);
  EXPECT_EQ(m.GetColor("_Tint", Color::white), Color::white);
  EXPECT_TRUE(m.GetColorArray("_BodyIndexColors").empty());
  EXPECT_EQ(m.GetBuffer("_DepthMap"), nullptr);
  EXPECT_EQ(m.GetTexture("_ColorTex"), nullptr);
  // The earlier reads with a default must not have created the property.
  EXPECT_FALSE(m.HasProperty("_MinDepth"));

  ComputeBuffer buf(2, 4);
  Texture2D tex(1, 1);
  const Color colors[] = {Color::red, Color::green};
  m.SetInt("_MinDepth", 500);
  m.SetFloat("_MaxValue", 0.75f);
  m.SetColor("_GradientColor", Color(0.1f, 0.2f, 0.3f, 0.4f));
  m.SetColorArray("_BodyIndexColors", colors);
  m.SetBuffer("_DepthMap", &buf);
  m.SetTexture("_ColorTex", &tex);
  EXPECT_EQ(m.GetInt("_MinDepth"), 500);
  EXPECT_EQ(m.GetFloat("_MinDepth"), 500.0f);  // ints and floats share a number
  EXPECT_EQ(m.GetInt("_MaxValue"), 0);         // truncated
  // A colour can be read back as a vector, with r, g, b, a landing in x, y, z, w.
  EXPECT_EQ(m.GetVector("_GradientColor"), Vector4(0.1f, 0.2f, 0.3f, 0.4f));
  ASSERT_EQ(m.GetColorArray("_BodyIndexColors").size(), 2u);
  EXPECT_EQ(m.GetColorArray("_BodyIndexColors")[1], Color::green);
  EXPECT_EQ(m.GetBuffer("_DepthMap"), &buf);
  EXPECT_EQ(m.GetTexture("_ColorTex"), &tex);
  EXPECT_TRUE(m.HasProperty("_BodyIndexColors"));

  // The copy holds its own values: writing 1 to it leaves 500 in the material it came from.
  Material copy = m;
  copy.SetInt("_MinDepth", 1);
  EXPECT_EQ(m.GetInt("_MinDepth"), 500);
}

TEST_F(GraphicsDeviceTest, BlitRunsAPixelProgramOverEveryPixel) {
  device.Programs().RegisterPixelProgram(
      "Test/Tint", [](const Material& m, const Texture* source, const RenderTexture&) {
        // Both values are read before the pixel function is returned, and that function captures
        // them by value because these locals are gone by the time it runs.
        const Color tint = m.GetColor("_Tint", Color::white);
        const float add = m.GetInt("_Add") / 255.0f;
        return [=](const PixelCoord& p) {
          const Color s = source->GetPixel(p.x, p.y);
          return Color(s.r * tint.r + add, s.g * tint.g + add, s.b * tint.b, 1.0f);
        };
      });
  const Texture2D src = Gradient(5, 3);
  // The target stores its channels in another order than the source, so the comparison below also
  // covers the conversion on writing.
  RenderTexture target(5, 3, TextureFormat::BGRA32);
  Material m("Test/Tint");
  m.SetColor("_Tint", Color(0.5f, 1.0f, 0.0f, 1.0f));
  m.SetInt("_Add", 10);
  ASSERT_TRUE(device.HasImageProgram("Test/Tint"));
  ASSERT_TRUE(device.Blit(&src, target, m));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const Color32 c = target.GetPixel32(x, y);
      // Traced for pixel (4, 2): red 80 * 0.5 + 10 = 50, green 80 * 1 + 10 = 90, blue 100 * 0 = 0.
      // The added 10 goes through 10 / 255 and has to round back to exactly 10.
      EXPECT_EQ(c, Color32(x * 10 + 10, y * 40 + 10, 0, 255)) << x << "," << y;
    }

  device.Programs().RegisterPixelProgram("Test/UV", [](const Material&, const Texture*, const RenderTexture&) {
    return [](const PixelCoord& p) { return Color(p.u, p.v, static_cast<float>(p.x), static_cast<float>(p.y)); };
  });
  // A float target is needed because the program writes raw coordinates such as 3.0, which a byte
  // format could not keep.
  RenderTexture uv(4, 2, TextureFormat::RGBAFloat);
  // A null source is accepted when a material names the program; this program never touches its
  // source argument.
  ASSERT_TRUE(device.Blit(nullptr, uv, Material("Test/UV")));
  // u and v are taken at pixel centres: (3 + 0.5) / 4 = 0.875 and (1 + 0.5) / 2 = 0.75.
  EXPECT_EQ(uv.GetPixel(3, 1), Color(0.875f, 0.75f, 3.0f, 1.0f));
  EXPECT_EQ(uv.GetPixel(0, 0), Color(0.125f, 0.25f, 0.0f, 0.0f));
}

TEST_F(GraphicsDeviceTest, WholeImageProgramReadsBuffersAndAliasedSourceIsCopied) {
  // Depth packed two 16-bit values per element, shown as red = depth / 1000 mm.
  device.Programs().RegisterImageProgram("Test/Depth", [](const Material& m, const Texture*, RenderTexture& target) {
    const ComputeBuffer* depth = m.GetBuffer("_DepthMap");
    const int w = m.GetInt("_TexResX");
    for (int y = 0; y < target.Height(); ++y)
      for (int x = 0; x < target.Width(); ++x) {
        // The index uses the width given by the material, so that value has to match the row
        // length of the depth data.
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const std::uint32_t pair = depth->Load<std::uint32_t>(i / 2);
        // The even index sits in the low half of the element and the odd one in the high half. For
        // i = 3, element 1 holds 500 | 750 << 16, and the shift yields 750.
        const float mm = static_cast<float>((i % 2) ? pair >> 16 : pair & 0xFFFF);
        target.SetPixel(x, y, Color(mm / 1000.0f, 0, 0, 1));
      }
  });
  const std::vector<std::uint16_t> mm = {0, 250, 500, 750, 1000, 125};
  // Three elements of 4 bytes give 12 bytes, exactly the six 16-bit depths.
  ComputeBuffer depth(3, 4);
  ASSERT_TRUE(depth.SetData(mm));
  Material m("Test/Depth");
  m.SetBuffer("_DepthMap", &depth);
  m.SetInt("_TexResX", 3);
  RenderTexture target(3, 2, TextureFormat::RGBAFloat);
  target.Release();  // a blit creates a released target
  ASSERT_TRUE(device.Blit(nullptr, target, m));
  EXPECT_TRUE(target.IsCreated());
  for (std::size_t i = 0; i < mm.size(); ++i)
    EXPECT_FLOAT_EQ(target.GetPixel(static_cast<int>(i % 3), static_cast<int>(i / 3)).r, mm[i] / 1000.0f) << i;

  // A program that reads the left neighbour would smear a row if it read pixels it already wrote.
  device.Programs().RegisterPixelProgram("Test/ShiftRight", [](const Material&, const Texture* s, const RenderTexture&) {
    return [s](const PixelCoord& p) { return p.x == 0 ? Color::black : s->GetPixel(p.x - 1, p.y); };
  });
  RenderTexture img(4, 1);
  for (int x = 0; x < 4; ++x) img.SetPixel32(x, 0, Color32(10 * (x + 1), 0, 0, 255));
  // Source and target are the same object, so the program has to be handed a copy of the old
  // pixels. Run in place from left to right, the black written at x = 0 would be read at x = 1 and
  // carried on to the end of the row.
  ASSERT_TRUE(device.Blit(&img, img, Material("Test/ShiftRight")));
  EXPECT_EQ(img.GetPixel32(0, 0).r, 0);
  EXPECT_EQ(img.GetPixel32(1, 0).r, 10);
  EXPECT_EQ(img.GetPixel32(3, 0).r, 30);
}

TEST_F(GraphicsDeviceTest, MissingOrFailingProgramLeavesTheTarget) {
  const Texture2D src = Gradient(4, 4);
  RenderTexture target(4, 4);
  target.Fill(Color::blue);
  EXPECT_FALSE(device.HasImageProgram("Kinect/DepthHistImageShader"));
  EXPECT_FALSE(device.Blit(&src, target, Material("Kinect/DepthHistImageShader")));
  // A default-constructed material fails as well; it does not fall back to the plain copy made by
  // the overload without a material.
  EXPECT_FALSE(device.Blit(&src, target, Material()));
  device.Programs().RegisterImageProgram("Test/Throws", [](const Material&, const Texture*, RenderTexture&) {
    // Thrown before any pixel is written, so the blue checked below shows that Blit itself did not
    // touch the target. The exception is turned into a false return and does not reach the caller.
    throw std::runtime_error("broken");
  });
  EXPECT_FALSE(device.Blit(&src, target, Material("Test/Throws")));
  EXPECT_EQ(target.GetPixel32(2, 2), Color32(0, 0, 255, 255));
  EXPECT_TRUE(device.Programs().Remove("Test/Throws"));
  EXPECT_FALSE(device.HasImageProgram("Test/Throws"));
}

TEST_F(GraphicsDeviceTest, PlainBlitCopiesOrScales) {
  Texture2D src(2, 2, TextureFormat::RGB24);
  src.SetPixel32(0, 0, Color32(10, 0, 0));
  src.SetPixel32(1, 0, Color32(20, 0, 0));
  src.SetPixel32(0, 1, Color32(30, 0, 0));
  src.SetPixel32(1, 1, Color32(40, 0, 0));
  RenderTexture same(2, 2, TextureFormat::RGBA32);
  ASSERT_TRUE(device.Blit(&src, same));
  // RGB24 stores no alpha and reads it as 255, so the RGBA32 copy must have 255 written into its
  // alpha bytes to compare equal.
  EXPECT_EQ(same.GetPixels32(), src.GetPixels32());

  RenderTexture big(4, 4);
  ASSERT_TRUE(device.Blit(&src, big));  // point filter: each source pixel becomes a 2 x 2 block
  // Doubling the size maps target pixel (x, y) to source pixel (x / 2, y / 2): (2, 1) reads (1, 0)
  // = 20 and (3, 2) reads (1, 1) = 40.
  EXPECT_EQ(big.GetPixel32(1, 1).r, 10);
  EXPECT_EQ(big.GetPixel32(2, 1).r, 20);
  EXPECT_EQ(big.GetPixel32(0, 3).r, 30);
  EXPECT_EQ(big.GetPixel32(3, 2).r, 40);
  // Without a program there is nothing to draw from, so here a null source is an error.
  EXPECT_FALSE(device.Blit(nullptr, big));
}

// A kernel that paints each pixel of "Result" with its coordinates and counts its visits in "Hits".
ComputeProgram PaintProgram() {
  ComputeProgram p("Test/Paint");
  // Registered first so that "Paint" gets index 1; a lookup that always answered 0 would be
  // noticed.
  p.AddKernel({"Other", {8, 8, 1}, {}, {}}, [](const ComputeArgs&) { return [](Int3) {}; });
  // The two name lists are the buffers and the textures the kernel needs. A dispatch fails before
  // any thread runs if one of them is not bound.
  p.AddKernel({"Paint", {8, 8, 1}, {"Hits", "Calls"}, {"Result"}}, [](const ComputeArgs& a) {
    Texture* result = a.GetTexture("Result");
    ComputeBuffer* hits = a.GetBuffer("Hits");
    ComputeBuffer* calls = a.GetBuffer("Calls");
    const auto res = a.GetInts("Res");
    // If "Res" is missing or too short, both sizes become 0 and every thread returns at the bounds
    // check without painting.
    const int w = res.size() >= 2 ? res[0] : 0, h = res.size() >= 2 ? res[1] : 0;
    const float scale = a.GetFloat("Scale", 1.0f);
    return [=](Int3 id) {
      // Counted before the bounds check, so this is the number of threads run, not of pixels
      // painted. All threads add to the same element, hence the atomic add.
      calls->InterlockedAdd<std::int32_t>(0, 1);
      // Threads of a group that hang over the image edge stop here. Without the check, x = 13 in
      // row 0 of a 13-wide image would count as index 13, which is pixel (0, 1).
      if (id.x >= w || id.y >= h) return;
      result->SetPixel(id.x, id.y, Color(id.x * scale, id.y * scale, 0.0f, 1.0f));
      hits->InterlockedAdd<std::int32_t>(static_cast<std::size_t>(id.y) * w + id.x, 1);
    };
  });
  return p;
}

TEST_F(GraphicsDeviceTest, ComputeDispatchCoversSizesThatAreNoMultipleOfEight) {
  device.Programs().RegisterComputeProgram(PaintProgram());
  auto shader = device.LoadComputeShader("Test/Paint");
  ASSERT_NE(shader, nullptr);
  const int kernel = shader->FindKernel("Paint");
  ASSERT_EQ(kernel, 1);
  EXPECT_EQ(shader->GetKernelThreadGroupSizes(kernel), (Int3{8, 8, 1}));

  // Neither size is a multiple of 8, so the right and bottom groups are only partly covered by the
  // image.
  const int w = 13, h = 7;
  RenderTexture result(w, h, TextureFormat::RGBAFloat);
  ComputeBuffer hits(w * h, 4), calls(1, 4);
  shader->SetInts("Res", {w, h});
  shader->SetFloat("Scale", 0.5f);
  ASSERT_TRUE(shader->SetTexture(kernel, "Result", &result));
  ASSERT_TRUE(shader->SetBuffer(kernel, "Hits", &hits));
  ASSERT_TRUE(shader->SetBuffer(kernel, "Calls", &calls));

  ASSERT_TRUE(shader->DispatchThreads(kernel, w, h, 1)) << shader->LastError();
  std::vector<std::int32_t> count(w * h);
  ASSERT_TRUE(hits.GetData(count));
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(count[i], 1) << "pixel " << i;
  // 13 * 7 = 91 threads, whereas the two groups that cover the image would hold 128.
  EXPECT_EQ(calls.Load<std::int32_t>(0), w * h);  // only the requested threads ran
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(result.GetPixel(x, y), Color(x * 0.5f, y * 0.5f, 0, 1));

  // Whole groups: 2 x 1 groups of 8 x 8 threads, the ones past the image do nothing.
  RenderTexture fresh(w, h, TextureFormat::RGBAFloat);
  // New counters start at zero, so the second run can be checked without the counts of the first.
  // Only the bindings change; "Res" and "Scale" keep their values.
  ComputeBuffer hits2(w * h, 4), calls2(1, 4);
  shader->SetTexture(kernel, "Result", &fresh);
  shader->SetBuffer(kernel, "Hits", &hits2);
  shader->SetBuffer(kernel, "Calls", &calls2);
  ASSERT_TRUE(shader->Dispatch(kernel, 2, 1, 1));
  // Two groups of 64 make 128 threads, of which 91 paint and 37 return at the bounds check.
  EXPECT_EQ(calls2.Load<std::int32_t>(0), 16 * 8);
  ASSERT_TRUE(hits2.GetData(count));
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(count[i], 1) << "pixel " << i;
}

TEST_F(GraphicsDeviceTest, TileKernelRunsEveryThreadOnceLikeAThreadKernel) {
  // The same work per thread, written per thread and per tile; on 13 x 7 x 2 threads and on
  // whole 8 x 8 groups, both must touch exactly the same threads.
  const auto paint = [](ComputeBuffer* hits, int w, int h, int x, int y, int z) {
    // Layer z adds 1 + z, so a thread run in the wrong layer changes the count. Thread (2, 3, 1)
    // at 13 x 7 adds 2 at (1 * 7 + 3) * 13 + 2 = 132. Only x and y are checked because both ways
    // of dispatching cover exactly the requested layers.
    if (x < w && y < h) hits->InterlockedAdd<std::int32_t>((static_cast<std::size_t>(z) * h + y) * w + x, 1 + z);
  };
  ComputeProgram p("Test/Tiles");
  // This factory refers to the local paint lambda, so the program may only be run while the test
  // body is active; the returned thread function holds its own copy.
  p.AddKernel({"Threads", {8, 8, 1}, {"Hits"}, {}}, [&](const ComputeArgs& a) {
    ComputeBuffer* hits = a.GetBuffer("Hits");
    const int w = a.GetInt("W"), h = a.GetInt("H");
    return [=](Int3 id) { paint(hits, w, h, id.x, id.y, id.z); };
  });
  p.AddTileKernel({"Tiles", {8, 8, 1}, {"Hits"}, {}}, [&](const ComputeArgs& a) -> TileFunction {
    ComputeBuffer* hits = a.GetBuffer("Hits");
    const int w = a.GetInt("W"), h = a.GetInt("H");
    return [=](const ThreadTile& t) {
      // Tile bounds are half-open in x and y, and a tile lies in a single layer z.
      for (int y = t.y0; y < t.y1; ++y)
        for (int x = t.x0; x < t.x1; ++x) paint(hits, w, h, x, y, t.z);
    };
  });
  // A missing function is refused when the kernel is added, not at the first dispatch.
  EXPECT_THROW(p.AddTileKernel({"Empty", {8, 8, 1}, {}, {}}, nullptr), std::invalid_argument);
  device.Programs().RegisterComputeProgram(std::move(p));
  auto shader = device.LoadComputeShader("Test/Tiles");
  ASSERT_NE(shader, nullptr);
  const int w = 13, h = 7, layers = 2;
  shader->SetInt("W", w);
  shader->SetInt("H", h);
  // The buffer lives only for one call while the kernel keeps its pointer, so every run binds a
  // new buffer before it dispatches.
  const auto run = [&](const char* kernel, bool wholeGroups) {
    ComputeBuffer hits(w * h * layers, 4);
    const int k = shader->FindKernel(kernel);
    shader->SetBuffer(k, "Hits", &hits);
    // A group is one thread deep, so the number of groups in z equals the number of layers.
    const bool ok = wholeGroups ? shader->Dispatch(k, 2, 1, layers) : shader->DispatchThreads(k, w, h, layers);
    EXPECT_TRUE(ok) << shader->LastError();
    std::vector<std::int32_t> counts(w * h * layers);
    EXPECT_TRUE(hits.GetData(counts));
    return counts;
  };
  for (bool wholeGroups : {false, true}) {
    const auto threads = run("Threads", wholeGroups);
    const auto tiles = run("Tiles", wholeGroups);
    EXPECT_EQ(tiles, threads);
    // i / (w * h) is the layer: indices 0 to 90 expect 1 and 91 to 181 expect 2. A skipped thread
    // leaves 0, and one run twice doubles its count.
    for (int i = 0; i < w * h * layers; ++i) ASSERT_EQ(tiles[i], 1 + i / (w * h)) << i;
  }
}

TEST_F(GraphicsDeviceTest, RowProgramWritesWhatThePixelProgramWrites) {
  // One formula as a per-pixel program and as a row program writing bytes; odd sizes and a
  // target of another format than the row program writes directly.
  const auto value = [](int x, int y) { return Color32((x * 37 + y) & 255, (y * 11) & 255, x ^ y, 255); };
  device.Programs().RegisterPixelProgram("Test/Pixels", [&](const Material&, const Texture*, const RenderTexture&) {
    // The bytes travel through a float Color here and have to round back to the same values the
    // row program stores directly.
    return [&](const PixelCoord& p) { return Color(value(p.x, p.y)); };
  });
  device.Programs().RegisterRowProgram("Test/Rows", [&](const Material&, const Texture*, const RenderTexture& t) {
    const bool bytes = t.Format() == TextureFormat::RGBA32;
    // The flag is a local of the factory and is copied, because the row function runs after the
    // factory has returned. The value formula belongs to the test body and may be held by
    // reference.
    return RowFunction([&, bytes](int y, RenderTexture& target) {
      const std::span<std::uint8_t> row = target.RowData(y);
      for (int x = 0; x < target.Width(); ++x) {
        const Color32 c = value(x, y);
        // Writing raw bytes is right only when the storage order is r, g, b, a; for any other
        // format SetPixel32 does the conversion.
        if (bytes) {
          row[x * 4] = c.r, row[x * 4 + 1] = c.g, row[x * 4 + 2] = c.b, row[x * 4 + 3] = c.a;
        } else {
          target.SetPixel32(x, y, c);
        }
      }
    });
  });
  EXPECT_THROW(device.Programs().RegisterRowProgram("Test/None", nullptr), std::invalid_argument);
  // The first format takes the raw byte path and the second the SetPixel32 path; both must match
  // the pixel program.
  for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::BGRA32}) {
    RenderTexture pixels(37, 23, format), rows(37, 23, format);
    ASSERT_TRUE(device.Blit(nullptr, pixels, Material("Test/Pixels")));
    ASSERT_TRUE(device.Blit(nullptr, rows, Material("Test/Rows")));
    EXPECT_EQ(rows.GetPixels32(), pixels.GetPixels32());
    // Traced: 36 * 37 + 22 = 1354, and 1354 & 255 = 74; 22 * 11 = 242; 36 ^ 22 = 50.
    EXPECT_EQ(rows.GetPixel32(36, 22), value(36, 22));
  }
  RenderTexture empty(0, 0);
  EXPECT_TRUE(empty.RowData(0).empty());
}

TEST_F(GraphicsDeviceTest, MissingProgramKernelOrBindingFailsTheDispatch) {
  EXPECT_EQ(device.LoadComputeShader("PointCloudVertexShaderAll"), nullptr);
  device.Programs().RegisterComputeProgram(PaintProgram());
  auto shader = device.LoadComputeShader("Test/Paint");
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->FindKernel("BakeVertexTex"), -1);
  EXPECT_FALSE(shader->Dispatch(-1, 1, 1, 1));
  // The program has kernels 0 and 1, so 2 is the first index out of range.
  EXPECT_FALSE(shader->Dispatch(2, 1, 1, 1));
  EXPECT_FALSE(shader->SetBuffer(7, "Hits", nullptr));

  const int kernel = shader->FindKernel("Paint");
  RenderTexture result(4, 4);
  ComputeBuffer hits(16, 4), calls(1, 4);
  shader->SetBuffer(kernel, "Hits", &hits);
  shader->SetBuffer(kernel, "Calls", &calls);
  EXPECT_FALSE(shader->Dispatch(kernel, 1, 1, 1));  // "Result" not bound
  EXPECT_NE(shader->LastError().find("Result"), std::string::npos) << shader->LastError();
  shader->SetTexture(kernel, "Result", &result);
  result.Release();
  EXPECT_FALSE(shader->Dispatch(kernel, 1, 1, 1));  // bound but released
  // With the texture created again all bindings of "Paint" are usable, so the next two failures
  // come from the group counts alone.
  result.Create();
  shader->SetTexture(shader->FindKernel("Other"), "Result", &result);
  EXPECT_FALSE(shader->Dispatch(kernel, -1, 1, 1));
  EXPECT_FALSE(shader->Dispatch(kernel, ComputeShader::MaxGroups + 1, 1, 1));
  // The kernel counts a call before it looks at "Res", which is not set here, so 0 really means
  // that no thread ran.
  EXPECT_EQ(calls.Load<std::int32_t>(0), 0);  // none of these ran a thread

  EXPECT_TRUE(shader->Dispatch(kernel, 0, 1, 1));  // zero groups: nothing to do
  EXPECT_EQ(calls.Load<std::int32_t>(0), 0);
}

TEST_F(GraphicsDeviceTest, KernelFailureAndSingleThreadGroups) {
  ComputeProgram p("Test/Serial");
  p.AddKernel({"Throws", {1, 1, 1}, {}, {}}, [](const ComputeArgs&) {
    return [](Int3 id) {
      if (id.x == 2) throw std::runtime_error("bad index");
    };
  });
  p.AddKernel({"Sum", {1, 1, 1}, {"Out"}, {}}, [](const ComputeArgs& a) {
    ComputeBuffer* out = a.GetBuffer("Out");
    const Vector4 v = a.GetVector("V");
    const auto arr = a.GetVectorArray("Arr");
    // v[id.x] is valid only for x from 0 to 3, which the dispatch of four one-thread groups
    // guarantees. Past the end of the array 0 is added.
    return [=](Int3 id) { out->Store<float>(id.x, v[id.x] + (id.x < static_cast<int>(arr.size()) ? arr[id.x].x : 0)); };
  });
  // 64 * 32 = 2048 threads in one group are refused when the kernel is added.
  EXPECT_THROW(p.AddKernel({"TooWide", {64, 32, 1}, {}, {}}, [](const ComputeArgs&) { return [](Int3) {}; }),
               std::invalid_argument);
  device.Programs().RegisterComputeProgram(std::move(p));
  auto shader = device.LoadComputeShader("Test/Serial");
  ASSERT_NE(shader, nullptr);
  // Four groups of one thread give x = 0 to 3, so x = 2 is reached. The kernel's exception becomes
  // a false return and its text is kept in LastError.
  EXPECT_FALSE(shader->Dispatch(shader->FindKernel("Throws"), 4, 1, 1));
  EXPECT_NE(shader->LastError().find("bad index"), std::string::npos);

  const int sum = shader->FindKernel("Sum");
  ComputeBuffer out(4, 4);
  const Vector4 arr[] = {{10, 0, 0, 0}, {20, 0, 0, 0}};
  shader->SetVector("V", {1, 2, 3, 4});
  shader->SetVectorArray("Arr", arr);
  shader->SetBuffer(sum, "Out", &out);
  ASSERT_TRUE(shader->Dispatch(sum, 4, 1, 1));
  std::vector<float> r(4);
  ASSERT_TRUE(out.GetData(r));
  // Two array entries for four threads: 1 + 10, 2 + 20, then 3 and 4 with nothing added.
  EXPECT_EQ(r, (std::vector<float>{11, 22, 3, 4}));
}

TEST_F(GraphicsDeviceTest, ShaderLevelGatesCompute) {
  EXPECT_EQ(device.ShaderLevel(), 50);
  EXPECT_TRUE(device.SupportsComputeShaders());
  device.Programs().RegisterComputeProgram(PaintProgram());
  // The program is already registered, so the null result below is caused by the level and not by
  // a failed lookup.
  device.SetShaderLevel(45);
  EXPECT_FALSE(device.SupportsComputeShaders());
  EXPECT_EQ(device.LoadComputeShader("Test/Paint"), nullptr);
}

}  // namespace
}  // namespace orvane
