#pragma once
// The screen-space draw list of a frame: coloured and textured rectangles and text quads, in
// screen pixels with the origin at the bottom-left, y up (as screen points), drawn in the order
// added over the cameras' image. Widgets fill it; the renderer draws it. Plain data, so what a
// widget asks for can be checked without a GPU.
#include <span>
#include <vector>

#include "engine/Overlay.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"

namespace orvane {
class Texture;
}

namespace orvane::render {

enum class QuadMode {
  Color = 0,    // the colour alone
  Texture = 1,  // texture x colour
  Glyph = 2,    // the texture's red channel is coverage: colour with alpha x coverage
};

struct ScreenQuad {
  // Corners in order bottom-left, bottom-right, top-right, top-left, with their uv.
  Vector2 corner[4];
  Vector2 uv[4];
  Color color = Color::white;
  const Texture* texture = nullptr;
  QuadMode mode = QuadMode::Color;
};

// A glyph of a text run: where it goes on screen and where it is in the atlas (uv rectangle).
struct GlyphQuad {
  Rect screen;
  Rect uv;
};

class ScreenDrawList {
 public:
  void Clear() { quads_.clear(); }
  const std::vector<ScreenQuad>& Quads() const { return quads_; }

  void DrawRect(const Rect& rect, const Color& color);
  // The uv rectangle of the texture over `rect` (a negative width or height mirrors), tinted.
  void DrawImage(const Rect& rect, const Texture* texture, const Rect& uv = {0, 0, 1, 1},
                 const Color& tint = Color::white);
  // Text from a coverage atlas (R8 or any format whose red channel is coverage).
  void DrawGlyphs(const Texture* atlas, std::span<const GlyphQuad> glyphs, const Color& color);
  void AddQuad(const ScreenQuad& quad) { quads_.push_back(quad); }

  // The engine's overlay draws (top-left origin, y down) on a screen `screenHeight` pixels high.
  void AddOverlay(std::span<const OverlayDraw> draws, int screenHeight);

 private:
  std::vector<ScreenQuad> quads_;
};

}  // namespace orvane::render
