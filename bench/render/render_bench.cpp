// A booth frame headless on the software rasteriser: a background image over the whole screen,
// one skinned, textured, lit mesh of about 20k vertices and a menu of rectangles and text quads,
// landscape 1280 x 720 and portrait 1080 x 1920. LP_NUM_THREADS defaults to 2 (a CI machine).
// Goals: a frame, read back, under 14 ms median landscape and under 33 ms portrait. The images
// are opaque (camera pictures) and unchanged between frames, so they go up once. BM_FrameCpuWork times what the frame costs outside the
// GL calls (skin matrices, materials, the canvas list). BM_FrameSensorImage is the portrait frame
// over a BGRA32 image, the depth sensor's colour format. `cpu_ms` is the CPU time of all the
// process's threads per frame (the rasteriser's included): less sensitive to a busy machine than
// the wall time, which is what the goal is about.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "BenchScene.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/mesh/SkinnedMesh.h"
#include "render/HeadlessContext.h"
#include "render/SceneMeshes.h"

namespace orvane::render {
namespace {

using bench::ProcessCpuSeconds;

struct Bench {
  std::unique_ptr<HeadlessContext> context;
  std::unique_ptr<Renderer> renderer;
  Engine engine;
  Texture2D background{1920, 1080, TextureFormat::RGBA32};
  Texture2D sensorImage;  // the background as BGRA32
  Texture2D cloth{256, 256};
  Texture2D atlas{256, 64, TextureFormat::R8};
  SceneMeshes meshes;
  Transform* elbow = nullptr;

  Bench() {
    setenv("LP_NUM_THREADS", "2", 0);
    context = std::make_unique<HeadlessContext>();
    renderer = std::make_unique<Renderer>(*context);
    for (int y = 0; y < background.Height(); ++y)
      for (int x = 0; x < background.Width(); ++x)
        background.SetPixel32(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 255});
    for (int y = 0; y < cloth.Height(); ++y)
      for (int x = 0; x < cloth.Width(); ++x)
        cloth.SetPixel32(x, y, ((x / 16 + y / 16) % 2) ? Color32{180, 40, 40, 255} : Color32{140, 30, 30, 255});
    for (int x = 0; x < atlas.Width(); ++x) atlas.SetPixel32(x, 10, {255, 0, 0, 255});
    cloth.filterMode = FilterMode::Bilinear;
    background.filterMode = FilterMode::Bilinear;
    sensorImage = Texture2D(background.Width(), background.Height(), TextureFormat::BGRA32);
    sensorImage.CopyFrom(background);
    sensorImage.filterMode = FilterMode::Bilinear;
    background.opaque = sensorImage.opaque = true;
    BuildGarment();
  }

  // A tube 0.5 m wide and 1 m high of 200 x 100 vertices in two bones, the upper one bent.
  void BuildGarment() {
    SceneObject* root = engine.CreateObject("Garment");
    SceneObject* lower = engine.CreateObject("lower", root);
    SceneObject* upper = engine.CreateObject("upper", lower);
    upper->GetTransform().SetLocalPosition({0, 0.5f, 0});
    auto mesh = std::make_shared<Mesh>();
    constexpr int around = 200, rows = 100;
    for (int r = 0; r < rows; ++r) {
      const float y = r / float(rows - 1);
      for (int a = 0; a < around; ++a) {
        const float t = a * 2.0f * 3.14159265f / around;
        mesh->vertices.push_back({0.25f * std::cos(t), y, 0.18f * std::sin(t)});
        mesh->normals.push_back(Vector3{std::cos(t), 0, std::sin(t)}.Normalized());
        mesh->uv.push_back({a / float(around), y});
        const float w = std::clamp((y - 0.4f) / 0.2f, 0.0f, 1.0f);
        const std::pair<int, float> influences[] = {{0, 1 - w}, {1, w}};
        mesh->boneWeights.push_back(BoneWeight::FromInfluences(influences));
        if (r + 1 < rows) {
          const std::uint32_t i = r * around + a, j = r * around + (a + 1) % around;
          mesh->indices.insert(mesh->indices.end(), {i, j, j + around, i, j + around, i + around});
        }
      }
    }
    mesh->subMeshes = {{0, static_cast<std::uint32_t>(mesh->indices.size())}};
    mesh->bindPoses = {lower->GetTransform().WorldToLocalMatrix(), upper->GetTransform().WorldToLocalMatrix()};
    auto* skin = root->AddComponent<SkinnedMesh>();
    skin->mesh = mesh;
    skin->bones = {&lower->GetTransform(), &upper->GetTransform()};
    auto material = std::make_shared<MeshMaterial>();
    material->mainTexture = std::shared_ptr<const Texture2D>(&cloth, [](const Texture2D*) {});
    skin->materials = {material};
    elbow = &upper->GetTransform();
    root->GetTransform().SetLocalPosition({0, 0.6f, 2.5f});
  }

