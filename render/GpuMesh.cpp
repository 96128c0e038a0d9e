/*
 * Checks mesh arrays on the CPU, uploads them into one buffer per array and draws index ranges
 * from them. The constructor validates everything before it creates GL objects, then records the
 * layout in a vertex array object that UpdatePositions and DrawRange bind again. The numbers in
 * Attribute are the locations the vertex shader must use. Construction, updates, drawing and
 * destruction all need the context current.
 */
#include "render/GpuMesh.h"

#include <stdexcept>

namespace orvane::render {
namespace {

enum Attribute : GLuint { kPosition = 0, kNormal = 1, kUv = 2, kBones = 3, kWeights = 4 };

template <class T>
void Upload(GLuint buffer, GLenum target, std::span<const T> data, GLenum usage = GL_STATIC_DRAW) {
  glBindBuffer(target, buffer);
  glBufferData(target, static_cast<GLsizeiptr>(data.size_bytes()), data.data(), usage);
}

}  // namespace

GpuMesh::GpuMesh(const MeshArrays& a) : vertexCount_(a.positions.size()) {
  const std::size_t n = vertexCount_;
  auto sized = [n](std::size_t size) { return size == 0 || size == n; };
  if (!sized(a.normals.size()) || !sized(a.uv.size()) || !sized(a.boneIndices.size()) ||
      a.boneIndices.size() != a.boneWeights.size()) {
    throw std::invalid_argument("mesh arrays: normals, uv and bone arrays must be empty or one per vertex");
  }
  if (a.indices.size() % 3 != 0) throw std::invalid_argument("mesh arrays: index count is not a multiple of 3");
  for (std::uint32_t i : a.indices) {
    if (i >= n) throw std::invalid_argument("mesh arrays: index " + std::to_string(i) + " outside the vertices");
  }
  if (a.subMeshes.empty()) {
    subMeshes_.push_back({0, static_cast<std::uint32_t>(a.indices.size())});
  } else {
    for (const IndexRange& r : a.subMeshes) {
      // start is tested first so that the subtraction cannot wrap; with 12 indices, start 9 and
      // count 6 fail because only 3 remain.
      if (r.count % 3 != 0 || r.start > a.indices.size() || r.count > a.indices.size() - r.start)
        throw std::invalid_argument("mesh arrays: submesh outside the indices");
      subMeshes_.push_back(r);
    }
  }
  for (std::size_t v = 0; v < a.boneIndices.size(); ++v) {
    for (int k = 0; k < 4; ++k) {
      // Slots of zero weight do not count, so their index may be anything without raising the
      // number of matrices DrawMesh demands.
      if (a.boneWeights[v][k] != 0.0f && a.boneIndices[v][k] > maxBone_) maxBone_ = a.boneIndices[v][k];
    }
  }
  hasBones_ = !a.boneIndices.empty();
  hasNormals_ = !a.normals.empty();

  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
  // Dynamic because UpdatePositions rewrites positions and normals; the pointer call below takes
  // the buffer bound here.
  Upload(buffers_[0], GL_ARRAY_BUFFER, a.positions, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(kPosition);
  glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
  // Missing arrays leave the attribute disabled: the shader then reads its constant value.
  if (!a.normals.empty()) {
    Upload(buffers_[1], GL_ARRAY_BUFFER, a.normals, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(kNormal);
    glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
  }
  if (!a.uv.empty()) {
    Upload(buffers_[2], GL_ARRAY_BUFFER, a.uv);
    glEnableVertexAttribArray(kUv);
    glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vector2), nullptr);
  }
  if (hasBones_) {
    Upload(buffers_[3], GL_ARRAY_BUFFER, a.boneIndices);
    glEnableVertexAttribArray(kBones);
    glVertexAttribIPointer(kBones, 4, GL_UNSIGNED_SHORT, sizeof(std::array<std::uint16_t, 4>), nullptr);
    Upload(buffers_[4], GL_ARRAY_BUFFER, a.boneWeights);
    glEnableVertexAttribArray(kWeights);
    glVertexAttribPointer(kWeights, 4, GL_FLOAT, GL_FALSE, sizeof(std::array<float, 4>), nullptr);
  }
  // The vertex array object records the index buffer binding, so this must happen while vao_ is
  // bound.
  Upload(buffers_[5], GL_ELEMENT_ARRAY_BUFFER, a.indices);
  glBindVertexArray(0);
}

GpuMesh::~GpuMesh() {
  glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
  glDeleteVertexArrays(1, &vao_);
}

void GpuMesh::UpdatePositions(std::span<const Vector3> positions, std::span<const Vector3> normals) {
  if (positions.size() != vertexCount_ || (!normals.empty() && normals.size() != vertexCount_))
    throw std::invalid_argument("mesh update: one position (and normal) per vertex expected");
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(positions.size_bytes()), positions.data());
  if (!normals.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
    // The normals buffer has no storage if the mesh was built without normals, so it is allocated
    // here, and the attribute enabled, instead of being overwritten like the positions.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(normals.size_bytes()), normals.data(), GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(kNormal);
    glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
    hasNormals_ = true;
  }
  glBindVertexArray(0);
}

void GpuMesh::DrawRange(const IndexRange& range) const {
  if (range.count == 0) return;
  glBindVertexArray(vao_);
  // The offset is in bytes: start 6 becomes 24. vao_ stays bound, and DrawMesh unbinds it after
  // its last range.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range.count), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(range.start) * sizeof(std::uint32_t)));
}

}  // namespace orvane::render
