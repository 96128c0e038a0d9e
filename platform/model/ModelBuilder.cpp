// Scene objects from ModelData, and the checks that make any ModelData safe to build.
#include <cmath>
#include <memory>
#include <unordered_map>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/mesh/SkinnedMesh.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"

namespace orvane {
namespace {

// One NaN or infinite component is enough to refuse a node; checked up front because such a value
// would spread to the objects below it.
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Encoded bytes win over raw rows when both are present. A null result is no error for the build:
// the material merely goes without its texture.
std::shared_ptr<const Texture2D> DecodeTexture(const ModelTexture& t, const ModelImportOptions& options) {
  auto tex = std::make_shared<Texture2D>();
  if (!t.encoded.empty()) {
    if (!ImageCodec::LoadImage(*tex, t.encoded, ImageCodec::ImageExpectation::Any())) {
      Log::Warning("Model texture " + t.name + " could not be decoded.");
      return nullptr;
    }
    // Widened before the multiplication so the product is formed in 64 bits. With the default
    // limit of 16777216 pixels, 8192 x 2048 just passes.
    if (static_cast<std::int64_t>(tex->Width()) * tex->Height() > options.maxTexturePixels) {
      Log::Warning("Model texture " + t.name + " is too large.");
      return nullptr;
    }
    return tex;
  }
  if (!tex->Reinitialize(t.width, t.height, TextureFormat::RGBA32) || !tex->LoadRawTextureData(t.rgba)) {
    Log::Warning("Model texture " + t.name + " has a bad size.");
    return nullptr;
  }
  return tex;
}

}  // namespace

// Stops at the first problem. BuildModel indexes nodes, meshes, materials and textures without
// further tests, so an index added to ModelData needs its range test here.
bool CheckModel(const ModelData& model, const ModelImportOptions& options, std::string& error) {
  auto fail = [&](std::string what) {
    error = std::move(what);
    return false;
  };
  if (model.nodes.empty()) return fail("the model has no nodes");
  if (model.nodes.size() > options.maxNodes) return fail("too many nodes");
  if (model.meshes.size() > options.maxMeshes) return fail("too many meshes");
  if (model.materials.size() > options.maxMaterials) return fail("too many materials");
  if (model.textures.size() > options.maxTextures) return fail("too many textures");
  std::vector<int> depth(model.nodes.size(), 0);
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const ModelNode& n = model.nodes[i];
    // A parent must come earlier in the list: node 3 may name 0, 1 or 2, but not itself or 4. This
    // rules out cycles and a second root, and lets one forward pass find the depths here and the
    // parent objects in BuildModel.
    if (i == 0 ? n.parent != -1 : (n.parent < 0 || static_cast<std::size_t>(n.parent) >= i)) {
      return fail("node " + std::to_string(i) + " has a bad parent");
    }
    // The root has depth 0, so a limit of 256 allows a chain of 257 nodes. The test on i keeps the
    // root's parent of -1 from being used as an index.
    if (i > 0 && (depth[i] = depth[n.parent] + 1) > options.maxDepth) return fail("node tree too deep");
    if (n.name.size() > options.maxNameBytes) return fail("node name too long");
    if (!Finite(n.position) || !Finite(n.rotation) || !Finite(n.scale)) return fail("node " + n.name + " has a bad transform");
    for (int m : n.meshes) {
      if (m < 0 || static_cast<std::size_t>(m) >= model.meshes.size()) return fail("node " + n.name + " names a missing mesh");
    }
  }
  std::size_t vertices = 0, triangles = 0;
  for (const ModelMesh& m : model.meshes) {
    vertices += m.mesh.vertices.size();
    triangles += m.mesh.indices.size() / 3;
    // Tested after each mesh, since the limits hold for the sum over all meshes, not for one.
    if (vertices > options.maxVertices || triangles > options.maxTriangles) return fail("too many vertices or triangles");
    if (m.mesh.bindPoses.size() > options.maxBones) return fail("too many bones");
    // Names and bind poses are parallel lists: BuildModel adds one bone per name, and bone k must
    // go with bind pose k.
    if (m.boneNames.size() != m.mesh.bindPoses.size()) return fail("mesh " + m.mesh.name + " has unnamed bones");
    // -1 means no material. The size is cast to int to keep the comparison signed; against an
    // unsigned size, -1 would turn into a huge number and be refused.
    if (m.material < -1 || m.material >= static_cast<int>(model.materials.size())) return fail("mesh " + m.mesh.name + " has a missing material");
    // Check gets the caller's error string directly, so fail is not used here.
    if (!m.mesh.Check(&error)) return false;
  }
  for (const ModelMaterialData& m : model.materials) {
    if (m.texture < -1 || m.texture >= static_cast<int>(model.textures.size())) return fail("material " + m.name + " has a missing texture");
  }
  for (const ModelTexture& t : model.textures) {
    if (t.encoded.size() > options.maxFileBytes) return fail("texture too large");
    if (t.encoded.empty()) {
      const std::int64_t pixels = std::int64_t{t.width} * t.height;
      // The signs are tested on their own because -2 x -3 would give a plausible 6 pixels. A 2 x 2
      // texture must bring exactly 16 bytes.
      if (t.width < 0 || t.height < 0 || pixels > options.maxTexturePixels ||
          t.rgba.size() != static_cast<std::size_t>(pixels) * 4) {
        return fail("texture " + t.name + " has a bad size");
      }
    }
  }
  return true;
}

