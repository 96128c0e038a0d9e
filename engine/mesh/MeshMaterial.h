#pragma once
// The surface of a submesh: a colour, an optional main texture (multiplied with the colour)
// and, in cutout mode, an alpha test that discards what is below the cutoff.
#include <memory>
#include <string>

#include "engine/graphics/Texture2D.h"
#include "math/Color.h"
#include "math/Vector2.h"

namespace orvane {

enum class AlphaMode { Opaque = 0, Cutout = 1 };

struct MeshMaterial {
  std::string name;
  Color color = Color::white;
  std::shared_ptr<const Texture2D> mainTexture;  // may be null
  AlphaMode alphaMode = AlphaMode::Opaque;
  float alphaCutoff = 0.5f;

  // The colour at a texture coordinate (wrapping), before the alpha test.
  Color Shade(const Vector2& uv) const;
  // False where the cutout test discards the surface.
  bool Covers(float alpha) const { return alphaMode != AlphaMode::Cutout || alpha >= alphaCutoff; }
};

}  // namespace orvane
