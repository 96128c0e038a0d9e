#pragma once
// The rectangle, in world units, of a background plane that shows the color image: 10 x its
// absolute local x and z scale (the plane's size at scale 1), centred on its world x and y.
#include <cmath>

#include "engine/Transform.h"
#include "math/Rect.h"

namespace orvane {

inline Rect BackgroundPlaneRect(const Transform& plane) {
  const Vector3 scale = plane.LocalScale();
  const Vector3 centre = plane.Position();
  const float width = std::fabs(scale.x) * 10.0f;
  const float height = std::fabs(scale.z) * 10.0f;
  return {centre.x - width / 2.0f, centre.y - height / 2.0f, width, height};
}

}  // namespace orvane