// The only failure return comes before the first object is created, so there is nothing to take
// back from the scene.
SceneObject* BuildModel(Engine& engine, const ModelData& model, const ModelImportOptions& options, SceneObject* parent,
                        std::string& error) {
  if (!CheckModel(model, options, error)) return nullptr;

  std::vector<std::shared_ptr<const Texture2D>> textures;
  // A failed texture keeps its place as null; leaving it out would shift the indices the materials
  // use.
  for (const ModelTexture& t : model.textures) textures.push_back(DecodeTexture(t, options));
  std::vector<std::shared_ptr<const MeshMaterial>> materials;
  for (const ModelMaterialData& d : model.materials) {
    auto m = std::make_shared<MeshMaterial>();
    m->name = d.name;
    m->color = d.color;
    if (d.texture >= 0) m->mainTexture = textures[d.texture];
    m->alphaMode = options.alphaMode;
    materials.push_back(std::move(m));
  }
  // Shared by the meshes whose material is -1.
  auto fallback = std::make_shared<MeshMaterial>();
  fallback->alphaMode = options.alphaMode;

  // Built as a root, placed below `parent` at the end with its local placement.
  std::vector<SceneObject*> objects;
  // The keys are views into the names in model.nodes, so the model must stay unchanged while the
  // map is in use.
  std::unordered_map<std::string_view, Transform*> byName;
  for (const ModelNode& n : model.nodes) {
    SceneObject* o = engine.CreateObject(n.name, n.parent < 0 ? nullptr : objects[n.parent]);
    o->GetTransform().SetLocalPosition(n.position);
    // CheckModel asks only for finite components, not for unit length, so the rotation is
    // normalized here.
    o->GetTransform().SetLocalRotation(Quaternion::Normalize(n.rotation));
    o->GetTransform().SetLocalScale(n.scale);
    objects.push_back(o);
    byName.try_emplace(n.name, &o->GetTransform());  // the first node of a name plays the bone
  }
  // Each mesh is copied once; nodes that name the same mesh share that copy.
  std::vector<std::shared_ptr<const Mesh>> meshes;
  for (const ModelMesh& m : model.meshes) meshes.push_back(std::make_shared<Mesh>(m.mesh));
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    for (int mi : model.nodes[i].meshes) {
      const ModelMesh& m = model.meshes[mi];
      auto* r = objects[i]->AddComponent<SkinnedMesh>();
      r->mesh = meshes[mi];
      r->materials = {m.material >= 0 ? materials[m.material] : fallback};
      for (const std::string& b : m.boneNames) {
        auto it = byName.find(b);
        if (it == byName.end()) Log::Warning("Model bone " + b + " is not a node of the model.");
        // A missing bone is stored as null rather than skipped, so the later bones keep their
        // match with the bind poses.
        r->bones.push_back(it == byName.end() ? nullptr : it->second);
      }
      // The root bone: the first bone with no other bone above it.
      for (Transform* b : r->bones) {
        if (!b) continue;
        Transform* top = b;
        // Climbs from the first bone found: for hand, arm, hips, each below the next, top goes
        // from hand to arm to hips.
        for (Transform* other : r->bones) {
          if (other && other != top && top->IsChildOf(*other)) top = other;
        }
        r->rootBone = top;
        // Only the first bone that is not null picks the root; if all are missing, rootBone is
        // left as it was.
        break;
      }
    }
  }
  SceneObject* root = objects[0];
  if (parent) root->SetParent(parent, false);
  return root;
}

// Both ways of reading fill the same ModelData, and BuildModel checks it again whichever was used.
SceneObject* ImportModel(Engine& engine, std::span<const std::uint8_t> bytes, std::string_view hint,
                         const ModelImportOptions& options, SceneObject* parent, std::string& error) {
  ModelData data;
  const bool read = options.isolateReader ? ReadModelIsolated(bytes, hint, options, data, error)
                                          : ReadModel(bytes, hint, options, data, error);
  if (!read) return nullptr;
  return BuildModel(engine, data, options, parent, error);
}

}  // namespace orvane
