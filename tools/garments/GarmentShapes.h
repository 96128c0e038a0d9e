#pragma once
// The built-in garments as skinned meshes on the standard skeleton (engine space: metres,
// T-pose, facing +z). Each garment is a few parts, one material each.
#include <string>
#include <vector>

#include "engine/mesh/Mesh.h"
#include "engine/rig/HumanBones.h"
#include "math/Color.h"

namespace orvane::garments {

enum class GarmentKind { TShirt = 0, Jacket = 1, Dress = 2 };
inline constexpr int kGarmentKinds = 3;

struct GarmentPart {
  std::string name;
  Mesh mesh;                     // bind poses and weights refer to `bones`
  std::vector<HumanBone> bones;  // bind pose i is bone i's T-pose placement, inverted
  Color color;
  bool striped = false;  // carries a striped fabric texture
};

struct Garment {
  std::string title;
  std::vector<GarmentPart> parts;
  std::size_t VertexCount() const;
};

// `detail` scales the ring and segment counts (1 gives the committed garments).
Garment MakeGarment(GarmentKind kind, float detail = 1.0f);

}  // namespace orvane::garments
