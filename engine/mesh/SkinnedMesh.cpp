/*
 * Poses a mesh on the CPU: SkinToWorld blends bone matrices per vertex and writes world-space
 * positions and normals into the caller's vectors. WorldBounds runs the same skinning again on
 * each call, so its cost grows with the vertex count.
 */
#include "engine/mesh/SkinnedMesh.h"

#include <array>

#include "engine/SceneObject.h"

namespace orvane {

void SkinnedMesh::SkinToWorld(std::vector<Vector3>& positions, std::vector<Vector3>* normals) const {
  // Cleared before the early return, so a reused vector never keeps an earlier pose.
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
  // Slots start as the object's own matrix, which stays, without the bind pose, where a bone is
  // null or absent.
  std::vector<Matrix4x4> skin(m.bindPoses.size(), own);
  for (std::size_t b = 0; b < skin.size(); ++b) {
    if (b < bones.size() && bones[b]) skin[b] = bones[b]->LocalToWorldMatrix() * m.bindPoses[b];
  }
  // The weighted sum of a vertex's bone matrices (top three rows) moves its position and normal.
  std::vector<std::array<float, 12>> rows(skin.size());
  // Element (r, c) goes to r * 4 + c, which puts the translation at 3, 7 and 11.
  for (std::size_t b = 0; b < skin.size(); ++b) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) rows[b][r * 4 + c] = skin[b](r, c);
    }
  }
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const BoneWeight& w = m.boneWeights[i];
    const Vector3& v = m.vertices[i];
    std::array<float, 12> a{};
    float total = 0;
    // Stops at the first zero weight, so used slots must come first, as FromInfluences leaves
    // them.
    for (int k = 0; k < 4 && w.weight[k] != 0; ++k) {
      if (w.bone[k] >= rows.size()) continue;  // only an unchecked mesh gets here
      const auto& s = rows[w.bone[k]];
      for (int e = 0; e < 12; ++e) a[e] += s[e] * w.weight[k];
      total += w.weight[k];
    }
    if (total == 0) {
      positions[i] = own.MultiplyPoint3x4(v);
      if (wantNormals) (*normals)[i] = own.MultiplyVector(m.normals[i]).Normalized();
      continue;
    }
    // If a bone of weight 0.25 was skipped, total is 0.75; without the division the vertex would
    // be pulled towards the world origin.
    if (total != 1) {
      for (float& e : a) e /= total;
    }
    positions[i] = {a[0] * v.x + a[1] * v.y + a[2] * v.z + a[3], a[4] * v.x + a[5] * v.y + a[6] * v.z + a[7],
                    a[8] * v.x + a[9] * v.y + a[10] * v.z + a[11]};
    // Normals are directions, so the translation elements are left out.
    if (wantNormals) {
      const Vector3& n = m.normals[i];
      (*normals)[i] = Vector3{a[0] * n.x + a[1] * n.y + a[2] * n.z, a[4] * n.x + a[5] * n.y + a[6] * n.z,
                              a[8] * n.x + a[9] * n.y + a[10] * n.z}
                          .Normalized();
    }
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

// The loop takes each pointer by reference so that the stored entry itself is passed to the map.
void SkinnedMesh::RemapReferences(const ReferenceMap& map) {
  for (Transform*& b : bones) map.RemapInPlace(b);
  map.RemapInPlace(rootBone);
}

}  // namespace orvane
