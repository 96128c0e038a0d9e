/*
 * Turns blit requests into row work on the thread pool and hands out compute shaders. The plain
 * blit copies directly when the sizes match and resamples otherwise. The material blit looks its
 * program up by name, creates the target and then runs either the whole-image function or a
 * prepared row function.
 */
#include "engine/graphics/GraphicsDevice.h"

#include <exception>

#include "engine/graphics/ThreadPool.h"

namespace orvane {
namespace {

// Rows per parallel chunk: enough work per chunk to outweigh scheduling.
int RowGrain(int width) { return width >= 256 ? 1 : 256 / (width > 0 ? width : 1); }

}  // namespace

GraphicsDevice::GraphicsDevice() : GraphicsDevice(ThreadPool::Shared()) {}

GraphicsDevice::GraphicsDevice(ThreadPool& pool) : pool_(&pool) {}

GraphicsDevice& GraphicsDevice::Current() {
  static GraphicsDevice device;
  return device;
}

bool GraphicsDevice::Blit(const Texture* source, RenderTexture& target) const {
  if (!source || !source->HasPixels()) return false;
  // The pixel check above has passed, so a blit onto itself has nothing left to do.
  if (source == &target) return true;
  if (!target.Create()) return false;
  if (source->Width() == target.Width() && source->Height() == target.Height()) return target.CopyFrom(*source);

  const float invW = 1.0f / static_cast<float>(target.Width());
  const float invH = 1.0f / static_cast<float>(target.Height());
  // Each task writes only its own row, so the tasks need no lock. Sampling at pixel centres keeps
  // the image unshifted: in a target 4 wide, x = 0 reads u = 0.125.
  pool_->ParallelFor(
      0, target.Height(),
      [&](int y) {
        const float v = (y + 0.5f) * invH;
        for (int x = 0; x < target.Width(); ++x) target.SetPixel(x, y, source->Sample((x + 0.5f) * invW, v));
      },
      RowGrain(target.Width()));
  return true;
}

bool GraphicsDevice::Blit(const Texture* source, RenderTexture& target, const Material& material) const {
  const ProgramRegistry::ImageEntry* program = programs_.FindImageProgram(material.ProgramName());
  if (!program) return false;
  if (!target.Create()) return false;

  // Declared outside the branch because the program reads it through source until the blit ends.
  Texture2D copy;
  if (source == &target) {
    if (!copy.Reinitialize(target.Width(), target.Height(), target.Format()) || !copy.CopyFrom(target)) return false;
    // CopyFrom transfers pixels only; the sampling modes are set here so the program samples the
    // copy as it would the target.
    copy.filterMode = target.filterMode;
    copy.wrapMode = target.wrapMode;
    source = &copy;
  }
  try {
    if (program->whole) {
      program->whole(material, source, target);
    } else {
      const RowFunction row = program->pixel(material, source, target);
      pool_->ParallelFor(0, target.Height(), [&](int y) { row(y, target); }, RowGrain(target.Width()));
    }
  } catch (...) {
    // Rows finished before the throw stay written, so a false result does not mean an unchanged
    // target.
    return false;
  }
  return true;
}

std::unique_ptr<ComputeShader> GraphicsDevice::LoadComputeShader(std::string_view name) const {
  if (!SupportsComputeShaders()) return nullptr;
  auto program = programs_.FindComputeProgram(name);
  if (!program) return nullptr;
  return std::make_unique<ComputeShader>(std::move(program), *pool_);
}

bool CopyTexture(const Texture& source, Texture& destination) { return destination.CopyFrom(source); }

bool CopyTexture(const Texture& source, int srcX, int srcY, int width, int height, Texture& destination, int dstX,
                 int dstY) {
  return destination.CopyFrom(source, srcX, srcY, width, height, dstX, dstY);
}

}  // namespace orvane
