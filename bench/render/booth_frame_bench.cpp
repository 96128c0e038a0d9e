// The booth's frame as the booth draws it, through the host loop: a 1920 x 1080 BGRA colour image
// as a raw image on a canvas behind the cameras (portrait framing: its height fills the screen),
// the built-in garment (Clothing/0000) through a camera component that clears depth only, and a
// menu over the cameras (header, six labelled buttons); engine step, RenderEngineFrame and the
// frame read back, headless on the software rasteriser with LP_NUM_THREADS=2 (a CI machine).
// `new_image` says whether the colour image changed since the last frame (a live sensor) or
// not (frames drawn faster than the camera delivers, a paused replay). `levers` 0 is the frame
// without the opaque image and the upload only on change (the colour image blended and uploaded
// every frame), measured in the same run.
// Goals: landscape 1280 x 720 under 14 ms median, portrait 1080 x 1920 under 33 ms median.
// `cpu_ms` is the CPU of all the process's threads per frame. ORVANE_BENCH_SHOT=DIR keeps a
// picture of each case.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BenchScene.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "platform/model/ModelImporter.h"
#include "render/AppHost.h"
#include "render/Renderer.h"

namespace orvane::render {
namespace {

using bench::ProcessCpuSeconds;
using bench::Widget;

void Label(Engine& engine, SceneObject* parent, const std::string& text) {
  bench::Label(engine, parent, text, 28)->color = Color::white;
}

class BoothFrame {
 public:
  BoothFrame(int w, int h) {
    setenv("LP_NUM_THREADS", "2", 0);
    AppHostSettings settings;
    settings.width = w;
    settings.height = h;
    settings.stepping = Stepping::Fixed;
    host_ = std::make_unique<AppHost>(settings);
    Engine& engine = host_->GetEngine();

    for (int y = 0; y < image_.Height(); ++y)
      for (int x = 0; x < image_.Width(); ++x)
        image_.SetPixel32(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 255});
    image_.filterMode = FilterMode::Bilinear;
    SceneObject* back = engine.CreateObject("Background");
    back->AddComponent<RectTransform>();
    back->AddComponent<orvane::Canvas>()->layer = CanvasLayer::BehindCameras;
    const float width = h * 1920.0f / 1080.0f;
    Widget(engine, back, "ColorImage", {0.5f, 0.5f}, {width, static_cast<float>(h)}, {})
        ->AddComponent<RawImage>()
        ->texture = &image_;

    const auto bytes = Resources::LoadBytes("Clothing/0000/model");
    std::string error;
    SceneObject* garment = bytes ? ImportModel(engine, *bytes, ".fbx", {}, nullptr, error) : nullptr;
    if (!garment) {
      error_ = "the built-in garment did not import: " + error;
      return;
    }
    garment->GetTransform().SetPositionAndRotation({0, 0, 2.2f}, Quaternion::Euler(0, 180, 0));
    SceneObject* cameraObject = engine.CreateObject("Camera");
    cameraObject->GetTransform().SetPosition({0, 1.1f, 0});
    auto* camera = cameraObject->AddComponent<Camera>();
    camera->clearMode = ClearMode::DepthOnly;
    camera->fieldOfView = 62;

    SceneObject* menu = engine.CreateObject("Menu");
    menu->AddComponent<RectTransform>();
    menu->AddComponent<orvane::Canvas>();
    SceneObject* header = Widget(engine, menu, "Header", {0.5f, 1}, {static_cast<float>(w), 70}, {});
    header->AddComponent<Image>()->color = Color(0.1f, 0.1f, 0.15f, 0.8f);
    Label(engine, header, "Raise your hand to change the garment");
    for (int i = 0; i < 6; ++i) {
      SceneObject* b = Widget(engine, menu, "Button" + std::to_string(i), {0, 1}, {260, 60}, {20, -90.0f - i * 70.0f});
      b->AddComponent<Image>()->color = Color(0.2f, 0.45f, 0.8f, 0.9f);
      b->AddComponent<Button>();
      Label(engine, b, "Garment " + std::to_string(i + 1));
    }
  }

  // `levers` off draws the colour image as before the renderer knew better: blended (no opaque
  // hint) and uploaded every frame, for the figures of both in one run.
  void Run(benchmark::State& state, bool newImage, bool levers) {
    if (!error_.empty()) {
      state.SkipWithError(error_.c_str());
      return;
    }
    host_->afterFrame = [this](AppHost& h) {
      h.ReadScreen(out_);
      h.RequestStop();
    };
    image_.opaque = levers;
    auto frame = [&] {
      if (newImage) image_.SetPixel32(0, 0, {static_cast<std::uint8_t>(host_->Frame()), 0, 0, 255});
      if (!levers) host_->GetRenderer().Textures().Refresh(&image_);
      host_->Run();
    };
    frame();  // the first frame of a size compiles the rasteriser's state and sizes images
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) frame();
    // ORVANE_BENCH_SHOT=DIR writes the last frame of each case there, to check it by eye.
    if (const char* dir = std::getenv("ORVANE_BENCH_SHOT"))
      host_->SaveScreenshot(std::string(dir) + "/booth_" + std::to_string(out_.Width()) + "x" +
                            std::to_string(out_.Height()) + ".png");
    if (state.iterations() > 0)
      state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuStart) * 1000.0 / static_cast<double>(state.iterations());
  }

 private:
  std::unique_ptr<AppHost> host_;
  Texture2D image_{1920, 1080, TextureFormat::BGRA32};
  Texture2D out_;
  std::string error_;
};

void BM_BoothFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  BoothFrame frame(w, h);
  frame.Run(state, state.range(2) != 0, state.range(3) != 0);
  state.SetLabel(w > h ? "goal: under 14 ms median" : "goal: under 33 ms median");
}
BENCHMARK(BM_BoothFrame)
    ->ArgNames({"w", "h", "new_image", "levers"})
    ->Args({1280, 720, 1, 1})
    ->Args({1280, 720, 0, 1})
    ->Args({1280, 720, 0, 0})
    ->Args({1080, 1920, 1, 1})
    ->Args({1080, 1920, 0, 1})
    ->Args({1080, 1920, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvane::render
