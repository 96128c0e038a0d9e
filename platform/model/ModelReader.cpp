// Reading model files through the Assimp library into ModelData.
#include <assimp/Importer.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <map>
#include <utility>

#include "platform/model/ModelImporter.h"

namespace orvane {
namespace {

// Refuses every file: the reader sees only the bytes it is given (no textures, material
// libraries or other files looked up next to a name found in them).
class NoFiles : public Assimp::IOSystem {
 public:
  // Reports each file as missing, so an importer looking for a companion file goes on without it.
  bool Exists(const char*) const override { return false; }
  char getOsSeparator() const override { return '/'; }
  // The model's own bytes do not come through here: ReadFileFromMemory serves its buffer itself
  // and asks this handler only for other names.
  Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
  void Close(Assimp::IOStream* stream) override { delete stream; }
};

// File axes to engine axes: x = -(file right), y = file up, z = file front, times the unit scale.
struct AxisConversion {
  // Each axis is a unit vector along one file coordinate, with a sign. These defaults also serve
  // when the file names no usable axes.
  Vector3 right{1, 0, 0}, up{0, 1, 0}, front{0, 0, 1};
  float scale = 0.01f;  // FBX lengths are centimetres unless the file says otherwise
  // True for the defaults: up x front = (0,1,0) x (0,0,1) = (1,0,0), which is right.
  bool mirror = true;   // the conversion turns the triangles' winding round

  // A dot product with a file axis reads the coordinate along it. With the defaults (1, 2, 3)
  // becomes (-1, 2, 3), and Point then gives (-0.01, 0.02, 0.03). No scale is applied here, so
  // normals can use it too.
  Vector3 Direction(const aiVector3D& v) const {
    const Vector3 p{v.x, v.y, v.z};
    return {-Vector3::Dot(p, right), Vector3::Dot(p, up), Vector3::Dot(p, front)};
  }
  Vector3 Point(const aiVector3D& v) const { return Direction(v) * scale; }
  // M x m x M^-1 for M = scale x axes.
  Matrix4x4 Conjugate(const aiMatrix4x4& m) const {
    Matrix4x4 a = Matrix4x4::identity;
    // The same three rows as in Direction, so matrices and points end up in the same space.
    const Vector3 rows[3] = {-right, up, front};
    for (int r = 0; r < 3; ++r) {
      a(r, 0) = rows[r].x;
      a(r, 1) = rows[r].y;
      a(r, 2) = rows[r].z;
    }
    Matrix4x4 f;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) f(r, c) = m[r][c];
    }
    // The axes are perpendicular unit vectors, so the transpose is the inverse. The unit scale
    // cancels out of the rotation and scale part and stays only in the translation, which is why
    // just the last column is multiplied: an offset of 100 file units at scale 0.01 becomes 1.
    Matrix4x4 out = a * f * a.Transpose();
    out(0, 3) *= scale;
    out(1, 3) *= scale;
    out(2, 3) *= scale;
    return out;
  }
};

// Writes `out` only when it returns true, so a caller can put its default there first and ignore
// the result. The first entry with the key decides; a value that is not one of the four number
// types counts as absent.
bool MetaNumber(const aiMetadata* meta, const char* key, double& out) {
  if (!meta) return false;
  for (unsigned i = 0; i < meta->mNumProperties; ++i) {
    if (std::string_view(meta->mKeys[i].C_Str()) != key) continue;
    const aiMetadataEntry& e = meta->mValues[i];
    if (!e.mData) return false;
    switch (e.mType) {
      case AI_INT32: out = *static_cast<const int32_t*>(e.mData); return true;
      case AI_UINT64: out = static_cast<double>(*static_cast<const uint64_t*>(e.mData)); return true;
      case AI_FLOAT: out = *static_cast<const float*>(e.mData); return true;
      case AI_DOUBLE: out = *static_cast<const double*>(e.mData); return true;
      default: return false;
    }
  }
  return false;
}

Vector3 AxisVector(const aiMetadata* meta, const char* axisKey, const char* signKey, int fallback, int fallbackSign) {
  double axis = fallback, sign = fallbackSign;
  MetaNumber(meta, axisKey, axis);
  MetaNumber(meta, signKey, sign);
  // A NaN fails both comparisons and takes the fallback as well, so the index into v stays within
  // 0 to 2. An up axis of 2 with sign -1 gives (0, 0, -1).
  const int a = axis >= 0 && axis <= 2 ? static_cast<int>(axis) : fallback;
  const float s = sign < 0 ? -1.0f : 1.0f;
  Vector3 v = Vector3::zero;
  v[a] = s;
  return v;
}

// Three signed unit axes have a triple product of 1 or -1 when they differ and 0 when two share a
// coordinate, so 0.5 separates usable sets from broken ones. Up and front both on axis 1, for
// example, give 0 and bring back the defaults.
AxisConversion ConversionOf(const aiScene& scene) {
  AxisConversion c;
  const aiMetadata* meta = scene.mMetaData;
  c.up = AxisVector(meta, "UpAxis", "UpAxisSign", 1, 1);
  c.front = AxisVector(meta, "FrontAxis", "FrontAxisSign", 2, 1);
  c.right = AxisVector(meta, "CoordAxis", "CoordAxisSign", 0, 1);
  // Axes that do not make a basis fall back to y up, z front, x right.
  if (std::fabs(Vector3::Dot(Vector3::Cross(c.up, c.front), c.right)) < 0.5f) c = AxisConversion{};
  // Read after the axis fallback, because that replaces the whole struct and would discard a scale
  // set earlier.
  double unit = 1.0;
  // The factor counts centimetres per file unit: 1 gives a scale of 0.01, 100 gives 1. Zero,
  // negative, non-finite or extreme factors leave the default scale.
  if (MetaNumber(meta, "UnitScaleFactor", unit) && std::isfinite(unit) && unit > 1e-6 && unit < 1e6) {
    c.scale = static_cast<float>(unit * 0.01);
  }
  // The engine's axes are (-right, up, front): a mirror exactly when (right, up, front) is a
  // right-handed basis, i.e. right = up x front.
  c.mirror = Vector3::Dot(Vector3::Cross(c.up, c.front), c.right) > 0;
  return c;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Splits an affine matrix into position, rotation and scale (a mirror goes into scale x).
bool Decompose(const Matrix4x4& m, ModelNode& node) {
  Vector3 c[3];
  for (int i = 0; i < 3; ++i) c[i] = m.GetColumn(i).XYZ();
  Vector3 s{c[0].Magnitude(), c[1].Magnitude(), c[2].Magnitude()};
  // The comparisons are negated as a group so that NaN lengths are refused too. Each length is a
  // divisor below, so none may be zero.
  if (!(s.x > 1e-12f && s.y > 1e-12f && s.z > 1e-12f) || !Finite(s)) return false;
  // A negative triple product means the matrix mirrors, which no rotation can express. Negating
  // s.x turns column 0 round in the division below: columns (-1,0,0), (0,1,0), (0,0,1) give scale
  // (-1,1,1) and an identity rotation.
  if (Vector3::Dot(Vector3::Cross(c[0], c[1]), c[2]) < 0) s.x = -s.x;
  Matrix4x4 r = Matrix4x4::identity;
  for (int i = 0; i < 3; ++i) r.SetColumn(i, Vector4(c[i].x / s[i], c[i].y / s[i], c[i].z / s[i], 0));
  node.position = m.GetPosition();
  node.rotation = r.Rotation();
  node.scale = s;
  return Finite(node.position);
}

// Copies one Assimp scene into ModelData, checking it against the import limits. The first problem
// stops the work with `error_` set and `out_` partly filled, and ReadModel then clears it. The
// scene is held by reference and must outlive the reader.
class Reader {
 public:
  Reader(const aiScene& scene, const ModelImportOptions& options, ModelData& out, std::string& error)
      : scene_(scene), opt_(options), out_(out), error_(error), conv_(ConversionOf(scene)) {}

  bool Run() {
    if (!scene_.mRootNode) return Fail("the file has no node tree");
    if (scene_.mNumMeshes > opt_.maxMeshes) return Fail("more than " + std::to_string(opt_.maxMeshes) + " meshes");
    if (scene_.mNumMaterials > opt_.maxMaterials) {
      return Fail("more than " + std::to_string(opt_.maxMaterials) + " materials");
    }
    // Nodes name meshes, and meshes name materials, by scene index. The later steps therefore add
    // one output entry per scene entry, even for a null one, or those numbers would shift.
    return ReadNodes() && ReadMaterials() && ReadMeshes();
  }

 private:
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  bool Name(const aiString& s, std::string& out, const char* what) {
    // Checked before the copy, so an overlong name is never duplicated.
    if (s.length > opt_.maxNameBytes) return Fail(std::string(what) + " name longer than " + std::to_string(opt_.maxNameBytes) + " bytes");
    out.assign(s.data, s.length);
    return true;
  }

  bool ReadNodes() {
    struct Item {
      const aiNode* node;
      int parent;
      int depth;
    };
    // An explicit stack keeps the depth of the file's tree off the call stack. A node is stored
    // before its children are pushed, so a parent's index is always lower than its child's; the
    // root has parent -1.
    std::vector<Item> stack{{scene_.mRootNode, -1, 0}};
    while (!stack.empty()) {
      const Item it = stack.back();
      stack.pop_back();
      if (!it.node) continue;
      if (out_.nodes.size() >= opt_.maxNodes) return Fail("more than " + std::to_string(opt_.maxNodes) + " nodes");
      if (it.depth > opt_.maxDepth) return Fail("node tree deeper than " + std::to_string(opt_.maxDepth));
      ModelNode n;
      if (!Name(it.node->mName, n.name, "node")) return false;
      n.parent = it.parent;
      if (!Decompose(conv_.Conjugate(it.node->mTransformation), n)) {
        return Fail("node " + n.name + " has a degenerate transform");
      }
      for (unsigned i = 0; i < it.node->mNumMeshes; ++i) {
        // Checked against the scene's count because ReadMeshes has not run yet and `out_.meshes`
        // is still empty.
        if (!it.node->mMeshes || it.node->mMeshes[i] >= scene_.mNumMeshes) return Fail("node " + n.name + " names a missing mesh");
        n.meshes.push_back(static_cast<int>(it.node->mMeshes[i]));
      }
      const int self = static_cast<int>(out_.nodes.size());
      out_.nodes.push_back(std::move(n));
      // Bounds the pushes below; otherwise one node with a huge child count could grow the stack
      // long before the node limit is reached.
      if (it.node->mNumChildren > opt_.maxNodes) return Fail("more than " + std::to_string(opt_.maxNodes) + " nodes");
      // Pushed last to first so that children come out in file order.
      for (unsigned i = it.node->mNumChildren; i-- > 0;) {
        // A missing child array yields null entries, which the loop skips when it pops them. A
        // root with children A and B, where A has child X, comes out as root, A, X, B.
        stack.push_back({it.node->mChildren ? it.node->mChildren[i] : nullptr, self, it.depth + 1});
      }
    }
    return true;
  }

  bool ReadMaterials() {
    for (unsigned i = 0; i < scene_.mNumMaterials; ++i) {
      const aiMaterial* m = scene_.mMaterials[i];
      // A null material still yields this default entry, keeping the indices aligned.
      ModelMaterialData d;
      if (m) {
        aiString name;
        if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && !Name(name, d.name, "material")) return false;
        aiColor4D diffuse(1, 1, 1, 1);
        if (m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
          // The alpha of the diffuse colour is dropped; transparency comes from the opacity
          // property alone.
          d.color = Color(diffuse.r, diffuse.g, diffuse.b, 1);
        }
        float opacity = 1;
        if (m->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity)) {
          d.color.a = std::fmin(1.0f, std::fmax(0.0f, opacity));
        }
        aiString path;
        // Base colour is asked for only when the material has no diffuse texture.
        if (m->GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS ||
            m->GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS) {
          if (!ReadTexture(path, d)) return false;
        }
      }
      // Replaces the whole colour, including an alpha already taken from the opacity.
      if (!(std::isfinite(d.color.r) && std::isfinite(d.color.g) && std::isfinite(d.color.b))) d.color = Color::white;
      out_.materials.push_back(std::move(d));
    }
    return true;
  }

  // Only textures inside the file; a texture named by path stays unloaded.
  bool ReadTexture(const aiString& path, ModelMaterialData& d) {
    const auto [tex, index] = scene_.GetEmbeddedTextureAndIndex(path.C_Str());
    // A texture that is not embedded is no error: the material keeps its colour and goes without a
    // texture.
    if (!tex || index < 0) return true;
    // Materials sharing an embedded texture share one output entry. The key is the scene's index,
    // which can differ from the output index because textures are added in order of first use.
    if (auto found = textureOf_.find(index); found != textureOf_.end()) {
      d.texture = found->second;
      // The diffuse colour gives way to the texture; only the opacity is kept.
      d.color = Color(1, 1, 1, d.color.a);
      return true;
    }
    if (out_.textures.size() >= opt_.maxTextures) return Fail("more than " + std::to_string(opt_.maxTextures) + " textures");
    ModelTexture t;
    t.name = path.C_Str();
    // A long texture name is cut rather than refused, unlike node, mesh, material and bone names.
    if (t.name.size() > opt_.maxNameBytes) t.name.resize(opt_.maxNameBytes);
    if (!tex->pcData) return true;
    // In Assimp a height of 0 marks a compressed image kept as its file bytes, with mWidth as the
    // byte count. The bytes are passed on undecoded.
    if (tex->mHeight == 0) {
      if (tex->mWidth > opt_.maxFileBytes) return Fail("embedded texture larger than the file limit");
      const auto* p = reinterpret_cast<const std::uint8_t*>(tex->pcData);
      t.encoded.assign(p, p + tex->mWidth);
    } else {
      // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip under the pixel
      // limit.
      const std::int64_t pixels = std::int64_t{tex->mWidth} * tex->mHeight;
      if (tex->mWidth > 65536 || tex->mHeight > 65536 || pixels > opt_.maxTexturePixels) {
        return Fail("embedded texture over " + std::to_string(opt_.maxTexturePixels) + " pixels");
      }
      t.width = static_cast<int>(tex->mWidth);
      t.height = static_cast<int>(tex->mHeight);
      t.rgba.resize(static_cast<std::size_t>(pixels) * 4);
      // Texel rows come top first; textures keep the bottom row first.
      for (int y = 0; y < t.height; ++y) {
        // With a height of 4, output row 0 takes source row 3 and output row 3 takes source row 0.
        const aiTexel* row = tex->pcData + static_cast<std::size_t>(t.height - 1 - y) * t.width;
        std::uint8_t* dst = t.rgba.data() + static_cast<std::size_t>(y) * t.width * 4;
        for (int x = 0; x < t.width; ++x) {
          // Copied by field because aiTexel does not store its channels in red, green, blue, alpha
          // order.
          dst[4 * x] = row[x].r;
          dst[4 * x + 1] = row[x].g;
          dst[4 * x + 2] = row[x].b;
          dst[4 * x + 3] = row[x].a;
        }
      }
    }
    d.texture = static_cast<int>(out_.textures.size());
    d.color = Color(1, 1, 1, d.color.a);
    textureOf_[index] = d.texture;
    out_.textures.push_back(std::move(t));
    return true;
  }

  bool ReadMeshes() {
    // Running totals over the whole file, so the vertex and triangle limits cannot be passed by
    // splitting the model into many meshes.
    std::size_t vertices = 0, triangles = 0;
    for (unsigned i = 0; i < scene_.mNumMeshes; ++i) {
      const aiMesh* m = scene_.mMeshes[i];
      ModelMesh mm;
      if (!m) {
        // An empty mesh holds the place of a null one, so the mesh numbers stored in the nodes
        // still fit.
        out_.meshes.push_back(std::move(mm));
        continue;
      }
      if (!Name(m->mName, mm.mesh.name, "mesh")) return false;
      vertices += m->mNumVertices;
      triangles += m->mNumFaces;
      if (vertices > opt_.maxVertices) return Fail("more than " + std::to_string(opt_.maxVertices) + " vertices");
      if (triangles > opt_.maxTriangles) return Fail("more than " + std::to_string(opt_.maxTriangles) + " triangles");
      if (m->mNumBones > opt_.maxBones) return Fail("mesh " + mm.mesh.name + " has more than " + std::to_string(opt_.maxBones) + " bones");
      if (m->mNumVertices && !m->mVertices) return Fail("mesh " + mm.mesh.name + " has no positions");
      // An index beyond the scene's materials leaves the default material in place.
      if (m->mMaterialIndex < scene_.mNumMaterials) mm.material = static_cast<int>(m->mMaterialIndex);
      Mesh& out = mm.mesh;
      const unsigned n = m->mNumVertices;
      out.vertices.resize(n);
      for (unsigned v = 0; v < n; ++v) {
        out.vertices[v] = conv_.Point(m->mVertices[v]);
        // A bad position fails the import, while a bad normal or texture coordinate below merely
        // becomes zero.
        if (!Finite(out.vertices[v])) return Fail("mesh " + out.name + " has a vertex that is not a number");
      }
      if (m->mNormals) {
        out.normals.resize(n);
        for (unsigned v = 0; v < n; ++v) {
          const Vector3 d = conv_.Direction(m->mNormals[v]);
          out.normals[v] = Finite(d) ? d.Normalized() : Vector3::zero;
        }
      }
      if (m->mTextureCoords[0]) {
        out.uv.resize(n);
        for (unsigned v = 0; v < n; ++v) {
          const aiVector3D& t = m->mTextureCoords[0][v];
          out.uv[v] = std::isfinite(t.x) && std::isfinite(t.y) ? Vector2(t.x, t.y) : Vector2::zero;
        }
      }
      out.indices.reserve(std::size_t{m->mNumFaces} * 3);
      for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        if (face.mNumIndices != 3 || !face.mIndices) continue;  // points and lines are not drawn
        const unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
        // Checked before the indices are stored, so each one kept refers to an existing vertex of
        // this mesh.
        if (a >= n || b >= n || c >= n) return Fail("mesh " + out.name + " has a face beyond its vertices");
        // A mirroring conversion already turns the winding round, so the file's order is kept;
        // without a mirror b and c are swapped to reach the same result. Face 0, 1, 2 stays 0, 1,
        // 2 with a mirror and becomes 0, 2, 1 without.
        out.indices.insert(out.indices.end(), {a, conv_.mirror ? b : c, conv_.mirror ? c : b});
      }
      // One submesh spans all the indices, since an Assimp mesh has a single material.
      out.subMeshes = {{0, static_cast<std::uint32_t>(out.indices.size())}};
      if (m->mNumBones > 0 && !ReadBones(*m, mm)) return false;
      out_.meshes.push_back(std::move(mm));
    }
    return true;
  }

  bool ReadBones(const aiMesh& m, ModelMesh& mm) {
    // Assimp lists vertices per bone, while the engine wants bones per vertex; this table turns
    // the lists round.
    std::vector<std::vector<std::pair<int, float>>> influences(m.mNumVertices);
    for (unsigned b = 0; b < m.mNumBones; ++b) {
      const aiBone* bone = m.mBones ? m.mBones[b] : nullptr;
      if (!bone) return Fail("mesh " + mm.mesh.name + " has an empty bone");
      std::string name;
      if (!Name(bone->mName, name, "bone")) return false;
      mm.boneNames.push_back(std::move(name));
      // Names and bind poses grow together, so b indexes both and is also the bone number stored
      // in the influences. The offset matrix gets the same conversion as the node transforms, so
      // the two can be combined.
      mm.mesh.bindPoses.push_back(conv_.Conjugate(bone->mOffsetMatrix));
      for (unsigned w = 0; w < bone->mNumWeights; ++w) {
        const aiVertexWeight& vw = bone->mWeights[w];
        if (vw.mVertexId >= m.mNumVertices) return Fail("bone " + mm.boneNames.back() + " weights a missing vertex");
        // Entries past 64 for one vertex are dropped, which bounds the table when a file repeats
        // weights.
        if (influences[vw.mVertexId].size() < 64) influences[vw.mVertexId].push_back({static_cast<int>(b), vw.mWeight});
      }
    }
    mm.mesh.boneWeights.resize(m.mNumVertices);
    for (unsigned v = 0; v < m.mNumVertices; ++v) mm.mesh.boneWeights[v] = BoneWeight::FromInfluences(influences[v]);
    return true;
  }

  const aiScene& scene_;
  const ModelImportOptions& opt_;
  ModelData& out_;
  std::string& error_;
  AxisConversion conv_;
  // Scene texture index to index in `out_.textures`.
  std::map<int, int> textureOf_;
};

// Accepts 1 to 8 ASCII letters or digits, so "fbx" passes while an empty hint or "a/b" does not.
bool ValidHint(std::string_view hint) {
  if (hint.empty() || hint.size() > 8) return false;
  for (char c : hint) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

bool ReadModel(std::span<const std::uint8_t> bytes, std::string_view hint, const ModelImportOptions& options,
               ModelData& out, std::string& error) {
  // Cleared first, and again on failures after reading has begun, so a false result always comes
  // with an empty model.
  out = {};
  // Drops a single dot: ".fbx" becomes "fbx", but "..fbx" keeps one and is refused.
  if (!hint.empty() && hint.front() == '.') hint.remove_prefix(1);
  if (!ValidHint(hint)) {
    error = "bad file type hint";
    return false;
  }
  if (bytes.empty()) {
    error = "no model data";
    return false;
  }
  if (bytes.size() > options.maxFileBytes) {
    error = "model file larger than " + std::to_string(options.maxFileBytes) + " bytes";
    return false;
  }
  try {
    Assimp::Importer importer;
    // The importer takes ownership of the handler and deletes it.
    importer.SetIOHandler(new NoFiles);
    // Pivots are folded into the node transforms instead of adding helper nodes to the tree.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    // Read by the aiProcess_LimitBoneWeights step requested below.
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    // Triangulation matters to ReadMeshes, which skips faces that do not have three corners.
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_LimitBoneWeights |
                           aiProcess_ValidateDataStructure;
    // A string_view need not end in a zero byte, and the call below takes a C string.
    const std::string h(hint);
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, h.c_str());
    if (!scene) {
      error = std::string("unreadable model: ") + importer.GetErrorString();
      return false;
    }
    if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) {
      error = "the model file is incomplete";
      return false;
    }
    // The importer owns the scene, so everything needed has to be copied into `out` before this
    // block ends.
    Reader reader(*scene, options, out, error);
    if (!reader.Run()) {
      out = {};
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    out = {};
    error = std::string("unreadable model: ") + e.what();
    return false;
  } catch (...) {
    out = {};
    error = "unreadable model";
    return false;
  }
}

}  // namespace orvane
