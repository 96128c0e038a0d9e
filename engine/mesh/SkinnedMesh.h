#pragma once
// A mesh drawn on a scene object. With bones, each vertex follows its weighted bones
// (bone matrix x bind pose); a mesh without bone weights, and a vertex without weights, follow
// the component's own object.
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/MeshMaterial.h"

namespace orvane {

class SkinnedMesh : public Cloneable<SkinnedMesh> {
 public:
  std::shared_ptr<const Mesh> mesh;
  // One per bind pose of the mesh; null entries follow the component's object.
  std::vector<Transform*> bones;
  Transform* rootBone = nullptr;
  // One per submesh (the last one serves the submeshes beyond).
  std::vector<std::shared_ptr<const MeshMaterial>> materials;

  // World-space positions (and normals, normalised, when asked for and the mesh has them) of
  // the posed mesh. Empty without a mesh.
  void SkinToWorld(std::vector<Vector3>& positions, std::vector<Vector3>* normals = nullptr) const;
  // Bounds of the posed mesh in world space.
  Bounds WorldBounds() const;
  const MeshMaterial* MaterialOf(std::size_t subMesh) const;

  void RemapReferences(const ReferenceMap& map) override;
};

}  // namespace orvane
