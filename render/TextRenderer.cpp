/*
 * Turns a label into textured quads: the text is laid out into glyph positions, each glyph is
 * fetched from the atlas, and runs that share an atlas page go to the canvas in one call. Font,
 * atlas and quad buffer live in Impl and are kept between calls. Drawing, measuring and layout get
 * the font from one lazy loader, so without a font nothing is drawn and layouts are empty.
 */
#include "render/TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "platform/font/BuiltInFont.h"
#include "render/GlyphAtlas.h"

namespace orvane::render {

struct TextRenderer::Impl {
  explicit Impl(TextureCache& textures) : atlas(textures) {}

  // Only FontError sets the flag that stops further attempts. Another exception reaches the caller
  // with the flag unset, so the next call tries to load again.
  font::FontFace* Font() {
    if (!font && !failed) {
      try {
        font.emplace(font::LoadBuiltInFont());
      } catch (const font::FontError& e) {
        failed = true;
        Log::Error(std::string("No text can be drawn: ") + e.what());
      }
    }
    return font ? &*font : nullptr;
  }

  GlyphAtlas atlas;
  std::optional<font::FontFace> font;
  bool failed = false;
  std::vector<GlyphQuad> quads;
};

TextRenderer::TextRenderer(TextureCache& textures) : impl_(std::make_unique<Impl>(textures)) {}
TextRenderer::~TextRenderer() = default;

bool TextRenderer::HasFont() { return impl_->Font() != nullptr; }

TextLayout TextRenderer::Layout(std::string_view text, const TextLayoutSettings& settings) {
  font::FontFace* face = impl_->Font();
  return face ? LayOutText(text, settings, *face) : TextLayout{};
}

Vector2 TextRenderer::Measure(const TextLabel& label, float width, float scale) {
  // An unbounded width becomes 0 in the rectangle, so wrapping has to go off below or lines would
  // break at that 0.
  TextLayoutSettings s = LayoutSettingsOf(label, {0, 0, std::isfinite(width) ? width : 0, 0}, scale);
  s.clipOverflow = false;
  if (!std::isfinite(width)) s.wrapLines = false;
  return Layout(label.text, s).size;
}

void TextRenderer::Draw(ScreenDrawList& canvas, const Rect& rect, const TextLabel& label, float scale) {
  font::FontFace* face = impl_->Font();
  if (!face || label.color.a <= 0) return;
  const TextLayout layout = LayOutText(label.text, LayoutSettingsOf(label, rect, scale), *face);
  if (layout.glyphs.empty()) return;
  const int raster = std::min(layout.pixelSize, kMaxRasterPixels);
  // A 512 pixel em is rasterised at 256, and k = 2 then scales its offsets and size back up.
  const float k = static_cast<float>(layout.pixelSize) / static_cast<float>(raster);

  // Consecutive glyphs of one atlas page go to the canvas together.
  std::vector<GlyphQuad>& quads = impl_->quads;
  quads.clear();
  const Texture2D* page = nullptr;
  auto flush = [&] {
    if (page && !quads.empty()) canvas.DrawGlyphs(page, quads, label.color);
    quads.clear();
  };
  for (const LaidOutGlyph& g : layout.glyphs) {
    const AtlasGlyph a = impl_->atlas.Get(*face, g.glyph, raster);
    if (!a.page) continue;
    if (a.page != page) {
      // The run goes out before the page changes, because flush draws with the page it finds.
      flush();
      page = a.page;
    }
    // The top offset counts up from the baseline: with top 10, height 13 and k = 1 the quad starts
    // 3 pixels below it.
    const Rect screen{g.x + static_cast<float>(a.left) * k, g.baseline + static_cast<float>(a.top - a.height) * k,
                      static_cast<float>(a.width) * k, static_cast<float>(a.height) * k};
    quads.push_back({screen, a.uv});
  }
  flush();
}

}  // namespace orvane::render
