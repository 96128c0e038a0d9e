#pragma once
// GL textures for our textures, uploaded from any TextureFormat. Entries are keyed by the
// texture's address; an entry whose size, format, pixel buffer or pixels (Texture::Version: a
// live camera image) changed is uploaded again, and only then. Entries not used for
// `kIdleFrames` frames are deleted, so textures that went away do not keep GPU memory.
#include <epoxy/gl.h>

#include <cstdint>
#include <unordered_map>

#include "engine/graphics/TextureFormat.h"

namespace orvane {
class Texture;
}

namespace orvane::render {

class TextureCache {
 public:
  static constexpr std::uint64_t kIdleFrames = 120;

  TextureCache() = default;
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The GL texture for `texture`, uploaded when new or changed; 0 for a texture without pixels.
  GLuint Get(const Texture& texture);
  // Uploads the pixels again at the next Get even when the texture's version is the same.
  void Refresh(const Texture* texture);
  // Deletes the entry (call before a texture is freed when another may take its address).
  void Forget(const Texture* texture);
  // Counts a frame and drops entries idle for too long.
  void EndFrame();
  std::size_t Size() const { return entries_.size(); }
  // Pixel uploads so far (new textures and changed pixels).
  std::uint64_t Uploads() const { return uploads_; }

 private:
  struct Entry {
    GLuint id = 0;
    int width = 0, height = 0, format = -1;
    const void* pixels = nullptr;
    int filter = -1, wrap = -1;
    bool stale = false;
    std::uint64_t version = 0;
    std::uint64_t lastUsed = 0;
  };
  std::unordered_map<const Texture*, Entry> entries_;
  std::uint64_t frame_ = 0;
  std::uint64_t uploads_ = 0;
};

// How a TextureFormat's bytes travel to and from GL: the pixel format and type of uploads and
// read-backs, the internal format of a sampled texture, and the channel renaming on sampling.
struct GlFormat {
  GLint internal;
  GLenum format;
  GLenum type;
  GLint swizzle[4];
};
GlFormat GlFormatOf(TextureFormat format);

// Uploads the pixels of `texture` into the bound GL_TEXTURE_2D with its format's channel layout
// (single-channel formats read as (value, 0, 0, 1), as on the CPU device).
void UploadTexture(const Texture& texture);
// New pixels for the bound texture of the same size and format (no reallocation).
void UpdateTexturePixels(const Texture& texture);

}  // namespace orvane::render
