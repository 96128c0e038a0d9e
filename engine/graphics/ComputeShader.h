#pragma once
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/ComputeProgram.h"

namespace orvane {

class ThreadPool;

// A loaded compute program with its parameter values: ints, floats and vectors for all kernels,
// buffers and textures bound per kernel (not owned: they must outlive the dispatches that use
// them). Dispatch runs the kernel's thread groups on the thread pool and returns when all are done.
class ComputeShader {
 public:
  static constexpr int MaxGroups = 65535;  // per axis

  ComputeShader(std::shared_ptr<const ComputeProgram> program, ThreadPool& pool);

  const std::string& Name() const { return program_->Name(); }
  int FindKernel(std::string_view name) const { return program_->FindKernel(name); }  // -1 when missing
  bool HasKernel(int kernel) const { return kernel >= 0 && kernel < program_->KernelCount(); }
  // The kernel's thread-group size; zero for an invalid index.
  Int3 GetKernelThreadGroupSizes(int kernel) const;

  void SetInt(std::string_view name, int value) { SetInts(name, {value}); }
  void SetInts(std::string_view name, std::initializer_list<int> values) { SetInts(name, std::span<const int>(values.begin(), values.size())); }
  void SetInts(std::string_view name, std::span<const int> values);
  void SetFloat(std::string_view name, float value) { SetFloats(name, {value}); }
  void SetFloats(std::string_view name, std::initializer_list<float> values) { SetFloats(name, std::span<const float>(values.begin(), values.size())); }
  void SetFloats(std::string_view name, std::span<const float> values);
  void SetVector(std::string_view name, const Vector4& v) { SetFloats(name, {v.x, v.y, v.z, v.w}); }
  void SetVectorArray(std::string_view name, std::span<const Vector4> values);
  // False for an invalid kernel index.
  bool SetBuffer(int kernel, std::string_view name, ComputeBuffer* buffer);
  bool SetTexture(int kernel, std::string_view name, Texture* texture);

  // Runs groupsX x groupsY x groupsZ thread groups. False (and nothing run) for an invalid kernel,
  // a negative or too large group count, a required buffer or texture that is not bound or has
  // no storage, or a kernel that throws; LastError() then says why. A zero count runs nothing.
  bool Dispatch(int kernel, int groupsX, int groupsY, int groupsZ);
  // Runs enough groups to cover threadsX x threadsY x threadsZ threads (rounding up) and only
  // those threads, so a size that is not a multiple of the group size is covered exactly.
  bool DispatchThreads(int kernel, int threadsX, int threadsY, int threadsZ);

  const std::string& LastError() const { return lastError_; }

 private:
  bool Run(int kernel, Int3 groups, Int3 threads);
  void RunRows(const TileFunction& tile, Int3 threads);
  bool Fail(std::string message);

  std::shared_ptr<const ComputeProgram> program_;
  ThreadPool* pool_;
  ComputeArgs::Parameters parameters_;
  std::vector<ComputeArgs::Bindings> bindings_;  // one per kernel
  std::string lastError_;
};

}  // namespace orvane
