#pragma once
// The immediate-mode overlay and the screen size. Components draw from OnOverlay; the
// draws of a frame are kept on the engine until its next overlay pass, for the renderer
// (and tests) to read. Overlay coordinates are screen pixels, origin at the top-left, y
// down; a negative width or height draws the image mirrored along that axis.
#include <vector>

#include "math/Rect.h"

namespace orvane {

class Texture;

struct OverlayDraw {
  Rect rect;
  const Texture* texture = nullptr;
};

class Screen {
 public:
  // The current engine's screen size in pixels (1920 x 1080 until set, or without an engine).
  static int Width();
  static int Height();
  static void SetSize(int width, int height);
};

class Overlay {
 public:
  // Records into the current engine; ignored outside an overlay pass or without a texture.
  static void DrawTexture(const Rect& rect, const Texture* texture);
};

}  // namespace orvane
