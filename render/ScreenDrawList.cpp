/*
 * Records rectangles, images and glyphs as quads in call order, without touching GL. Textures are
 * kept as raw pointers, so they must live until the list is drawn.
 */
#include "render/ScreenDrawList.h"

namespace orvane::render {
namespace {

// A rectangle {10, 20, 30, 40} gives corners (10, 20), (40, 20), (40, 60), (10, 60). A uv of {1,
// 0, -1, 1} runs from 1 down to 0 and mirrors the image.
ScreenQuad RectQuad(const Rect& r, const Rect& uv) {
  ScreenQuad q;
  q.corner[0] = {r.x, r.y};
  q.corner[1] = {r.x + r.width, r.y};
  q.corner[2] = {r.x + r.width, r.y + r.height};
  q.corner[3] = {r.x, r.y + r.height};
  q.uv[0] = {uv.x, uv.y};
  q.uv[1] = {uv.x + uv.width, uv.y};
  q.uv[2] = {uv.x + uv.width, uv.y + uv.height};
  q.uv[3] = {uv.x, uv.y + uv.height};
  return q;
}

}  // namespace

void ScreenDrawList::DrawRect(const Rect& rect, const Color& color) {
  ScreenQuad q = RectQuad(rect, {0, 0, 1, 1});
  q.color = color;
  quads_.push_back(q);
}

void ScreenDrawList::DrawImage(const Rect& rect, const Texture* texture, const Rect& uv, const Color& tint) {
  ScreenQuad q = RectQuad(rect, uv);
  q.color = tint;
  q.texture = texture;
  q.mode = texture ? QuadMode::Texture : QuadMode::Color;
  quads_.push_back(q);
}

void ScreenDrawList::DrawGlyphs(const Texture* atlas, std::span<const GlyphQuad> glyphs, const Color& color) {
  // Without an atlas, nothing is added, whereas DrawImage without a texture fills its rectangle
  // with the tint.
  if (!atlas) return;
  for (const GlyphQuad& g : glyphs) {
    ScreenQuad q = RectQuad(g.screen, g.uv);
    q.color = color;
    q.texture = atlas;
    q.mode = QuadMode::Glyph;
    quads_.push_back(q);
  }
}

void ScreenDrawList::AddOverlay(std::span<const OverlayDraw> draws, int screenHeight) {
  for (const OverlayDraw& d : draws) {
    // y down to y up: the rectangle's top edge (d.rect.y) lands at screenHeight - y; a negative
    // height keeps its sign and so still mirrors the image.
    const float bottom = static_cast<float>(screenHeight) - (d.rect.y + d.rect.height);
    // On a screen 600 high, y 10 and height 50 give bottom 540 and top 590.
    DrawImage({d.rect.x, bottom, d.rect.width, d.rect.height}, d.texture);
  }
}

}  // namespace orvane::render
