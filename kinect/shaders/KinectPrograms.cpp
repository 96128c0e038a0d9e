#include "kinect/shaders/KinectPrograms.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeProgram.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Half.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/ProgramRegistry.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/shaders/SensorImageKernels.h"

namespace orvane::KinectShaders {
namespace {

constexpr int kRowsPerTask = 16;

template <class T>
std::span<const T> BufferData(const ComputeBuffer* buffer) {
  if (buffer == nullptr) return {};
  return buffer->Data<T>();
}

template <class Rows>
void ParallelRows(int height, const Rows& rows) {
  const int tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
  ParallelFor(0, tasks, [&](int t) { rows(t * kRowsPerTask, std::min(height, (t + 1) * kRowsPerTask)); });
}

ImageSize SizeOf(const Material& m) {
  ImageSize size{m.GetInt("_TexResX"), m.GetInt("_TexResY")};
  if (size.texResX <= 0 || size.texResY <= 0 || size.texResX > Texture::MaxSize || size.texResY > Texture::MaxSize) {
    return {};
  }
  return size;
}

// Fills every target pixel from the nearest pixel of a source image of `size`:
// put(x, y, index of the source pixel).
template <class Put>
void SampleNearest(ImageSize size, RenderTexture& target, const Put& put) {
  const int tw = target.Width();
  const int th = target.Height();
  ParallelRows(th, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::size_t sy = static_cast<std::size_t>(y) * size.texResY / th;
      for (int x = 0; x < tw; ++x) {
        const std::size_t sx = static_cast<std::size_t>(x) * size.texResX / tw;
        put(x, y, sy * size.texResX + sx);
      }
    }
  });
}

// Runs a kernel that writes RGBA bytes per source pixel and places the image in the target:
// directly when the target is an RGBA32 image of the same size, else through nearest sampling.
template <class Rows>
void RunRgbaImage(ImageSize size, RenderTexture& target, const Rows& rows) {
  target.Create();
  if (size.Pixels() == 0) {
    target.Fill(Color::clear);
    return;
  }
  if (target.Format() == TextureFormat::RGBA32 && target.Width() == size.texResX &&
      target.Height() == size.texResY) {
    uint8_t* dst = target.RawData().data();
    ParallelRows(size.texResY, [&](int y0, int y1) { rows(dst, y0, y1); });
    return;
  }
  std::vector<uint8_t> image(size.Pixels() * 4);
  ParallelRows(size.texResY, [&](int y0, int y1) { rows(image.data(), y0, y1); });
  SampleNearest(size, target, [&](int x, int y, std::size_t i) {
    const uint8_t* p = &image[i * 4];
    target.SetPixel32(x, y, Color32(p[0], p[1], p[2], p[3]));
  });
}

void RegisterImagePrograms(ProgramRegistry& registry) {
  registry.RegisterImageProgram(std::string(kDepthHistImageShader),
                                [](const Material& m, const Texture*, RenderTexture& target) {
                                  const ImageSize size = SizeOf(m);
                                  const auto depth = BufferData<uint32_t>(m.GetBuffer("_DepthMap"));
                                  const auto hist = BufferData<int32_t>(m.GetBuffer("_HistMap"));
                                  const int minDepth = m.GetInt("_MinDepth");
                                  const int maxDepth = m.GetInt("_MaxDepth");
                                  const int total = m.GetInt("_TotalPoints");
                                  RunRgbaImage(size, target, [&](uint8_t* rgba, int y0, int y1) {
                                    DepthHistImageRows(size, minDepth, maxDepth, total, depth, hist, rgba, y0, y1);
                                  });
                                });

  registry.RegisterImageProgram(std::string(kInfraredImageShader),
                                [](const Material& m, const Texture*, RenderTexture& target) {
                                  const ImageSize size = SizeOf(m);
                                  const auto ir = BufferData<uint32_t>(m.GetBuffer("_InfraredMap"));
                                  const float minValue = m.GetFloat("_MinValue");
                                  const float maxValue = m.GetFloat("_MaxValue");
                                  RunRgbaImage(size, target, [&](uint8_t* rgba, int y0, int y1) {
                                    InfraredImageRows(size, minValue, maxValue, ir, rgba, y0, y1);
                                  });
                                });

  registry.RegisterImageProgram(std::string(kUserBodyImageShader),
                                [](const Material& m, const Texture*, RenderTexture& target) {
                                  const ImageSize size = SizeOf(m);
                                  const auto bodies = BufferData<uint32_t>(m.GetBuffer("_BodyIndexMap"));
                                  RunRgbaImage(size, target, [&](uint8_t* rgba, int y0, int y1) {
                                    UserBodyImageRows(size, bodies, rgba, y0, y1);
                                  });
                                });

  registry.RegisterImageProgram(
      std::string(kUserHistImageShader), [](const Material& m, const Texture*, RenderTexture& target) {
        const ImageSize size = SizeOf(m);
        const auto bodies = BufferData<uint32_t>(m.GetBuffer("_BodyIndexMap"));
        const auto depth = BufferData<uint32_t>(m.GetBuffer("_DepthMap"));
        const auto hist = BufferData<int32_t>(m.GetBuffer("_HistMap"));
        const auto colors = m.GetColorArray("_BodyIndexColors");
        const int minDepth = m.GetInt("_MinDepth");
        const int maxDepth = m.GetInt("_MaxDepth");
        const int total = m.GetInt("_TotalPoints");
        RunRgbaImage(size, target, [&](uint8_t* rgba, int y0, int y1) {
          UserHistImageRows(size, minDepth, maxDepth, total, bodies, depth, hist, colors, rgba, y0, y1);
        });
      });

  registry.RegisterImageProgram(
      std::string(kDepthTexShader), [](const Material& m, const Texture*, RenderTexture& target) {
        const ImageSize size = SizeOf(m);
        target.Create();
        if (size.Pixels() == 0) {
          target.Fill(Color::clear);
          return;
        }
        const auto depth = BufferData<uint32_t>(m.GetBuffer("_DepthMap"));
        const int minDepth = m.GetInt("_MinDepth");
        const int maxDepth = m.GetInt("_MaxDepth");
        std::vector<Color> image(size.Pixels());
        ParallelRows(size.texResY,
                     [&](int y0, int y1) { DepthTexRows(size, minDepth, maxDepth, depth, image.data(), y0, y1); });
        SampleNearest(size, target, [&](int x, int y, std::size_t i) { target.SetPixel(x, y, image[i]); });
      });
}

