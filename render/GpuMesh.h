#pragma once
// A triangle mesh in GPU buffers: positions, normals, uv0, up to four bone influences per vertex,
// and index ranges (submeshes) drawn with one material each.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "math/Vector2.h"
#include "math/Vector3.h"

namespace orvane::render {

struct IndexRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;  // a multiple of 3
};

// The arrays a mesh is made from. Normals, uv and the bone arrays are empty or one per vertex;
// without ranges the whole index list is one submesh.
struct MeshArrays {
  std::span<const Vector3> positions;
  std::span<const Vector3> normals;
  std::span<const Vector2> uv;
  std::span<const std::uint32_t> indices;
  std::span<const IndexRange> subMeshes;
  std::span<const std::array<std::uint16_t, 4>> boneIndices;
  std::span<const std::array<float, 4>> boneWeights;
};

class GpuMesh {
 public:
  // Uploads the arrays (the context must be current). Throws std::invalid_argument when the
  // sizes disagree or an index or range lies outside the mesh.
  explicit GpuMesh(const MeshArrays& arrays);
  ~GpuMesh();
  GpuMesh(const GpuMesh&) = delete;
  GpuMesh& operator=(const GpuMesh&) = delete;

  // Replaces the positions (and normals when given, one per vertex) of a mesh moved on the CPU.
  void UpdatePositions(std::span<const Vector3> positions, std::span<const Vector3> normals = {});

  std::size_t VertexCount() const { return vertexCount_; }
  const std::vector<IndexRange>& SubMeshes() const { return subMeshes_; }
  bool HasBones() const { return hasBones_; }
  bool HasNormals() const { return hasNormals_; }
  // Highest bone index a weighted influence names, -1 without bones.
  int MaxBone() const { return maxBone_; }
  void DrawRange(const IndexRange& range) const;

 private:
  GLuint vao_ = 0;
  std::array<GLuint, 6> buffers_{};  // positions, normals, uv, bone indices, weights, indices
  std::size_t vertexCount_ = 0;
  std::vector<IndexRange> subMeshes_;
  bool hasBones_ = false;
  bool hasNormals_ = false;
  int maxBone_ = -1;
};

}  // namespace orvane::render
