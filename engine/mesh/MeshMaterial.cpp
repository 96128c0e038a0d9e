/*
 * Tints the texture sample with the material colour; -0.25 is sampled at 0.75, so the image
 * repeats even under Clamp.
 */
#include "engine/mesh/MeshMaterial.h"

#include <cmath>

namespace orvane {

Color MeshMaterial::Shade(const Vector2& uv) const {
  if (!mainTexture || mainTexture->Width() == 0 || mainTexture->Height() == 0) return color;
  const float u = uv.x - std::floor(uv.x);
  const float v = uv.y - std::floor(uv.y);
  return color * mainTexture->Sample(u, v);
}

}  // namespace orvane
