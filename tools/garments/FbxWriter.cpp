/*
 * Builds an assimp scene from a garment, exports it to memory as FBX, passes the bytes through
 * ReframeFbx7400 and writes the result to disk. Vertices, node positions and bone offsets are
 * converted by the same helper functions, so mesh and skeleton agree in the file's space. Meshes
 * refer to the skeleton by node name alone, which ties FileMesh to the nodes WriteGarmentFbx
 * creates. The scene owns what is attached to it and frees it on return.
 */
#include "tools/garments/FbxWriter.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstring>
#include <memory>

#include "engine/Files.h"
#include "engine/rig/StandardSkeleton.h"
#include "tools/garments/FbxReframe.h"

namespace orvane::garments {
namespace {

// Engine (left-handed, metres) to file (right-handed, centimetres): x is mirrored.
aiVector3D FilePoint(const Vector3& v) { return {-v.x * 100, v.y * 100, v.z * 100}; }
// Leaves out the factor 100 of FilePoint, so unit normals keep their length.
aiVector3D FileDirection(const Vector3& v) { return {-v.x, v.y, v.z}; }

// A default aiMatrix4x4 is the identity, so filling the fourth column gives a pure translation.
// Mirroring x needs no more than negating that component, because there is no rotation to convert.
aiMatrix4x4 FileTranslation(const Vector3& v) {
  aiMatrix4x4 m;
  const aiVector3D p = FilePoint(v);
  m.a4 = p.x;
  m.b4 = p.y;
  m.c4 = p.z;
  return m;
}

// The assimp object that receives the array deletes its entries and then the array. Null entries
// keep that valid while the array is only partly filled.
template <typename T>
T** Array(std::size_t n) {
  T** a = new T*[n];
  for (std::size_t i = 0; i < n; ++i) a[i] = nullptr;
  return a;
}

// Expects normals, uv and boneWeights to be as long as vertices, and bindPoses as long as
// part.bones; they are indexed without a check.
aiMesh* FileMesh(const GarmentPart& part, unsigned material) {
  const Mesh& m = part.mesh;
  auto* out = new aiMesh;
  out->mName = part.name;
  out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  out->mMaterialIndex = material;
  out->mNumVertices = static_cast<unsigned>(m.vertices.size());
  out->mVertices = new aiVector3D[out->mNumVertices];
  out->mNormals = new aiVector3D[out->mNumVertices];
  out->mTextureCoords[0] = new aiVector3D[out->mNumVertices];
  out->mNumUVComponents[0] = 2;
  for (unsigned i = 0; i < out->mNumVertices; ++i) {
    out->mVertices[i] = FilePoint(m.vertices[i]);
    out->mNormals[i] = FileDirection(m.normals[i]);
    out->mTextureCoords[0][i] = aiVector3D(m.uv[i].x, m.uv[i].y, 0);
  }
  out->mNumFaces = static_cast<unsigned>(m.indices.size() / 3);
  out->mFaces = new aiFace[out->mNumFaces];
  for (unsigned f = 0; f < out->mNumFaces; ++f) {
    out->mFaces[f].mNumIndices = 3;
    out->mFaces[f].mIndices = new unsigned[3];
    // Mirroring x turns the winding round: clockwise fronts become the file's counter-clockwise.
    for (int k = 0; k < 3; ++k) out->mFaces[f].mIndices[k] = m.indices[f * 3 + k];
  }
  // One bone per influence list entry, with the weights it got.
  std::vector<std::vector<aiVertexWeight>> weights(part.bones.size());
  // Turns the weights round from four slots per vertex to one list per bone. Vertex 5 with 0.7 on
  // bone 0 and 0.3 on bone 2 adds (5, 0.7) to list 0 and (5, 0.3) to list 2. A slot of weight zero
  // is skipped before its bone index is used.
  for (unsigned v = 0; v < out->mNumVertices; ++v) {
    const BoneWeight& w = m.boneWeights[v];
    for (int k = 0; k < 4; ++k) {
      if (w.weight[k] > 0) weights[w.bone[k]].push_back(aiVertexWeight(v, w.weight[k]));
    }
  }
  const auto def = StandardRigDefinition();
  out->mNumBones = static_cast<unsigned>(part.bones.size());
  out->mBones = Array<aiBone>(out->mNumBones);
  for (unsigned b = 0; b < out->mNumBones; ++b) {
    auto* bone = new aiBone;
    // Must equal the name of a skeleton node made in WriteGarmentFbx, since assimp matches bones
    // to nodes by name.
    bone->mName = def->NodeName(part.bones[b]);
    // Bind poses are pure translations (every rest rotation is the identity).
    bone->mOffsetMatrix = FileTranslation(m.bindPoses[b].GetPosition());
    bone->mNumWeights = static_cast<unsigned>(weights[b].size());
    // A bone that no vertex follows gets one spare element, while its count stays 0.
    bone->mWeights = new aiVertexWeight[std::max(1u, bone->mNumWeights)];
    for (unsigned i = 0; i < bone->mNumWeights; ++i) bone->mWeights[i] = weights[b][i];
    out->mBones[b] = bone;
  }
  return out;
}

}  // namespace

bool WriteGarmentFbx(const Garment& garment, const std::vector<std::uint8_t>& texture, const std::string& path,
                     std::string& error) {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode(garment.title);

  // Skeleton nodes, parents first.
  const auto nodes = StandardSkeletonNodes();
  std::vector<aiNode*> made;
  // Slot i holds the children of skeleton node i; the extra last slot holds the root's, for nodes
  // with a negative parent and for the mesh nodes.
  std::vector<std::vector<aiNode*>> children(nodes.size() + 1);
  for (const SkeletonNode& n : nodes) {
    auto* node = new aiNode(std::string(n.name));
    node->mTransformation = FileTranslation(n.localPosition);
    made.push_back(node);
    children[n.parent < 0 ? nodes.size() : static_cast<std::size_t>(n.parent)].push_back(node);
  }
  // Mesh nodes below the root.
  bool anyStriped = false;
  scene->mNumMaterials = static_cast<unsigned>(garment.parts.size());
  scene->mMaterials = Array<aiMaterial>(scene->mNumMaterials);
  scene->mNumMeshes = static_cast<unsigned>(garment.parts.size());
  scene->mMeshes = Array<aiMesh>(scene->mNumMeshes);
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const GarmentPart& part = garment.parts[i];
    auto* mat = new aiMaterial;
    aiString name(part.name + "_material");
    mat->AddProperty(&name, AI_MATKEY_NAME);
    aiColor4D color(part.color.r, part.color.g, part.color.b, 1);
    mat->AddProperty(&color, 1, AI_MATKEY_COLOR_DIFFUSE);
    // "*0" is assimp's way of naming embedded texture 0, so it may be set only when that texture
    // is added below. Striped parts share the one copy.
    if (part.striped && !texture.empty()) {
      aiString tex("*0");
      mat->AddProperty(&tex, AI_MATKEY_TEXTURE_DIFFUSE(0));
      anyStriped = true;
    }
    scene->mMaterials[i] = mat;
    scene->mMeshes[i] = FileMesh(part, i);
    auto* node = new aiNode(part.name);
    node->mNumMeshes = 1;
    node->mMeshes = new unsigned[1]{i};
    children[nodes.size()].push_back(node);
  }
  // Runs once the lists are complete, because mChildren is an array of fixed size. A node without
  // children keeps a null array and a count of 0.
  auto link = [](aiNode* parent, std::vector<aiNode*>& kids) {
    if (kids.empty()) return;
    parent->mNumChildren = static_cast<unsigned>(kids.size());
    parent->mChildren = new aiNode*[kids.size()];
    for (std::size_t k = 0; k < kids.size(); ++k) {
      parent->mChildren[k] = kids[k];
      kids[k]->mParent = parent;
    }
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) link(made[i], children[i]);
  link(scene->mRootNode, children[nodes.size()]);

  if (anyStriped) {
    auto* t = new aiTexture;
    t->mWidth = static_cast<unsigned>(texture.size());
    // Height 0 tells assimp that pcData holds a compressed image and that mWidth is its size in
    // bytes.
    t->mHeight = 0;
    std::strcpy(t->achFormatHint, "jpg");
    t->mFilename = aiString("stripes.jpg");
    // Rounds up to whole texels of 4 bytes: 10 bytes need (10 + 3) / 4 = 3 texels.
    t->pcData = new aiTexel[(texture.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
    std::memcpy(t->pcData, texture.data(), texture.size());
    scene->mNumTextures = 1;
    scene->mTextures = new aiTexture*[1]{t};
  }

  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), "fbx");
  if (!blob || !blob->data) {
    error = exporter.GetErrorString();
    return false;
  }
  // The blob belongs to the exporter, so its bytes are copied while the exporter is still alive.
  const auto* data = static_cast<const std::uint8_t*>(blob->data);
  const auto file = ReframeFbx7400(std::vector<std::uint8_t>(data, data + blob->size));
  if (!file) {
    error = "the written FBX could not be re-framed";
    return false;
  }
  if (!Files::WriteAllBytes(path, *file)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace orvane::garments
