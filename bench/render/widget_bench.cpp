// The widget pass of a booth screen: a header, six labelled buttons and a scrolled list of
// eight garment rows (thumbnail and name) over a full-screen camera image. BM_WidgetPaint times
// the canvas the painter fills (layout, tints, text layout, clipping) without GL; BM_WidgetDraw
// the whole pass headless on the software rasteriser at 1280 x 720, finished on the GPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BenchScene.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"
#include "render/WidgetPainter.h"

namespace orvane::render {
namespace {

struct WidgetBench {
  std::unique_ptr<HeadlessContext> context;
  std::unique_ptr<Renderer> renderer;
  Engine engine;
  Texture2D camera{1920, 1080, TextureFormat::RGBA32};
  Texture2D thumb{128, 128};

  SceneObject* Widget(SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size, Vector2 at) {
    return bench::Widget(engine, parent, name, anchor, size, at);
  }
  void Label(SceneObject* parent, const std::string& text) {
    bench::Label(engine, parent, text, 24)->alignment = TextAlignment::MiddleCenter;
  }

  WidgetBench() {
    setenv("LP_NUM_THREADS", "2", 0);
    context = std::make_unique<HeadlessContext>();
    renderer = std::make_unique<Renderer>(*context);
    engine.SetScreenSize(1280, 720);
    SceneObject* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<orvane::Canvas>();
    canvas->AddComponent<RectTransform>();
    SceneObject* background = engine.CreateObject("Background", canvas);
    background->AddComponent<RectTransform>()->StretchToParent();
    background->AddComponent<RawImage>()->texture = &camera;

    SceneObject* header = Widget(canvas, "Header", {0.5f, 1.0f}, {1280, 70}, {});
    header->AddComponent<Image>()->color = Color(0.1f, 0.1f, 0.15f, 0.8f);
    Label(header, "Raise your hand to change the category");
    for (int i = 0; i < 6; ++i) {
      SceneObject* b = Widget(canvas, "Button" + std::to_string(i), {0, 1}, {260, 60}, {20, -90.0f - i * 70.0f});
      b->AddComponent<Image>()->color = Color(0.2f, 0.45f, 0.8f, 0.9f);
      b->AddComponent<Button>();
      Label(b, "Button " + std::to_string(i + 1));
    }
    SceneObject* list = Widget(canvas, "List", {1, 0.5f}, {360, 560}, {-20, 0});
    list->AddComponent<Image>()->color = Color(0, 0, 0, 0.5f);
    auto* scroll = list->AddComponent<ScrollList>();
    SceneObject* content = Widget(list, "Content", {0.5f, 1}, {360, 8 * 150.0f}, {});
    scroll->content = content->GetComponent<RectTransform>();
    for (int i = 0; i < 8; ++i) {
      SceneObject* row = Widget(content, "Row", {0.5f, 1}, {340, 140}, {0, -5.0f - i * 150.0f});
      row->AddComponent<Image>()->color = Color(1, 1, 1, 0.9f);
      row->AddComponent<Button>();
      Widget(row, "Thumb", {0, 0.5f}, {128, 128}, {6, 0})->AddComponent<RawImage>()->texture = &thumb;
      Label(Widget(row, "Name", {1, 0.5f}, {180, 50}, {-10, 0}), "Garment 000" + std::to_string(i));
    }
    scroll->SetOffset(75);
  }
};

// Never destroyed: ending a second context on the display while the other benchmarks' context
// still lives would take the display from under it at exit.
WidgetBench& Shared() {
  static WidgetBench* bench = new WidgetBench;
  bench->context->MakeCurrent();
  return *bench;
}

void BM_WidgetPaint(benchmark::State& state) {
  WidgetBench& b = Shared();
  WidgetPainter painter(b.renderer->Text());
  ScreenDrawList canvas;
  for (auto _ : state) {
    canvas.Clear();
    painter.Paint(b.engine, canvas);
    benchmark::DoNotOptimize(canvas.Quads().data());
  }
  state.counters["quads"] = static_cast<double>(canvas.Quads().size());
}
BENCHMARK(BM_WidgetPaint)->Unit(benchmark::kMicrosecond);

void BM_WidgetDraw(benchmark::State& state) {
  WidgetBench& b = Shared();
  bool warmUp = true;  // the first frame compiles the rasteriser's state and fills the glyph atlas
  for (;;) {
    if (!warmUp && !state.KeepRunning()) break;
    b.renderer->BeginFrame(1280, 720);
    DrawWidgets(*b.renderer, b.engine);
    glFinish();
    warmUp = false;
  }
}
BENCHMARK(BM_WidgetDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane::render
