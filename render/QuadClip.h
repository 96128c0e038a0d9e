#pragma once
// Clipping of screen quads on the CPU: a scrolled list shows its content only inside its own
// rectangle, without a scissor or stencil pass in the GL code.
#include "math/Rect.h"
#include "render/ScreenDrawList.h"

namespace orvane::render {

// The overlap of two rectangles (width or height 0 when they do not overlap).
Rect IntersectRects(const Rect& a, const Rect& b);

// Cuts an axis-aligned quad (as a ScreenDrawList builds them, mirrored or not) to `clip`, its uv cut in
// proportion. False when nothing of it is left. A quad that is not axis-aligned is kept whole
// when its bounds overlap the clip rectangle.
bool ClipQuad(ScreenQuad& quad, const Rect& clip);

}  // namespace orvane::render
