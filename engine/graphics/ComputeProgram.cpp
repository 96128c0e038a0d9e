/*
 * Looks up dispatch arguments by name and keeps the list of kernels a program offers. A kernel
 * holds a prepare step that turns the arguments into a function run per thread group. A tile
 * kernel keeps its tile form and also gets a group function wrapped around it, so it can run
 * either way. Both kinds are added through one check, and the index returned is the position in
 * the list.
 */
#include "engine/graphics/ComputeProgram.h"

#include <algorithm>
#include <stdexcept>

namespace orvane {
namespace {

// Gives a pointer to the stored value, or null when the name is missing, so callers can tell a
// missing entry from an empty one.
template <class M>
auto FindIn(const M& map, std::string_view name) -> decltype(&map.begin()->second) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

int ComputeArgs::GetInt(std::string_view name, int fallback) const {
  auto* v = FindIn(parameters_.ints, name);
  return v && !v->empty() ? v->front() : fallback;
}

std::span<const int> ComputeArgs::GetInts(std::string_view name) const {
  auto* v = FindIn(parameters_.ints, name);
  return v ? std::span<const int>(*v) : std::span<const int>();
}

float ComputeArgs::GetFloat(std::string_view name, float fallback) const {
  auto* v = FindIn(parameters_.floats, name);
  return v && !v->empty() ? v->front() : fallback;
}

std::span<const float> ComputeArgs::GetFloats(std::string_view name) const {
  auto* v = FindIn(parameters_.floats, name);
  return v ? std::span<const float>(*v) : std::span<const float>();
}

Vector4 ComputeArgs::GetVector(std::string_view name, const Vector4& fallback) const {
  auto* v = FindIn(parameters_.floats, name);
  // The fallback serves only a missing name: a parameter stored as 3, 4 gives (3, 4, 0, 0), and
  // one stored empty gives zeros.
  if (!v) return fallback;
  Vector4 r;
  for (std::size_t i = 0; i < v->size() && i < 4; ++i) r[static_cast<int>(i)] = (*v)[i];
  return r;
}

std::span<const Vector4> ComputeArgs::GetVectorArray(std::string_view name) const {
  auto* v = FindIn(parameters_.vectorArrays, name);
  return v ? std::span<const Vector4>(*v) : std::span<const Vector4>();
}

ComputeBuffer* ComputeArgs::GetBuffer(std::string_view name) const {
  auto* v = FindIn(bindings_.buffers, name);
  return v ? *v : nullptr;
}

Texture* ComputeArgs::GetTexture(std::string_view name) const {
  auto* v = FindIn(bindings_.textures, name);
  return v ? *v : nullptr;
}

int ComputeProgram::AddGroupKernel(KernelInfo info, KernelPrepare prepare) {
  return Add({std::move(info), std::move(prepare), nullptr});
}

int ComputeProgram::AddTileKernel(KernelInfo info, TilePrepare prepare) {
  if (!prepare) return Add({std::move(info), nullptr, nullptr});  // refused below
  const Int3 size = info.threadGroupSize;
  // The lambda takes its own copy of prepare, because the original is moved into the kernel as its
  // tile form at the end.
  KernelPrepare groups = [prepare, size](const ComputeArgs& args) -> GroupFunction {
    TileFunction tile = prepare(args);
    const Int3 limit = args.ThreadCount();
    return [tile = std::move(tile), size, limit](Int3 g) {
      // Groups at the edge are cut at the thread limit: with size 8 and 20 threads along x, group
      // 2 covers 16 up to 20, not 24. A tile is one layer deep, so the loop calls the tile
      // function once per z.
      ThreadTile t{g.x * size.x, std::min(g.x * size.x + size.x, limit.x), g.y * size.y,
                   std::min(g.y * size.y + size.y, limit.y), 0};
      for (t.z = g.z * size.z; t.z < std::min(g.z * size.z + size.z, limit.z); ++t.z) tile(t);
    };
  };
  return Add({std::move(info), std::move(groups), std::move(prepare)});
}

int ComputeProgram::Add(Kernel kernel) {
  const KernelInfo& info = kernel.info;
  const Int3 s = info.threadGroupSize;
  if (info.name.empty()) throw std::invalid_argument("kernel without a name");
  // The upper limit is on the product, not on each axis: 32 x 32 x 1 passes, 32 x 32 x 2 is
  // refused.
  if (s.x < 1 || s.y < 1 || s.z < 1 || static_cast<long long>(s.x) * s.y * s.z > 1024)
    throw std::invalid_argument("kernel " + info.name + ": thread group size outside 1..1024 threads");
  if (!kernel.prepare) throw std::invalid_argument("kernel " + info.name + " without a function");
  const int existing = FindKernel(info.name);
  if (existing >= 0) {
    // Replacing in place keeps the index, so callers that looked the kernel up earlier reach the
    // new one. info refers into kernel and must not be read after this move.
    kernels_[existing] = std::move(kernel);
    return existing;
  }
  kernels_.push_back(std::move(kernel));
  return static_cast<int>(kernels_.size()) - 1;
}

int ComputeProgram::FindKernel(std::string_view name) const {
  for (std::size_t i = 0; i < kernels_.size(); ++i)
    if (kernels_[i].info.name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace orvane
