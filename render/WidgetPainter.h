#pragma once
// Draws an engine's widget trees: fills a canvas from CollectWidgets, back to front. Images
// (sprite or plain colour, shown up to their fill amount from the left), raw images (uv
// rectangle, tint), text labels through the text renderer, the colour tint of a selectable's
// state on the graphic of its object, a toggle's check mark only while it is on, the caret of
// the focused text input, and the content of scroll lists clipped to the list's rectangle.
// Only canvas data is made here, so the result can be checked without a GPU.
#include <optional>

#include "engine/ui/Canvas.h"
#include "render/ScreenDrawList.h"

namespace orvane {
class Engine;
class TextInput;
class Texture;
}  // namespace orvane

namespace orvane::render {

class Renderer;
class TextRenderer;

struct WidgetPaintSettings {
  float caretWidth = 2.0f;  // pixels
  // Drawn inside an "on" toggle that has no check mark graphic, inset by this fraction per side.
  float defaultCheckInset = 0.22f;
  Color defaultCheckColor{0.15f, 0.15f, 0.15f, 1.0f};
};

class WidgetPainter {
 public:
  explicit WidgetPainter(TextRenderer& text, WidgetPaintSettings settings = {})
      : text_(text), settings_(settings) {}

  // Appends the engine's active widgets to `canvas`: all of them, or those of one layer.
  void Paint(const Engine& engine, ScreenDrawList& canvas, std::optional<CanvasLayer> layer = std::nullopt);

 private:
  void PaintCaret(const TextInput& input, const Rect& rect, float scale);

  TextRenderer& text_;
  WidgetPaintSettings settings_;
  ScreenDrawList scratch_;
};

// Paints the engine's widgets (all, or those of one layer) and draws them over what the
// renderer drew so far in this frame.
void DrawWidgets(Renderer& renderer, const Engine& engine, const WidgetPaintSettings& settings = {});
void DrawWidgets(Renderer& renderer, const Engine& engine, CanvasLayer layer, const WidgetPaintSettings& settings = {});

}  // namespace orvane::render
