/*
 * Reduces bone influences to the four a vertex can store, grows boxes around points and checks
 * that a mesh's arrays fit together. Check changes nothing and remembers nothing, so its answer
 * holds only until the arrays are next edited. It stops at the first problem found.
 */
#include "engine/mesh/Mesh.h"

#include <algorithm>
#include <cmath>

namespace orvane {

BoneWeight BoneWeight::FromInfluences(std::span<const std::pair<int, float>> influences) {
  std::array<std::pair<int, float>, 4> best{};
  int count = 0;
  for (const auto& [bone, w] : influences) {
    // The negated comparison also rejects NaN, and the 0xffff limit keeps the cast to 16 bits
    // below lossless.
    if (!(w > 0) || !std::isfinite(w) || bone < 0 || bone > 0xffff) continue;
    // Insert keeping the four largest, largest first.
    int pos = count < 4 ? count : 4;
    while (pos > 0 && best[pos - 1].second < w) --pos;
    if (pos >= 4) continue;
    // With 0.4, 0.3, 0.2, 0.1 held, a new 0.25 gets pos 2: 0.2 moves down and 0.1 drops out. Equal
    // weights keep their input order.
    for (int k = std::min(count, 3); k > pos; --k) best[k] = best[k - 1];
    best[pos] = {bone, w};
    count = std::min(count + 1, 4);
  }
  BoneWeight out;
  float sum = 0;
  for (int k = 0; k < count; ++k) sum += best[k].second;
  for (int k = 0; k < count; ++k) {
    out.bone[k] = static_cast<std::uint16_t>(best[k].first);
    out.weight[k] = best[k].second / sum;
  }
  return out;
}

void Bounds::Encapsulate(const Vector3& p) {
  min = Vector3::Min(min, p);
  max = Vector3::Max(max, p);
}

Bounds Bounds::Of(std::span<const Vector3> points) {
  if (points.empty()) return {};
  // Starting from a real point keeps the origin out of the box.
  Bounds b{points[0], points[0]};
  for (const Vector3& p : points) b.Encapsulate(p);
  return b;
}

bool Mesh::Check(std::string* error) const {
  auto fail = [&](std::string what) {
    if (error) *error = "mesh " + name + ": " + what;
    return false;
  };
  const std::size_t n = vertices.size();
  if (!normals.empty() && normals.size() != n) return fail("normal count differs from vertex count");
  if (!uv.empty() && uv.size() != n) return fail("uv count differs from vertex count");
  if (!boneWeights.empty() && boneWeights.size() != n) return fail("bone weight count differs from vertex count");
  if (indices.size() % 3 != 0) return fail("index count is not a multiple of 3");
  for (std::uint32_t i : indices) {
    if (i >= n) return fail("index " + std::to_string(i) + " beyond " + std::to_string(n) + " vertices");
  }
  for (const SubMesh& s : subMeshes) {
    // Start is tested first so the subtraction cannot wrap; adding start and count could overflow
    // 32 bits.
    if (s.indexCount % 3 != 0 || s.indexStart > indices.size() || s.indexCount > indices.size() - s.indexStart) {
      return fail("submesh outside the indices");
    }
  }
  for (const BoneWeight& w : boneWeights) {
    for (int k = 0; k < 4; ++k) {
      if (w.weight[k] != 0 && w.bone[k] >= bindPoses.size()) return fail("bone weight names a bone without bind pose");
    }
  }
  return true;
}

}  // namespace orvane