  void Menu(ScreenDrawList& c, int w, int h) const {
    for (int i = 0; i < 6; ++i) {
      const Rect button{20.0f, h - 80.0f - i * 70.0f, 260, 60};
      c.DrawRect(button, Color(0.1f, 0.1f, 0.1f, 0.7f));
      std::vector<GlyphQuad> glyphs;
      for (int g = 0; g < 12; ++g) glyphs.push_back({{button.x + 10 + g * 18.0f, button.y + 18, 16, 24}, {0, 0, 0.1f, 1}});
      c.DrawGlyphs(&atlas, glyphs, Color::white);
    }
    c.DrawRect({w - 300.0f, 20, 280, 40}, Color(1, 1, 1, 0.5f));
  }

  // Shown like the portrait framing: the image's height fills the screen, centred.
  static void Background(ScreenDrawList& c, const Texture2D& image, int w, int h) {
    const float width = h * 1920.0f / 1080.0f;
    c.DrawImage({(w - width) / 2, 0, width, static_cast<float>(h)}, &image);
  }

  void Frame(benchmark::State& state, const Texture2D& image, int w, int h, bool readBack) {
    engine.SetScreenSize(w, h);
    CameraView cam;
    cam.position = {0, 1.1f, 0};
    cam.clearMode = ClearMode::DepthOnly;
    Texture2D out;
    int frame = 0;
    bool warmUp = true;  // the first frame of a size compiles the rasteriser's state and sizes images
    double cpuStart = 0;
    for (;;) {
      if (!warmUp && cpuStart == 0) cpuStart = ProcessCpuSeconds();
      if (!warmUp && !state.KeepRunning()) break;
      elbow->SetLocalRotation(Quaternion::AngleAxis(static_cast<float>(frame++ % 60), Vector3::forward));
      ScreenDrawList background;
      Background(background, image, w, h);
      renderer->BeginFrame(w, h);
      renderer->DrawScreenList(background);
      const auto draws = meshes.Collect(engine);
      renderer->RenderCamera(cam, draws);
      ScreenDrawList ui;
      Menu(ui, w, h);
      renderer->DrawScreenList(ui);
      if (readBack) {
        renderer->ReadScreen(out);
      } else {
        glFinish();
      }
      warmUp = false;
    }
    state.counters["vertices"] = 20000;
    if (state.iterations() > 0)
      state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuStart) * 1000.0 / static_cast<double>(state.iterations());
  }
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

void BM_Frame(benchmark::State& state) {
  Bench& b = Shared();
  b.Frame(state, b.background, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
          state.range(2) != 0);
}
BENCHMARK(BM_Frame)
    ->ArgNames({"w", "h", "readback"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1080, 1920, 0})
    ->Args({1080, 1920, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameSensorImage(benchmark::State& state) {
  Bench& b = Shared();
  b.Frame(state, b.sensorImage, 1080, 1920, true);
}
BENCHMARK(BM_FrameSensorImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameCpuWork(benchmark::State& state) {
  Bench& b = Shared();
  int frame = 0;
  for (auto _ : state) {
    b.elbow->SetLocalRotation(Quaternion::AngleAxis(static_cast<float>(frame++ % 60), Vector3::forward));
    benchmark::DoNotOptimize(b.meshes.Collect(b.engine).data());
    ScreenDrawList background, ui;
    Bench::Background(background, b.background, 1280, 720);
    b.Menu(ui, 1280, 720);
    benchmark::DoNotOptimize(background.Quads().data());
    benchmark::DoNotOptimize(ui.Quads().data());
  }
}
BENCHMARK(BM_FrameCpuWork)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane::render
