#pragma once
#include "engine/graphics/Texture2D.h"

namespace orvane::Utils {

// A new ImageWidth x ImageHeight BGRA32 image holding `source` turned by 180 degrees: source
// pixel (x, y) goes to (1279 - x, 719 - y). Pixels a smaller source lacks stay zero.
Texture2D K4ATexToWorldCoord(const Texture2D& source);

}  // namespace orvane::Utils
