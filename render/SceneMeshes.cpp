/*
 * Turns the engine's scene into mesh draws and runs a complete frame. Collect keeps uploaded
 * meshes in a cache keyed by address and fills draws_, whose spans point into data_.
 * RenderEngineFrame collects once and hands the same draws to each camera, between the two widget
 * layers.
 */
#include "render/SceneMeshes.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/mesh/SkinnedMesh.h"
#include "render/WidgetPainter.h"

namespace orvane::render {

std::unique_ptr<GpuMesh> UploadMesh(const Mesh& mesh) {
  std::string error;
  if (!mesh.Check(&error)) throw std::invalid_argument(error);
  std::vector<IndexRange> ranges;
  for (const SubMesh& s : mesh.subMeshes) ranges.push_back({s.indexStart, s.indexCount});
  std::vector<std::array<std::uint16_t, 4>> bones;
  std::vector<std::array<float, 4>> weights;
  bones.reserve(mesh.boneWeights.size());
  weights.reserve(mesh.boneWeights.size());
  for (const BoneWeight& w : mesh.boneWeights) {
    bones.push_back(w.bone);
    weights.push_back(w.weight);
  }
  return std::make_unique<GpuMesh>(
      MeshArrays{mesh.vertices, mesh.normals, mesh.uv, mesh.indices, ranges, bones, weights});
}

SurfaceMaterial ToSurface(const MeshMaterial& m) {
  SurfaceMaterial s;
  s.color = m.color;
  // Borrowed as a raw pointer: the material must keep its texture alive until the draws are
  // rendered.
  s.mainTexture = m.mainTexture.get();
  s.cutout = m.alphaMode == AlphaMode::Cutout;
  s.cutoff = m.alphaCutoff;
  s.lit = true;
  return s;
}

std::span<const MeshDraw> SceneMeshes::Collect(const Engine& engine) {
  ++frame_;
  draws_.clear();
  const std::vector<SkinnedMesh*> found = engine.FindObjectsOfType<SkinnedMesh>();
  // Only grows, so the vectors inside keep their capacity between frames; n cannot exceed the
  // number found.
  if (data_.size() < found.size()) data_.resize(found.size());
  std::size_t n = 0;
  for (SkinnedMesh* s : found) {
    if (!s->Enabled() || !s->mesh) continue;
    const Mesh& mesh = *s->mesh;
    Cached& c = meshes_[&mesh];
    if (c.mesh.lock() != s->mesh) {  // new, or another mesh now at this address
      // Recorded before the upload is tried, so a refused mesh is not tried and logged again on
      // each frame.
      c.mesh = s->mesh;
      try {
        c.gpu = UploadMesh(mesh);
      } catch (const std::exception& e) {
        c.gpu.reset();
        Log::Error("Mesh '" + mesh.name + "' is not drawn: " + e.what());
      }
    }
    // Refused meshes are stamped too; otherwise their entry would expire while in use and the
    // error would be logged again.
    c.lastUsed = frame_;
    if (!c.gpu) continue;

    DrawData& d = data_[n++];
    const Matrix4x4 own = s->GetTransform().LocalToWorldMatrix();
    d.materials.clear();
    for (std::size_t i = 0; i < s->materials.size(); ++i) {
      d.materials.push_back(s->materials[i] ? ToSurface(*s->materials[i]) : SurfaceMaterial{});
    }
    // Bones that are missing follow the object itself: with 5 bind poses and 3 bones, entries 3
    // and 4 stay `own`. Without bind poses the list is empty and DrawMesh does not skin.
    d.skin.assign(mesh.bindPoses.size(), own);
    for (std::size_t b = 0; b < d.skin.size(); ++b) {
      if (b < s->bones.size() && s->bones[b]) d.skin[b] = s->bones[b]->LocalToWorldMatrix() * mesh.bindPoses[b];
    }
    draws_.push_back({c.gpu.get(), own, d.materials, d.skin});
  }
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    // A mesh last used in frame 10 survives frame 130 (difference 120) and is dropped in frame
    // 131.
    it = frame_ - it->second.lastUsed > kIdleFrames ? meshes_.erase(it) : std::next(it);
  }
  return draws_;
}

std::vector<const Camera*> CamerasInOrder(const Engine& engine) {
  std::vector<const Camera*> cameras;
  for (const Camera* c : engine.FindObjectsOfType<Camera>())
    if (c->Enabled()) cameras.push_back(c);
  // The stable sort keeps cameras of equal depth in the order they were found.
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  return cameras;
}

void RenderEngineFrame(Renderer& renderer, SceneMeshes& meshes, const Engine& engine, const ScreenDrawList* ui) {
  renderer.BeginFrame(engine.ScreenWidth(), engine.ScreenHeight());
  DrawWidgets(renderer, engine, CanvasLayer::BehindCameras);
  const std::span<const MeshDraw> draws = meshes.Collect(engine);
  for (const Camera* camera : CamerasInOrder(engine)) renderer.RenderCamera(camera->View(), draws);
  DrawWidgets(renderer, engine, CanvasLayer::OverCameras);
  if (ui) renderer.DrawScreenList(*ui);
  if (!engine.OverlayDraws().empty()) {
    ScreenDrawList overlay;
    overlay.AddOverlay(engine.OverlayDraws(), engine.ScreenHeight());
    renderer.DrawScreenList(overlay);
  }
}

}  // namespace orvane::render
