/*
 * Binds the sensor kernels to named programs that the engine can run on the CPU. An image program
 * reads its size, buffers and limits from the material, then fills the target in bands of rows
 * spread over the thread pool. The 8-bit images share one path, which writes straight into a
 * matching target or goes through a temporary image; the depth texture has its own path in floats.
 * The point-cloud programs work in two stages: one function reads the arguments, and the function
 * it returns bakes a tile of vertices. Registration for a device runs under a lock, so concurrent
 * callers find the programs in place once their call returns.
 */
#include "kinect/shaders/KinectPrograms.h"

#include <algorithm>
#include <cstring>
#include <memory>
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
#include "kinect/shaders/FloorDetectionKernels.h"
#include "kinect/shaders/ForegroundPrograms.h"
#include "kinect/shaders/SensorImageKernels.h"

namespace orvane::KinectShaders {
namespace {

constexpr int kRowsPerTask = 16;
// A run takes 256 x 4 floats x 4 bytes = 4096 bytes of stack in the tile function.
constexpr int kVertexRun = 256;  // pixels

template <class T>
std::span<const T> BufferData(const ComputeBuffer* buffer) {
  // A missing buffer becomes an empty span. The unpacking kernels read past its end as depth 0 or
  // body 255, so such pixels come out as having no reading or no body.
  if (buffer == nullptr) return {};
  return buffer->Data<T>();
}

// Calls rows(y0, y1) for bands that do not overlap, possibly at the same time, so the callback may
// write only to its own rows. Callers use the results right after this returns and so rely on
// ParallelFor waiting for its tasks.
template <class Rows>
void ParallelRows(int height, const Rows& rows) {
  // Rounds up so that a short last band is kept: 424 rows give 439 / 16 = 27 tasks, the last
  // covering rows 416 to 423.
  const int tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
  ParallelFor(0, tasks, [&](int t) { rows(t * kRowsPerTask, std::min(height, (t + 1) * kRowsPerTask)); });
}

ImageSize SizeOf(const Material& m) {
  ImageSize size{m.GetInt("_TexResX"), m.GetInt("_TexResY")};
  // One bad side discards both, and callers then see zero pixels and clear the target. Past this
  // check both sides are positive and bounded.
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
      // The product is taken in size_t before the division, which rounds down. As y < th, the
      // result stays below texResY: with 424 source rows and 212 target rows, y = 211 reads row
      // 422.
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
  // Create comes first because the paths below fill the target or take a pointer to its pixels.
  target.Create();
  if (size.Pixels() == 0) {
    target.Fill(Color::clear);
    return;
  }
  // The kernels place pixel (x, y) at byte (y x texResX + x) x 4, so writing in place needs the
  // same row length as well as the same format.
  if (target.Format() == TextureFormat::RGBA32 && target.Width() == size.texResX &&
      target.Height() == size.texResY) {
    uint8_t* dst = target.RawData().data();
    ParallelRows(size.texResY, [&](int y0, int y1) { rows(dst, y0, y1); });
    return;
  }
  // One image shared by the bands, since the kernels index from the start of the whole image. It
  // must be complete before sampling, because a target row may read a source row made by another
  // band.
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
                                  // Built once before the bands start, which then only read it.
                                  // Brightness falls with the share of nearer points: a histogram
                                  // value of 250 out of 1000 gives 0.75.
                                  const DepthHistPalette palette(minDepth, maxDepth, total, hist);
                                  RunRgbaImage(size, target, [&](uint8_t* rgba, int y0, int y1) {
                                    palette.Rows(size, depth, rgba, y0, y1);
                                  });
                                });

