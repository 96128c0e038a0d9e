#include "engine/mesh/SkinnedMesh.h"

#include "engine/SceneObject.h"

namespace orvane {

void SkinnedMesh::SkinToWorld(std::vector<Vector3>& positions, std::vector<Vector3>* normals) const {
  positions.clear();
  if (normals) normals->clear();
  if (!mesh || !GetSceneObject()) return;
  const Mesh& m = *mesh;
  const Matrix4x4 own = GetTransform().LocalToWorldMatrix();
  const bool wantNormals = normals && m.normals.size() == m.vertices.size();
  positions.resize(m.vertices.size());
  if (wantNormals) normals->resize(m.vertices.size());

  if (!m.IsSkinned()) {
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
      positions[i] = own.MultiplyPoint3x4(m.vertices[i]);
      if (wantNormals) (*normals)[i] = own.MultiplyVector(m.normals[i]).Normalized();
    }
    return;
  }
  std::vector<Matrix4x4> skin(m.bindPoses.size(), own);
  for (std::size_t b = 0; b < skin.size(); ++b) {
    if (b < bones.size() && bones[b]) skin[b] = bones[b]->LocalToWorldMatrix() * m.bindPoses[b];
  }
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const BoneWeight& w = m.boneWeights[i];
    const Vector3& v = m.vertices[i];
    if (w.weight[0] == 0) {
      positions[i] = own.MultiplyPoint3x4(v);
      if (wantNormals) (*normals)[i] = own.MultiplyVector(m.normals[i]).Normalized();
      continue;
    }
    Vector3 p = Vector3::zero;
    Vector3 n = Vector3::zero;
    for (int k = 0; k < 4 && w.weight[k] != 0; ++k) {
      if (w.bone[k] >= skin.size()) continue;  // only an unchecked mesh gets here
      const Matrix4x4& s = skin[w.bone[k]];
      p += s.MultiplyPoint3x4(v) * w.weight[k];
      if (wantNormals) n += s.MultiplyVector(m.normals[i]) * w.weight[k];
    }
    positions[i] = p;
    if (wantNormals) (*normals)[i] = n.Normalized();
  }
}

Bounds SkinnedMesh::WorldBounds() const {
  std::vector<Vector3> p;
  SkinToWorld(p);
  return Bounds::Of(p);
}

const MeshMaterial* SkinnedMesh::MaterialOf(std::size_t subMesh) const {
  if (materials.empty()) return nullptr;
  return materials[subMesh < materials.size() ? subMesh : materials.size() - 1].get();
}

void SkinnedMesh::RemapReferences(const ReferenceMap& map) {
  for (Transform*& b : bones) map.RemapInPlace(b);
  map.RemapInPlace(rootBone);
}

}  // namespace orvane
