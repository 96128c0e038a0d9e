/*
 * Looks up material properties by name, each kind in its own map. Numbers are stored as double and
 * converted to the requested type on reading, while colours are read out of the vector map. A name
 * set as one kind is therefore not found by the getter of another kind.
 */
#include "engine/graphics/Material.h"

#include <cmath>
#include <limits>

namespace orvane {
namespace {

// The cast narrows a stored double to float for GetFloat; for the other callers the type stays the
// same.
template <class M, class T>
T Find(const M& map, std::string_view name, const T& fallback) {
  auto it = map.find(name);
  return it == map.end() ? fallback : static_cast<T>(it->second);
}

}  // namespace

int Material::GetInt(std::string_view name, int fallback) const {
  auto it = numbers_.find(name);
  if (it == numbers_.end()) return fallback;
  // Truncates towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN gives 0 and values beyond int
  // stop at its limits, because converting those directly would be undefined.
  const double v = std::trunc(it->second);
  if (!(v == v)) return 0;
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

float Material::GetFloat(std::string_view name, float fallback) const { return Find(numbers_, name, fallback); }

Vector4 Material::GetVector(std::string_view name, const Vector4& fallback) const {
  return Find(vectors_, name, fallback);
}

Color Material::GetColor(std::string_view name, const Color& fallback) const {
  auto it = vectors_.find(name);
  if (it == vectors_.end()) return fallback;
  return {it->second.x, it->second.y, it->second.z, it->second.w};
}

std::span<const Color> Material::GetColorArray(std::string_view name) const {
  auto it = colorArrays_.find(name);
  if (it == colorArrays_.end()) return {};
  // The span views the stored vector, so setting this array again can invalidate it.
  return it->second;
}

const ComputeBuffer* Material::GetBuffer(std::string_view name) const {
  return Find(buffers_, name, static_cast<const ComputeBuffer*>(nullptr));
}

const Texture* Material::GetTexture(std::string_view name) const {
  return Find(textures_, name, static_cast<const Texture*>(nullptr));
}

bool Material::HasProperty(std::string_view name) const {
  return numbers_.contains(name) || vectors_.contains(name) || colorArrays_.contains(name) ||
         buffers_.contains(name) || textures_.contains(name);
}

}  // namespace orvane