  registry.RegisterImageProgram(std::string(kInfraredImageShader),
                                [](const Material& m, const Texture*, RenderTexture& target) {
                                  const ImageSize size = SizeOf(m);
                                  const auto ir = BufferData<uint32_t>(m.GetBuffer("_InfraredMap"));
                                  // A maximum at or below the minimum makes the kernel a step:
                                  // values above the minimum turn white, the others black.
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
        // The bands share this palette. The colour table of a body is made under a lock when a
        // band first meets it, so absent bodies cost nothing; a body beyond the colour array is
        // drawn clear.
        const UserHistPalette palette(minDepth, maxDepth, total, hist, colors);
        RunRgbaImage(size, target, [&](uint8_t* rgba, int y0, int y1) {
          palette.Rows(size, bodies, depth, rgba, y0, y1);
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
        // Row by row into the target: a float target of the image's width takes the row as it
        // is made, any other through one row of floats (the nearest source pixel per target pixel).
        const int tw = target.Width();
        const int th = target.Height();
        const TextureFormat format = target.Format();
        // Only the width has to match, because the source row is chosen anew for each target row;
        // the heights may differ.
        const bool direct = format == TextureFormat::RGBAFloat && tw == size.texResX;
        const std::size_t stride = static_cast<std::size_t>(tw) * BytesPerPixel(format);
        uint8_t* pixels = target.RawData().data();
        ParallelRows(th, [&](int y0, int y1) {
          // Each band has its own row, so tasks never share scratch memory. It stays empty when
          // the kernel writes straight into the target.
          std::vector<float> row(direct ? 0 : static_cast<std::size_t>(size.texResX) * 4);
          for (int y = y0; y < y1; ++y) {
            const int sy = static_cast<int>(static_cast<std::size_t>(y) * size.texResY / th);
            uint8_t* dst = pixels + static_cast<std::size_t>(y) * stride;
            if (direct) {
              DepthTexRowFloats(size, minDepth, maxDepth, depth, sy, reinterpret_cast<float*>(dst));
              continue;
            }
            DepthTexRowFloats(size, minDepth, maxDepth, depth, sy, row.data());
            // With equal widths the whole row converts at once: row.size() is four values per
            // pixel, stored as 8 bytes per pixel.
            if (format == TextureFormat::RGBAHalf && tw == size.texResX) {
              FloatsToHalves(row.data(), dst, row.size());
              continue;
            }
            for (int x = 0; x < tw; ++x) {
              // The division comes before the factor 4, so the index lands on the first float of a
              // pixel. With 3 source and 2 target pixels, x = 1 gives 3 / 2 = 1, then 4;
              // multiplying first would give 6, the middle of a pixel.
              const float* p = &row[static_cast<std::size_t>(x) * size.texResX / tw * 4];
              target.SetPixel(x, y, Color(p[0], p[1], p[2], p[3]));
            }
          }
        });
      });
}

// Writes vertices (four floats each) into pixels x0.. of row y of the texture, in its format.
void StoreVertices(Texture& tex, int y, int x0, const float* xyzw, int count) {
  const std::span<uint8_t> row = tex.RowData(y);
  const std::size_t values = static_cast<std::size_t>(count) * 4;
  if (tex.Format() == TextureFormat::RGBAHalf) {
    FloatsToHalves(xyzw, row.data() + static_cast<std::size_t>(x0) * 8, values);
  } else if (tex.Format() == TextureFormat::RGBAFloat) {
    std::memcpy(row.data() + static_cast<std::size_t>(x0) * 16, xyzw, values * 4);
  } else {
    for (int k = 0; k < count; ++k) {
      const float* v = xyzw + k * 4;
      tex.SetPixel(x0 + k, y, Color(v[0], v[1], v[2], v[3]));
    }
  }
}

// Builds either variant. The one with bodies also declares the body index buffer and filters the
// points by it.
ComputeProgram MakePointCloudProgram(std::string_view name, bool withBodies) {
  ComputeProgram program{std::string(name)};
  KernelInfo info;
  info.name = std::string(kBakeVertexTexKernel);
  info.threadGroupSize = {8, 8, 1};
  info.buffers = {"SpaceTable", "DepthMap"};
  if (withBodies) info.buffers.push_back("BodyIndexMap");
  info.textures = {"PointCloudVertexTex"};
  program.AddTileKernel(std::move(info), [withBodies](const ComputeArgs& args) -> TileFunction {
    const auto res = args.GetInts("PointCloudRes");
    // A missing resolution counts as 0, which leaves the tiles nothing to write, while a missing
    // scale leaves the rays unscaled.
    const int width = res.size() > 0 ? res[0] : 0;
    const int height = res.size() > 1 ? res[1] : 0;
    const auto scale = args.GetFloats("SpaceScale");
    const float scaleX = scale.size() > 0 ? scale[0] : 1.0f;
    const float scaleY = scale.size() > 1 ? scale[1] : 1.0f;
    const auto table = BufferData<float>(args.GetBuffer("SpaceTable"));
    const auto depth = BufferData<uint32_t>(args.GetBuffer("DepthMap"));
    const auto bodies = withBodies ? BufferData<uint32_t>(args.GetBuffer("BodyIndexMap")) : std::span<const uint32_t>{};
    Texture* tex = args.GetTexture("PointCloudVertexTex");
    BodyFilter filter;
    if (withBodies) {
      filter.enabled = true;
      filter.all = args.GetInt("BodyIndexAll") != 0;
      // An unset index reads as -1, which the filter skips; 0 would select the first body. Index
      // 255, no body, is rejected even when BodyIndexAll is set.
      for (int k = 0; k < 5; ++k) filter.indices[k] = args.GetInt("BodyIndex" + std::to_string(k), -1);
    }
    // The acceptance of the 256 body indices is worked out once here and shared by the tiles. The
    // returned function holds the pointer, so the rows live as long as it does.
    auto rows = std::make_shared<const PointCloudVertexRows>(width, height, scaleX, scaleY, args.GetInt("MinDepth"),
                                                             args.GetInt("MaxDepth"), table, depth, bodies, filter);
    return [rows, tex](const ThreadTile& t) {
      // The vertices form a single layer, so tiles at a deeper z have nothing to add.
      if (tex == nullptr || t.z != 0) return;
      // Pixels inside both the image and the texture.
      const int x0 = std::max(t.x0, 0);
      // Tiles may reach past the edge: in an image 500 pixels wide, a tile over 496 to 504 stops
      // at 500. Texture pixels outside the image keep their old contents.
      const int x1 = std::min({t.x1, rows->Width(), tex->Width()});
      const int y1 = std::min({t.y1, rows->Height(), tex->Height()});
      // Runs short enough that the vertices stay in the first-level cache until stored.
      float xyzw[kVertexRun * 4];
      for (int y = std::max(t.y0, 0); y < y1; ++y) {
        for (int x = x0; x < x1; x += kVertexRun) {
          // A span of 600 pixels is handled as 256, 256 and 88.
          const int n = std::min(kVertexRun, x1 - x);
          // Row writes from the start of xyzw whatever x is. Dropped points come out as four zeros
          // and are stored too, which overwrites vertices left from an earlier frame.
          rows->Row(y, x, x + n, xyzw);
          StoreVertices(*tex, y, x, xyzw, n);
        }
      }
    };
  });
  return program;
}

}  // namespace

void RegisterPrograms(ProgramRegistry& registry) {
  RegisterImagePrograms(registry);
  registry.RegisterComputeProgram(MakePointCloudProgram(kPointCloudVertexShader, false));
  registry.RegisterComputeProgram(MakePointCloudProgram(kPointCloudBodyVertexShader, true));
  FloorShaders::RegisterPrograms(registry);
  RegisterForegroundPrograms(registry);
}

void EnsureProgramsRegistered(GraphicsDevice& device) {
  static std::mutex mutex;
  static std::vector<const GraphicsDevice*> registered;
  // Held during registration as well, so a second thread cannot return before the programs exist.
  std::lock_guard lock(mutex);
  if (std::find(registered.begin(), registered.end(), &device) != registered.end()) return;
  RegisterPrograms(device.Programs());
  // Recorded only after registration succeeds; if that throws, the next call tries again.
  registered.push_back(&device);
}

}  // namespace orvane::KinectShaders
