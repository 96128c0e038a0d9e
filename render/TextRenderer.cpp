#include "render/TextRenderer.h"

#include "engine/TextLabel.h"

namespace orvane::render {

// Placeholder until the font rasteriser lands: draws no glyphs.
struct TextRenderer::Impl {};

TextRenderer::TextRenderer(TextureCache&) : impl_(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;

void TextRenderer::Draw(Canvas&, const Rect&, const TextLabel&, float) {}

}  // namespace orvane::render
