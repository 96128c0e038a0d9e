#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/Vector4.h"

namespace orvane {

class ComputeBuffer;
class Texture;

// Three integer components: thread ids, group counts, group sizes.
struct Int3 {
  int x = 0, y = 0, z = 0;
  friend constexpr bool operator==(const Int3&, const Int3&) = default;
};

// What one dispatch of a kernel sees: the program's parameters and the kernel's bound buffers and
// textures. Missing numbers read as the fallback (zero), missing arrays as empty, missing buffers
// and textures as null (a kernel lists the ones it needs so that dispatch checks them first).
class ComputeArgs {
 public:
  template <class T>
  using Map = std::map<std::string, T, std::less<>>;

  struct Parameters {
    Map<std::vector<int>> ints;
    Map<std::vector<float>> floats;
    Map<std::vector<Vector4>> vectorArrays;
  };
  struct Bindings {
    Map<ComputeBuffer*> buffers;
    Map<Texture*> textures;
  };

  ComputeArgs(const Parameters& parameters, const Bindings& bindings, Int3 groupCount, Int3 threadCount)
      : parameters_(parameters), bindings_(bindings), groupCount_(groupCount), threadCount_(threadCount) {}

  int GetInt(std::string_view name, int fallback = 0) const;
  std::span<const int> GetInts(std::string_view name) const;
  float GetFloat(std::string_view name, float fallback = 0.0f) const;
  std::span<const float> GetFloats(std::string_view name) const;
  // The first four floats of the parameter, missing ones zero.
  Vector4 GetVector(std::string_view name, const Vector4& fallback = Vector4::zero) const;
  std::span<const Vector4> GetVectorArray(std::string_view name) const;
  ComputeBuffer* GetBuffer(std::string_view name) const;
  Texture* GetTexture(std::string_view name) const;

  Int3 GroupCount() const { return groupCount_; }
  // Threads that run along each axis; a thread id is always below it.
  Int3 ThreadCount() const { return threadCount_; }

 private:
  const Parameters& parameters_;
  const Bindings& bindings_;
  Int3 groupCount_;
  Int3 threadCount_;
};

// A kernel's name, thread-group size and the buffers and textures it needs bound.
struct KernelInfo {
  std::string name;
  Int3 threadGroupSize{8, 8, 1};
  std::vector<std::string> buffers;
  std::vector<std::string> textures;
};

// Runs one thread group (its index along each axis); called from several threads at once.
using GroupFunction = std::function<void(Int3 group)>;
// Called once per dispatch on the dispatching thread; returns the group function.
using KernelPrepare = std::function<GroupFunction(const ComputeArgs&)>;

// A block of thread ids: x in [x0, x1), y in [y0, y1) of layer z.
struct ThreadTile {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0, z = 0;
};
// Runs every thread of a tile; called for different tiles from several threads at once.
using TileFunction = std::function<void(const ThreadTile& tile)>;
using TilePrepare = std::function<TileFunction(const ComputeArgs&)>;

// A compute program: named kernels run on the CPU in thread groups. Register it with the
// program registry; kernels are found by name and addressed by index.
class ComputeProgram {
 public:
  explicit ComputeProgram(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // Adds a kernel written per thread: factory(args) runs once per dispatch (read parameters and
  // buffers there) and returns a callable thread(Int3 id) run for every dispatch thread id, from
  // several threads at once. Returns the kernel's index; a kernel of the same name is replaced.
  // Throws std::invalid_argument for an empty name or a group size outside 1..1024 threads.
  template <class Factory>
  int AddKernel(KernelInfo info, Factory factory) {
    const Int3 size = info.threadGroupSize;
    return AddGroupKernel(std::move(info), [factory = std::move(factory), size](const ComputeArgs& args) {
      auto thread = factory(args);
      const Int3 limit = args.ThreadCount();
      return GroupFunction([thread = std::move(thread), size, limit](Int3 g) {
        const int x0 = g.x * size.x, y0 = g.y * size.y, z0 = g.z * size.z;
        const int x1 = std::min(x0 + size.x, limit.x);
        const int y1 = std::min(y0 + size.y, limit.y);
        const int z1 = std::min(z0 + size.z, limit.z);
        for (int z = z0; z < z1; ++z)
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) thread(Int3{x, y, z});
      });
    });
  }
  // Adds a kernel written per thread group.
  int AddGroupKernel(KernelInfo info, KernelPrepare prepare);
  // Adds a kernel written per tile of threads: prepare(args) runs once per dispatch and returns a
  // callable tile(const ThreadTile&) that runs every thread of the tile, so that its inner loop
  // runs along a row and can be vectorised. Dispatch hands it bands of whole rows (all dispatched
  // threads along x), split over the thread pool; the group size only sets how Dispatch counts.
  int AddTileKernel(KernelInfo info, TilePrepare prepare);

  int FindKernel(std::string_view name) const;  // -1 when missing
  int KernelCount() const { return static_cast<int>(kernels_.size()); }
  const KernelInfo& Info(int kernel) const { return kernels_.at(kernel).info; }
  // The group function of a kernel; for a tile kernel it runs the group's tile.
  const KernelPrepare& Prepare(int kernel) const { return kernels_.at(kernel).prepare; }
  // The tile function of a tile kernel, null for the others.
  const TilePrepare& PrepareTiles(int kernel) const { return kernels_.at(kernel).tiles; }

 private:
  struct Kernel {
    KernelInfo info;
    KernelPrepare prepare;
    TilePrepare tiles;
  };
  int Add(Kernel kernel);
  std::string name_;
  std::vector<Kernel> kernels_;
};

}  // namespace orvane
