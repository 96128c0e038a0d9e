#pragma once
#include "engine/graphics/Texture.h"

namespace orvane {

// A readable, writable image: JPEG decode targets, thumbnails, sensor colour frames.
class Texture2D : public Texture {
 public:
  Texture2D() = default;  // 0 x 0, RGBA32
  // All pixels zero. Throws std::invalid_argument for an invalid size or format.
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32) : Texture(width, height, format) {
    Allocate();
  }

  // New size (and format); the pixels become zero. False, and nothing changed, for an invalid size.
  bool Reinitialize(int width, int height) { return Reset(width, height, Format()); }
  bool Reinitialize(int width, int height, TextureFormat format) { return Reset(width, height, format); }

  // The CPU device samples the stored bytes directly; Apply marks where a GPU device would upload
  // (the pixels count as changed, see Version).
  void Apply() { MarkChanged(); }
};

}  // namespace orvane
