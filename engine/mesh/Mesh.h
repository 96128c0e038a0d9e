#pragma once
// Triangle meshes: vertex positions, normals and uv0, triangle lists split into submeshes (one
// material each), and for skinning up to four bone weights per vertex with one bind pose per bone.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace orvane {

// Up to four influences; unused slots have weight 0. Normalised: the weights sum to 1 (or are all
// 0 for a vertex that follows the mesh's own object).
struct BoneWeight {
  std::array<std::uint16_t, 4> bone{};
  std::array<float, 4> weight{};

  // The four largest of the given (bone, weight) pairs, normalised; negative, NaN and zero
  // weights are dropped, largest first.
  static BoneWeight FromInfluences(std::span<const std::pair<int, float>> influences);
};

struct SubMesh {
  std::uint32_t indexStart = 0;
  std::uint32_t indexCount = 0;  // a multiple of 3
};

struct Bounds {
  Vector3 min = Vector3::zero;
  Vector3 max = Vector3::zero;
  Vector3 Center() const { return (min + max) * 0.5f; }
  Vector3 Size() const { return max - min; }
  void Encapsulate(const Vector3& p);
  static Bounds Of(std::span<const Vector3> points);  // zero for no points
};

struct Mesh {
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;  // empty or one per vertex
  std::vector<Vector2> uv;       // empty or one per vertex
  std::vector<std::uint32_t> indices;
  std::vector<SubMesh> subMeshes;
  std::vector<BoneWeight> boneWeights;  // empty or one per vertex
  // Mesh space to each bone's space at binding time.
  std::vector<Matrix4x4> bindPoses;

  bool IsSkinned() const { return !boneWeights.empty(); }
  // Sizes agree, every index and bone refers to something that exists, submeshes lie within
  // the indices. `error` says what is wrong.
  bool Check(std::string* error = nullptr) const;
  Bounds GetBounds() const { return Bounds::Of(vertices); }
};

}  // namespace orvane
