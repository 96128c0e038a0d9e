/*
 * Mirrors CPU textures as GL textures and uploads pixels only when needed. Get compares the state
 * recorded at the last upload with the texture: a full match returns the stored id, changed pixels
 * alone overwrite the existing storage, and a change of size, format, filter or wrap specifies the
 * texture anew. EndFrame advances the count that Get stamps on entries, so it must run once per
 * frame for idle ones to expire. Creating, filling and deleting textures needs the GL context
 * current.
 */
#include "render/TextureCache.h"

#include "engine/graphics/Texture.h"

namespace orvane::render {

GlFormat GlFormatOf(TextureFormat f) {
  switch (f) {
    case TextureFormat::RGBA32: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    // Unsized, so the driver may keep the bytes in their order: a sensor's BGRA image then uploads
    // as a plain copy (into RGBA8 the software rasteriser swaps every pixel, ~3 ms at 1920 x 1080).
    case TextureFormat::BGRA32: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    // Bytes a, r, g, b: stored as they come, the channels renamed on sampling.
    case TextureFormat::ARGB32: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_GREEN, GL_BLUE, GL_ALPHA, GL_RED}};
    // Only three channels are stored, so alpha reads as a constant 1.
    case TextureFormat::RGB24: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case TextureFormat::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_ZERO, GL_ZERO, GL_ONE}};
    case TextureFormat::R16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, {GL_RED, GL_ZERO, GL_ZERO, GL_ONE}};
    case TextureFormat::RGBAHalf: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    case TextureFormat::RGBAFloat: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
  }
  // Reached only by a value outside the cases above, which is treated as RGBA32.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
}

void UploadTexture(const Texture& texture) {
  const GlFormat f = GlFormatOf(texture.Format());
  // Rows are read as tightly packed. With GL's default alignment of 4, a 3 pixel RGB24 row would
  // be taken as 12 bytes instead of 9 and the image would skew.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, f.internal, texture.Width(), texture.Height(), 0, f.format, f.type,
               texture.RawData().data());
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  // No mipmaps are made, so the minifying filter must be one that needs none. GL's default filter
  // would leave the texture incomplete.
  const GLint filter = texture.filterMode == FilterMode::Bilinear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  const GLint wrap = texture.wrapMode == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void UpdateTexturePixels(const Texture& texture) {
  const GlFormat f = GlFormatOf(texture.Format());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.Width(), texture.Height(), f.format, f.type, texture.RawData().data());
}

TextureCache::~TextureCache() {
  for (auto& [key, e] : entries_) glDeleteTextures(1, &e.id);
}

GLuint TextureCache::Get(const Texture& texture) {
  if (texture.Width() == 0 || texture.Height() == 0 || texture.RawData().empty()) return 0;
  // A new texture gets an entry with id 0 here, which fails both comparisons below and so leads to
  // the full upload.
  Entry& e = entries_[&texture];
  e.lastUsed = frame_;
  const int format = static_cast<int>(texture.Format());
  const int filter = static_cast<int>(texture.filterMode), wrap = static_cast<int>(texture.wrapMode);
  const std::uint64_t version = texture.Version();
  if (e.id != 0 && !e.stale && e.version == version && e.width == texture.Width() && e.height == texture.Height() &&
      e.format == format && e.pixels == texture.RawData().data() && e.filter == filter && e.wrap == wrap) {
    return e.id;
  }
  // Filter and wrap count as layout because only UploadTexture sets the sampling parameters.
  const bool sameLayout = e.id != 0 && e.width == texture.Width() && e.height == texture.Height() &&
                          e.format == format && e.filter == filter && e.wrap == wrap;
  if (e.id == 0) glGenTextures(1, &e.id);
  ++uploads_;
  // An upload leaves the texture bound while the early return above binds nothing, so callers
  // cannot rely on the binding.
  glBindTexture(GL_TEXTURE_2D, e.id);
  if (sameLayout) {
    UpdateTexturePixels(texture);
  } else {
    UploadTexture(texture);
  }
  e.width = texture.Width();
  e.height = texture.Height();
  e.format = format;
  e.pixels = texture.RawData().data();
  e.filter = filter;
  e.wrap = wrap;
  e.stale = false;
  e.version = version;
  return e.id;
}

void TextureCache::Refresh(const Texture* texture) {
  auto it = entries_.find(texture);
  // A texture without an entry needs no mark, since its first Get uploads anyway.
  if (it != entries_.end()) it->second.stale = true;
}

void TextureCache::Forget(const Texture* texture) {
  auto it = entries_.find(texture);
  if (it == entries_.end()) return;
  glDeleteTextures(1, &it->second.id);
  entries_.erase(it);
}

void TextureCache::EndFrame() {
  ++frame_;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An entry last used in frame 10 goes when the count reaches 131, as 131 - 10 = 121 exceeds
    // 120.
    if (frame_ - it->second.lastUsed > kIdleFrames) {
      glDeleteTextures(1, &it->second.id);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace orvane::render
