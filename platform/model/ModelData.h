#pragma once
// A model read from a file, as plain data in engine conventions (metres, left-handed, y up, the
// model facing +z): the node tree, meshes, materials and the still-encoded textures.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mesh/Mesh.h"
#include "math/Color.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

struct ModelNode {
  std::string name;
  int parent = -1;  // index of an earlier node; -1 for the root (node 0 only)
  Vector3 position = Vector3::zero;
  Quaternion rotation = Quaternion::identity;
  Vector3 scale = Vector3::one;
  std::vector<int> meshes;
};

struct ModelMesh {
  Mesh mesh;                           // one submesh
  std::vector<std::string> boneNames;  // node name per bind pose
  int material = -1;
};

struct ModelTexture {
  std::string name;
  // Either a PNG/JPEG file or raw 8-bit RGBA rows, bottom row first (width x height x 4).
  std::vector<std::uint8_t> encoded;
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct ModelMaterialData {
  std::string name;
  Color color = Color::white;
  int texture = -1;
};

struct ModelData {
  std::vector<ModelNode> nodes;  // parents before children
  std::vector<ModelMesh> meshes;
  std::vector<ModelMaterialData> materials;
  std::vector<ModelTexture> textures;
};

}  // namespace orvane