// Writes the vertices of one block into the texture in its own format.
void StoreVertices(Texture& tex, const float* xyzw, int x0, int x1, int y0, int y1) {
  x1 = std::min(x1, tex.Width());
  y1 = std::min(y1, tex.Height());
  auto bytes = tex.RawData();
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float* v = xyzw + (static_cast<std::size_t>(y - y0) * 8 + (x - x0)) * 4;
      const std::size_t pixel = static_cast<std::size_t>(y) * tex.Width() + x;
      if (tex.Format() == TextureFormat::RGBAHalf) {
        uint16_t h[4] = {FloatToHalf(v[0]), FloatToHalf(v[1]), FloatToHalf(v[2]), FloatToHalf(v[3])};
        std::memcpy(bytes.data() + pixel * sizeof(h), h, sizeof(h));
      } else if (tex.Format() == TextureFormat::RGBAFloat) {
        std::memcpy(bytes.data() + pixel * 16, v, 16);
      } else {
        tex.SetPixel(x, y, Color(v[0], v[1], v[2], v[3]));
      }
    }
  }
}

ComputeProgram MakePointCloudProgram(std::string_view name, bool withBodies) {
  ComputeProgram program{std::string(name)};
  KernelInfo info;
  info.name = std::string(kBakeVertexTexKernel);
  info.threadGroupSize = {8, 8, 1};
  info.buffers = {"SpaceTable", "DepthMap"};
  if (withBodies) info.buffers.push_back("BodyIndexMap");
  info.textures = {"PointCloudVertexTex"};
  program.AddGroupKernel(std::move(info), [withBodies](const ComputeArgs& args) -> GroupFunction {
    const auto res = args.GetInts("PointCloudRes");
    const int width = res.size() > 0 ? res[0] : 0;
    const int height = res.size() > 1 ? res[1] : 0;
    const auto scale = args.GetFloats("SpaceScale");
    const float scaleX = scale.size() > 0 ? scale[0] : 1.0f;
    const float scaleY = scale.size() > 1 ? scale[1] : 1.0f;
    const int minDepth = args.GetInt("MinDepth");
    const int maxDepth = args.GetInt("MaxDepth");
    const auto table = BufferData<float>(args.GetBuffer("SpaceTable"));
    const auto depth = BufferData<uint32_t>(args.GetBuffer("DepthMap"));
    const auto bodies = withBodies ? BufferData<uint32_t>(args.GetBuffer("BodyIndexMap")) : std::span<const uint32_t>{};
    Texture* tex = args.GetTexture("PointCloudVertexTex");
    BodyFilter filter;
    if (withBodies) {
      filter.enabled = true;
      filter.all = args.GetInt("BodyIndexAll") != 0;
      for (int k = 0; k < 5; ++k) filter.indices[k] = args.GetInt("BodyIndex" + std::to_string(k), -1);
    }
    return [=](Int3 g) {
      if (tex == nullptr) return;
      const int x0 = g.x * 8;
      const int y0 = g.y * 8;
      float block[8 * 8 * 4] = {};
      PointCloudVertexBlock(width, height, scaleX, scaleY, minDepth, maxDepth, table, depth, bodies, filter, block,
                            x0, x0 + 8, y0, y0 + 8);
      StoreVertices(*tex, block, x0, std::min(x0 + 8, width), y0, std::min(y0 + 8, height));
    };
  });
  return program;
}

}  // namespace

void RegisterPrograms(ProgramRegistry& registry) {
  RegisterImagePrograms(registry);
  registry.RegisterComputeProgram(MakePointCloudProgram(kPointCloudVertexShader, false));
  registry.RegisterComputeProgram(MakePointCloudProgram(kPointCloudBodyVertexShader, true));
}

void EnsureProgramsRegistered(GraphicsDevice& device) {
  static std::mutex mutex;
  static std::vector<const GraphicsDevice*> registered;
  std::lock_guard lock(mutex);
  if (std::find(registered.begin(), registered.end(), &device) != registered.end()) return;
  RegisterPrograms(device.Programs());
  registered.push_back(&device);
}

}  // namespace orvane::KinectShaders
