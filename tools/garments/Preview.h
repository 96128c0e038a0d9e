#pragma once
// A front view of a model's meshes, drawn on the CPU (depth buffer, both sides lit).
#include "engine/graphics/Texture2D.h"

namespace orvane {
class SceneObject;
}

namespace orvane::garments {

// The meshes below `model`, seen from the front (from +z), fitted into a size x size image.
Texture2D RenderPreview(const SceneObject& model, int size);
// The picture shown for a garment without a preview: a coat hanger on grey.
Texture2D RenderNoPreview(int size);

}  // namespace orvane::garments
