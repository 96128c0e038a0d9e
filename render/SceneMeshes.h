#pragma once
// The scene's meshes as renderer draws: every active, enabled SkinnedMesh of an engine, its mesh
// uploaded once (meshes are shared and not changed after they are built), its materials, and its
// skin matrices from the bones' current placement, so the GPU does the skinning.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/ScreenDrawList.h"
#include "render/Renderer.h"

namespace orvane {
class Camera;
class Engine;
struct Mesh;
struct MeshMaterial;
}  // namespace orvane

namespace orvane::render {

// Uploads a checked mesh (positions, normals, uv, submeshes, bone weights). Throws
// std::invalid_argument for a mesh that fails Mesh::Check.
std::unique_ptr<GpuMesh> UploadMesh(const Mesh& mesh);
SurfaceMaterial ToSurface(const MeshMaterial& material);

class SceneMeshes {
 public:
  static constexpr std::uint64_t kIdleFrames = 120;  // unused GPU meshes are dropped after this

  // The draws of the engine's scene, valid until the next Collect. A mesh that cannot be uploaded
  // is logged once and left out.
  std::span<const MeshDraw> Collect(const Engine& engine);
  std::size_t CachedMeshes() const { return meshes_.size(); }

 private:
  struct Cached {
    std::weak_ptr<const Mesh> mesh;
    std::unique_ptr<GpuMesh> gpu;  // null when the mesh was refused
    std::uint64_t lastUsed = 0;
  };
  struct DrawData {
    std::vector<SurfaceMaterial> materials;
    std::vector<Matrix4x4> skin;
  };
  std::unordered_map<const Mesh*, Cached> meshes_;
  std::vector<MeshDraw> draws_;
  std::vector<DrawData> data_;
  std::uint64_t frame_ = 0;
};

// The enabled cameras of active objects in drawing order: by depth, equal depths in creation order.
std::vector<const Camera*> CamerasInOrder(const Engine& engine);

// One whole frame of the engine at its screen size: the canvases behind the cameras, the
// cameras by depth over the scene's meshes, the canvases over the cameras, then `ui` (may be
// null), then the engine's overlay draws of the last pass.
void RenderEngineFrame(Renderer& renderer, SceneMeshes& meshes, const Engine& engine, const ScreenDrawList* ui = nullptr);

}  // namespace orvane::render
