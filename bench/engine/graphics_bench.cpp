/*
 * Times a compute dispatch and a pixel blit, each over a full 1920x1080 image, with the programs
 * given as C++ functions. Each benchmark creates its own device, registers its program and fills
 * the inputs before the timed loop, which then repeats only the pass itself. Both report wall
 * time, so work done on other threads is counted as it is felt by the caller.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"

namespace orvane {
namespace {

constexpr int W = 1920, H = 1080;

// Depth (two 16-bit values per element) times a per-pixel ray into a half-float vertex texture.
ComputeProgram VertexProgram() {
  ComputeProgram p("Bench/Vertices");
  // The outer function looks up buffers and settings by name; the one it returns does the work for
  // a single pixel. The names listed here must be the ones bound in the benchmark.
  p.AddKernel({"Bake", {8, 8, 1}, {"SpaceTable", "DepthMap"}, {"VertexTex"}}, [](const ComputeArgs& a) {
    const float* space = a.GetBuffer("SpaceTable")->Data<float>().data();
    const ComputeBuffer* depth = a.GetBuffer("DepthMap");
    Texture* out = a.GetTexture("VertexTex");
    const int w = a.GetInts("PointCloudRes")[0];
    const int minDepth = a.GetInt("MinDepth"), maxDepth = a.GetInt("MaxDepth");
    return [=](Int3 id) {
      const std::size_t i = static_cast<std::size_t>(id.y) * w + id.x;
      const std::uint32_t pair = depth->Load<std::uint32_t>(i / 2);
      // Even pixels are in the low half and odd ones in the high half: pixel 5 loads element 2 and
      // takes its upper 16 bits.
      const int mm = static_cast<int>((i & 1) ? pair >> 16 : pair & 0xFFFF);
      // Millimetres to metres; a depth outside the limits becomes 0 and puts the vertex at the
      // origin. With a ray of 0.5 on each axis, 2000 mm gives (1, 1, 1).
      const float m = (mm >= minDepth && mm <= maxDepth) ? mm * 0.001f : 0.0f;
      out->SetPixel(id.x, id.y, Color(space[i * 3] * m, space[i * 3 + 1] * m, space[i * 3 + 2] * m, 1.0f));
    };
  });
  return p;
}

void BM_ComputeDispatch1080p(benchmark::State& state) {
  GraphicsDevice device;
  device.Programs().RegisterComputeProgram(VertexProgram());
  auto shader = device.LoadComputeShader("Bench/Vertices");
  const int kernel = shader->FindKernel("Bake");

  ComputeBuffer space(W * H * 3, 4), depth(W * H / 2, 4);
  std::vector<float> table(static_cast<std::size_t>(W) * H * 3, 0.5f);
  std::vector<std::uint16_t> mm(static_cast<std::size_t>(W) * H);
  // Depths run from 500 to 3499 while the limit is 3000, so about a sixth of the pixels take the
  // out-of-range branch.
  for (std::size_t i = 0; i < mm.size(); ++i) mm[i] = static_cast<std::uint16_t>(500 + i % 3000);
  space.SetData(table);
  depth.SetData(mm);
  RenderTexture vertices(W, H, TextureFormat::RGBAHalf);
  shader->SetInts("PointCloudRes", {W, H});
  shader->SetInt("MinDepth", 500);
  shader->SetInt("MaxDepth", 3000);
  shader->SetBuffer(kernel, "SpaceTable", &space);
  shader->SetBuffer(kernel, "DepthMap", &depth);
  shader->SetTexture(kernel, "VertexTex", &vertices);

  for (auto _ : state) {
    // Counts are in groups of 8x8 pixels, as the kernel declares: 240 by 135 groups cover the
    // image exactly.
    if (!shader->Dispatch(kernel, W / 8, H / 8, 1)) state.SkipWithError(shader->LastError().c_str());
    benchmark::DoNotOptimize(vertices.RawData().data());
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ComputeDispatch1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixelBlit1080p(benchmark::State& state) {
  GraphicsDevice device;
  device.Programs().RegisterPixelProgram("Bench/Invert", [](const Material&, const Texture* s, const RenderTexture&) {
    return [s](const PixelCoord& p) {
      const Color c = s->GetPixel(p.x, p.y);
      return Color(1.0f - c.r, 1.0f - c.g, 1.0f - c.b, c.a);
    };
  });
  Texture2D src(W, H, TextureFormat::BGRA32);
  src.Fill(Color(0.2f, 0.4f, 0.6f, 1.0f));
  RenderTexture dst(W, H);
  const Material m("Bench/Invert");
  for (auto _ : state) {
    if (!device.Blit(&src, dst, m)) state.SkipWithError("blit failed");
    benchmark::DoNotOptimize(dst.RawData().data());
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_PixelBlit1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane
