/*
 * Turns a ModelData into one flat run of bytes and back. The encoder writes a marker, then nodes,
 * meshes, materials and textures, each list led by a 64-bit count; the decoder must read the same
 * fields in the same order, so a change to one needs the matching change in the other. Values are
 * raw memory copies, so both ends must agree on type layout and byte order. A failed read sets a
 * lasting flag that the decoder tests once at the end.
 */
#include "platform/model/ModelWire.h"

#include <cstring>
#include <type_traits>

namespace orvane {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'M', 'D', 'L', '1', 0};

class Writer {
 public:
  std::vector<std::uint8_t> out;
  template <typename T>
  void Put(const T& v) {
    // Copying raw bytes is valid only for such types; one holding pointers would send addresses
    // instead of contents.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
  }
  template <typename T>
  void PutArray(const std::vector<T>& v) {
    Put(static_cast<std::uint64_t>(v.size()));
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    out.insert(out.end(), p, p + v.size() * sizeof(T));
  }
  void PutString(const std::string& s) {
    Put(static_cast<std::uint64_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : bytes_(b) {}
  // Once false it stays false, and later reads return zero or empty values without moving on. That
  // lets the decoding loops run without a test after every field.
  bool ok = true;

  template <typename T>
  T Get() {
    T v{};
    if (!Need(sizeof(T))) return v;
    std::memcpy(&v, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  // A count of items of `size` bytes each that must fit into what is left.
  std::size_t Count(std::size_t size) {
    const auto n = Get<std::uint64_t>();
    // Divides instead of multiplying, since n * size could overflow. With 20 bytes left and 8-byte
    // items, 2 are accepted and 3 refused. The count's own 8 bytes are already behind at_ here.
    if (!ok || (size > 0 && n > (bytes_.size() - at_) / size)) {
      ok = false;
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
  template <typename T>
  void GetArray(std::vector<T>& v) {
    const std::size_t n = Count(sizeof(T));
    if (!ok) return;
    v.resize(n);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (n > 0) std::memcpy(v.data(), bytes_.data() + at_, n * sizeof(T));
    at_ += n * sizeof(T);
  }
  std::string GetString() {
    const std::size_t n = Count(1);
    if (!ok) return {};
    std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return s;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }
  std::size_t Offset() const { return at_; }

 private:
  bool Need(std::size_t n) {
    // at_ never passes the end, so the subtraction cannot wrap; at_ + n could.
    if (!ok || n > bytes_.size() - at_) ok = false;
    return ok;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeModelData(const ModelData& m) {
  Writer w;
  w.out.insert(w.out.end(), kMagic, kMagic + sizeof kMagic);
  w.Put(static_cast<std::uint64_t>(m.nodes.size()));
  for (const ModelNode& n : m.nodes) {
    w.PutString(n.name);
    w.Put(n.parent);
    w.Put(n.position);
    w.Put(n.rotation);
    w.Put(n.scale);
    w.PutArray(n.meshes);
  }
  w.Put(static_cast<std::uint64_t>(m.meshes.size()));
  for (const ModelMesh& mm : m.meshes) {
    const Mesh& x = mm.mesh;
    w.PutString(x.name);
    w.PutArray(x.vertices);
    w.PutArray(x.normals);
    w.PutArray(x.uv);
    w.PutArray(x.indices);
    w.PutArray(x.subMeshes);
    w.PutArray(x.boneWeights);
    w.PutArray(x.bindPoses);
    w.Put(static_cast<std::uint64_t>(mm.boneNames.size()));
    for (const std::string& b : mm.boneNames) w.PutString(b);
    w.Put(mm.material);
  }
  w.Put(static_cast<std::uint64_t>(m.materials.size()));
  for (const ModelMaterialData& d : m.materials) {
    w.PutString(d.name);
    w.Put(d.color);
    w.Put(d.texture);
  }
  w.Put(static_cast<std::uint64_t>(m.textures.size()));
  for (const ModelTexture& t : m.textures) {
    w.PutString(t.name);
    w.PutArray(t.encoded);
    w.PutArray(t.rgba);
    w.Put(t.width);
    w.Put(t.height);
  }
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // buffer would be copied.
  return std::move(w.out);
}

bool DecodeModelData(std::span<const std::uint8_t> bytes, ModelData& out, std::string& error) {
  out = {};
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    error = "the model reader's answer is not model data";
    return false;
  }
  Reader r(bytes.subspan(sizeof kMagic));
  // The smallest encoding of each record bounds its count.
  out.nodes.resize(r.Count(8 + 4 + 40 + 8));
  // The 60 bytes are the name's count (8), the parent (4), position, rotation and scale (40) and
  // the mesh list's count (8). With 600 bytes left, at most 10 nodes are allocated, whatever count
  // is claimed.
  for (ModelNode& n : out.nodes) {
    n.name = r.GetString();
    n.parent = r.Get<int>();
    n.position = r.Get<Vector3>();
    n.rotation = r.Get<Quaternion>();
    n.scale = r.Get<Vector3>();
    r.GetArray(n.meshes);
  }
  // Nine counts (the name, seven arrays and the bone name list) plus the 4-byte material index.
  out.meshes.resize(r.Count(8 * 9 + 4));
  for (ModelMesh& mm : out.meshes) {
    Mesh& x = mm.mesh;
    x.name = r.GetString();
    r.GetArray(x.vertices);
    r.GetArray(x.normals);
    r.GetArray(x.uv);
    r.GetArray(x.indices);
    r.GetArray(x.subMeshes);
    r.GetArray(x.boneWeights);
    r.GetArray(x.bindPoses);
    mm.boneNames.resize(r.Count(8));
    for (std::string& b : mm.boneNames) b = r.GetString();
    mm.material = r.Get<int>();
  }
  out.materials.resize(r.Count(8 + 16 + 4));
  for (ModelMaterialData& d : out.materials) {
    d.name = r.GetString();
    d.color = r.Get<Color>();
    d.texture = r.Get<int>();
  }
  out.textures.resize(r.Count(8 * 3 + 8));
  for (ModelTexture& t : out.textures) {
    t.name = r.GetString();
    r.GetArray(t.encoded);
    r.GetArray(t.rgba);
    t.width = r.Get<int>();
    t.height = r.Get<int>();
  }
  // Bytes left over count as damage too, as they show that the two sides disagree about the
  // layout.
  if (!r.ok || !r.AtEnd()) {
    out = {};
    // The reader's offset starts after the marker, so its length is added back to give a position
    // in the whole input.
    error = "the model reader's answer is damaged near byte " + std::to_string(r.Offset() + sizeof kMagic);
    return false;
  }
  return true;
}

}  // namespace orvane
