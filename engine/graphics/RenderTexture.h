#pragma once
#include "engine/graphics/Texture.h"

namespace orvane {

// A render target: the same image storage as Texture2D, written by blits and compute kernels.
// Its pixels exist between Create() and Release(); a blit into a released target creates it.
class RenderTexture : public Texture {
 public:
  RenderTexture() = default;
  // Created, all pixels zero. Throws std::invalid_argument for an invalid size or format.
  RenderTexture(int width, int height, TextureFormat format = TextureFormat::RGBA32, int depthBits = 0)
      : Texture(width, height, format), depth_(depthBits) {
    Allocate();
  }

  int Depth() const { return depth_; }  // depth-buffer bits requested (kept for the renderer)
  bool IsCreated() const { return HasPixels(); }
  // Allocates zeroed pixels when released; true when the texture has pixels afterwards.
  bool Create() {
    if (!HasPixels()) Allocate();
    return HasPixels();
  }
  void Release() { FreePixels(); }
  // New size and format, created with zero pixels. False, and nothing changed, for an invalid size.
  bool Reinitialize(int width, int height, TextureFormat format) { return Reset(width, height, format); }

  bool enableRandomWrite = true;  // kernels may write it (always possible on the CPU device)

 private:
  int depth_ = 0;
};

}  // namespace orvane
