#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/ProgramRegistry.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"

namespace orvane {

class ThreadPool;

// The CPU graphics device: runs image programs (blits) and compute programs from its registry on
// a thread pool. Failures come back as false or null; the caller decides what to log.
class GraphicsDevice {
 public:
  static constexpr int ComputeShaderLevel = 50;  // shader level from which compute is supported

  GraphicsDevice();  // on the shared thread pool
  explicit GraphicsDevice(ThreadPool& pool);

  // The process-wide device the application registers its programs with.
  static GraphicsDevice& Current();

  ProgramRegistry& Programs() { return programs_; }
  const ProgramRegistry& Programs() const { return programs_; }
  ThreadPool& Pool() const { return *pool_; }

  // Capability level; the CPU device runs compute programs, so it starts at 50.
  int ShaderLevel() const { return shaderLevel_; }
  void SetShaderLevel(int level) { shaderLevel_ = level; }
  bool SupportsComputeShaders() const { return shaderLevel_ >= ComputeShaderLevel; }

  // True when an image program of that name is registered (a material on it can be blitted).
  bool HasImageProgram(std::string_view name) const { return programs_.HasImageProgram(name); }

  // Copies the source into the target (created when released), converting the format and, when
  // the sizes differ, sampling the source with its filter mode. False without a source.
  bool Blit(const Texture* source, RenderTexture& target) const;
  // Runs the material's program from the source (may be null) into the target (created when
  // released). False when no image program has the material's name, or the program throws.
  // A source that is the target itself is read from a copy.
  bool Blit(const Texture* source, RenderTexture& target, const Material& material) const;

  // The compute program of that name with fresh parameters, or null when none is registered or
  // the device does not support compute.
  std::unique_ptr<ComputeShader> LoadComputeShader(std::string_view name) const;

 private:
  ProgramRegistry programs_;
  ThreadPool* pool_;
  int shaderLevel_ = ComputeShaderLevel;
};

// Copies all pixels of `source` into `destination` of the same size (allocated when it has none),
// converting the format. False when the sizes differ or the source has no pixels.
bool CopyTexture(const Texture& source, Texture& destination);
// Copies the width x height block at (srcX, srcY) of `source` to (dstX, dstY) of `destination`.
// False, and nothing copied, when either block is not wholly inside its texture.
bool CopyTexture(const Texture& source, int srcX, int srcY, int width, int height, Texture& destination, int dstX,
                 int dstY);

}  // namespace orvane
