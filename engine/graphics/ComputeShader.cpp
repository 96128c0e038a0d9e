/*
 * Holds the parameters and the per-kernel bindings for one compute program and runs its kernels on
 * a thread pool. Both dispatch calls turn their counts into groups and threads; Run then checks
 * the bindings, prepares the kernel once and spreads the work, as bands of rows for tile kernels
 * and as single groups for the others. Values that were set stay for later dispatches. A failed
 * dispatch returns false and leaves a message in lastError_.
 */
#include "engine/graphics/ComputeShader.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/ThreadPool.h"

namespace orvane {

// Makes one set of bindings per kernel, counted here, so kernels belong in the program before a
// shader is built from it.
ComputeShader::ComputeShader(std::shared_ptr<const ComputeProgram> program, ThreadPool& pool)
    : program_(std::move(program)), pool_(&pool), bindings_(program_->KernelCount()) {}

Int3 ComputeShader::GetKernelThreadGroupSizes(int kernel) const {
  return HasKernel(kernel) ? program_->Info(kernel).threadGroupSize : Int3{};
}

void ComputeShader::SetInts(std::string_view name, std::span<const int> values) {
  // The whole value is replaced, length included, so a shorter array leaves no old elements
  // behind.
  parameters_.ints[std::string(name)].assign(values.begin(), values.end());
}

void ComputeShader::SetFloats(std::string_view name, std::span<const float> values) {
  parameters_.floats[std::string(name)].assign(values.begin(), values.end());
}

void ComputeShader::SetVectorArray(std::string_view name, std::span<const Vector4> values) {
  parameters_.vectorArrays[std::string(name)].assign(values.begin(), values.end());
}

bool ComputeShader::SetBuffer(int kernel, std::string_view name, ComputeBuffer* buffer) {
  if (!HasKernel(kernel)) return false;
  // Only the pointer is kept: the buffer must outlive every dispatch that uses it. Binding null
  // makes a kernel that lists this buffer fail its check in Run.
  bindings_[kernel].buffers[std::string(name)] = buffer;
  return true;
}

bool ComputeShader::SetTexture(int kernel, std::string_view name, Texture* texture) {
  if (!HasKernel(kernel)) return false;
  bindings_[kernel].textures[std::string(name)] = texture;
  return true;
}

// Returns false so that callers can record the error and leave in one statement.
bool ComputeShader::Fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

bool ComputeShader::Dispatch(int kernel, int groupsX, int groupsY, int groupsZ) {
  if (!HasKernel(kernel)) return Fail("no kernel " + std::to_string(kernel) + " in " + Name());
  const Int3 size = program_->Info(kernel).threadGroupSize;
  const Int3 groups{groupsX, groupsY, groupsZ};
  if (groupsX < 0 || groupsY < 0 || groupsZ < 0 || groupsX > MaxGroups || groupsY > MaxGroups || groupsZ > MaxGroups)
    return Fail("thread group count out of range in " + Name());
  // At most 65535 x 1024 threads per axis, which fits an int.
  return Run(kernel, groups, {groupsX * size.x, groupsY * size.y, groupsZ * size.z});
}

bool ComputeShader::DispatchThreads(int kernel, int threadsX, int threadsY, int threadsZ) {
  if (!HasKernel(kernel)) return Fail("no kernel " + std::to_string(kernel) + " in " + Name());
  const Int3 size = program_->Info(kernel).threadGroupSize;
  if (threadsX < 0 || threadsY < 0 || threadsZ < 0) return Fail("negative thread count in " + Name());
  const auto groupsFor = [](int threads, int groupSize) {
    // Rounds up: 17 threads in groups of 8 give (17 + 7) / 8 = 3 groups. The sum is made in long
    // long because a thread count near the int limit would overflow.
    return static_cast<int>((static_cast<long long>(threads) + groupSize - 1) / groupSize);
  };
  const Int3 groups{groupsFor(threadsX, size.x), groupsFor(threadsY, size.y), groupsFor(threadsZ, size.z)};
  if (groups.x > MaxGroups || groups.y > MaxGroups || groups.z > MaxGroups)
    return Fail("thread group count out of range in " + Name());
  // Hands on the exact thread count rather than groups times size, which is what lets kernels cut
  // their last group short.
  return Run(kernel, groups, {threadsX, threadsY, threadsZ});
}

void ComputeShader::RunRows(const TileFunction& tile, Int3 threads) {
  if (threads.x == 0 || threads.y == 0 || threads.z == 0) return;
  // Bands of whole rows, each some thousands of threads, so that a call outweighs scheduling.
  constexpr int kRowsPerBand = 8;
  // Wide rows get fewer per band: 256 threads across give the full 8 rows, 1000 give 4, and 5000
  // would give 0, which is raised to 1.
  const int rows = std::max(1, std::min(kRowsPerBand, 4096 / threads.x));
  const int bandsPerLayer = (threads.y + rows - 1) / rows;
  const long long bands = static_cast<long long>(bandsPerLayer) * threads.z;
  if (bands > std::numeric_limits<int>::max()) throw std::length_error("too many rows");
  pool_->ParallelFor(0, static_cast<int>(bands), [&](int b) {
    // Bands are numbered layer by layer. With 20 rows in bands of 8 a layer has 3 bands, so band 5
    // is in layer 1 and covers rows 16 up to 20.
    const int z = b / bandsPerLayer;
    const int y0 = (b - z * bandsPerLayer) * rows;
    tile(ThreadTile{0, threads.x, y0, std::min(y0 + rows, threads.y), z});
  });
}

bool ComputeShader::Run(int kernel, Int3 groups, Int3 threads) {
  const KernelInfo& info = program_->Info(kernel);
  const ComputeArgs::Bindings& bound = bindings_[kernel];
  // Checked before the kernel is prepared, so that it can use the buffers it lists without testing
  // them for null.
  for (const std::string& name : info.buffers) {
    auto it = bound.buffers.find(name);
    if (it == bound.buffers.end() || !it->second || !it->second->IsValid())
      return Fail(Name() + "." + info.name + ": buffer " + name + " is not set");
  }
  for (const std::string& name : info.textures) {
    auto it = bound.textures.find(name);
    if (it == bound.textures.end() || !it->second || !it->second->HasPixels())
      return Fail(Name() + "." + info.name + ": texture " + name + " is not set");
  }
  lastError_.clear();
  const long long total = static_cast<long long>(groups.x) * groups.y * groups.z;
  // An empty dispatch succeeds without preparing the kernel, though its bindings must still pass
  // the checks above.
  if (total == 0) return true;
  // The pool counts in int, and group counts that are each in range can still multiply past it.
  if (total > std::numeric_limits<int>::max()) return Fail("too many thread groups in " + Name());

  try {
    // args refers to the parameters and bindings without copying them, so neither may be changed
    // until the kernel has finished.
    const ComputeArgs args(parameters_, bound, groups, threads);
    if (const TilePrepare& tiles = program_->PrepareTiles(kernel)) {
      RunRows(tiles(args), threads);
    } else {
      const GroupFunction run = program_->Prepare(kernel)(args);
      // Fits an int, since total does and groups.z is at least 1 here.
      const int perLayer = groups.x * groups.y;
      pool_->ParallelFor(0, static_cast<int>(total), [&](int i) {
        // Unpacks the flat index with x running fastest: for 4 x 3 groups per layer, index 17 is
        // layer 1 with rest 5, so x 1 and y 1.
        const int z = i / perLayer;
        const int rest = i - z * perLayer;
        run(Int3{rest % groups.x, rest / groups.x, z});
      });
    }
  } catch (const std::exception& e) {
    // Exceptions that arrive here, such as one from the prepare step or the length error in
    // RunRows, become an ordinary failed dispatch. Threads that ran before may already have
    // written to the buffers.
    return Fail(Name() + "." + info.name + ": " + e.what());
  } catch (...) {
    return Fail(Name() + "." + info.name + ": kernel failed");
  }
  return true;
}

}  // namespace orvane
