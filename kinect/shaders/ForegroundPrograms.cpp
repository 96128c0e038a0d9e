/*
 * Connects the foreground kernels to the engine's program registry, so they run by name with
 * textures and buffers as arguments. Compute programs build a user mask in _AlphaTex from body
 * indices or from vertices inside boxes; image programs filter a mask, derive its contour band and
 * compose the picture. Each wrapper presents its inputs as packed bytes, runs the kernel over row
 * ranges and converts the result if the target has another format or size. Scratch textures belong
 * to the calling function and must outlive the planes that point into them.
 */
#include "kinect/shaders/ForegroundPrograms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeProgram.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Half.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/ProgramRegistry.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/shaders/ForegroundKernels.h"

namespace orvane::KinectShaders {
namespace {

constexpr int kRowsPerTask = 32;

// Splits the height into row ranges, rounding up: 100 rows make 4 tasks, the last covering rows 96
// to 99, and a height of 0 makes none. The callback must write only its own rows.
template <class Rows>
void ParallelRows(int height, const Rows& rows) {
  const int tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
  ParallelFor(0, tasks, [&](int t) { rows(t * kRowsPerTask, std::min(height, (t + 1) * kRowsPerTask)); });
}

// The texture as an 8-bit plane: its own bytes for R8, else a copy converted to R8 in `scratch`.
MaskPlane PlaneOf(const Texture& tex, Texture2D& scratch) {
  // The plane only points at bytes owned by the texture or by scratch, so whichever one is used
  // must stay alive and unchanged while the plane is in use.
  if (tex.Format() == TextureFormat::R8) return {tex.RawData().data(), tex.Width(), tex.Height()};
  scratch = Texture2D(tex.Width(), tex.Height(), TextureFormat::R8);
  CopyTexture(tex, scratch);
  return {scratch.RawData().data(), scratch.Width(), scratch.Height()};
}

// Runs rows(src plane, destination bytes, y0, y1) into the target: straight into an R8 target of
// the source's size, else through an R8 image copied (or sampled) into the target.
template <class Rows>
void RunMaskFilter(const Texture* source, RenderTexture& target, const Rows& rows) {
  // Comes before the format and size tests and before the pixel bytes are taken, so that the
  // target has its storage by then.
  target.Create();
  // Without a usable source the target is cleared, so no result of an earlier run remains in it.
  if (!source || source->PixelCount() == 0 || !source->HasPixels()) {
    target.Fill(Color::clear);
    return;
  }
  Texture2D converted;
  const MaskPlane src = PlaneOf(*source, converted);
  // Kernels write packed rows of the source's width, so writing straight into the target is
  // possible only when format and both dimensions match.
  if (target.Format() == TextureFormat::R8 && target.Width() == src.width && target.Height() == src.height) {
    uint8_t* dst = target.RawData().data();
    ParallelRows(src.height, [&](int y0, int y1) { rows(src, dst, y0, y1); });
    return;
  }
  Texture2D out(src.width, src.height, TextureFormat::R8);
  uint8_t* dst = out.RawData().data();
  ParallelRows(src.height, [&](int y0, int y1) { rows(src, dst, y0, y1); });
  // A failed direct copy falls back to Blit, which draws the result into the target.
  if (!CopyTexture(out, target)) GraphicsDevice::Current().Blit(&out, target);
}

// Suits any kernel that needs just a source plane, an output and a row range. The function pointer
// is captured by value, so the registered program refers to no local state.
void RegisterFilter(ProgramRegistry& registry, std::string_view name, void (*fn)(MaskPlane, uint8_t*, int, int)) {
  registry.RegisterImageProgram(std::string(name), [fn](const Material&, const Texture* source, RenderTexture& target) {
    RunMaskFilter(source, target, fn);
  });
}

// Writes mask rows into the alpha texture: straight for R8, else as grey with that alpha.
template <class Rows>
void StoreMaskRows(Texture& alpha, int y0, int y1, const Rows& rows) {
  const int w = alpha.Width();
  // A tile may reach beyond the image when its height is not a multiple of the tile size, so the
  // rows are limited before any pointer is formed.
  y0 = std::max(y0, 0);
  y1 = std::min(y1, alpha.Height());
  if (y0 >= y1 || w <= 0) return;
  if (alpha.Format() == TextureFormat::R8) {
    // Rows are packed, so row y0 onwards is one run; the kernels index from the image's start.
    uint8_t* base = alpha.RowData(y0).data() - static_cast<std::size_t>(y0) * w;
    rows(base, y0, y1);
    return;
  }
  std::vector<uint8_t> rowsUpTo(static_cast<std::size_t>(w) * y1);  // rare formats: plainness over memory
  // The buffer begins at image row 0 although only y0 onwards is filled, because the callback
  // places row y at y * w.
  rows(rowsUpTo.data(), y0, y1);
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = rowsUpTo[static_cast<std::size_t>(y) * w + x];
      alpha.SetPixel32(x, y, Color32(v, v, v, v));
    }
}

// The outer function reads the arguments and returns the one that runs for each tile, so all tiles
// share one acceptance table and no argument is looked up per tile.
ComputeProgram MakeBodyIndexProgram() {
  ComputeProgram program{std::string(kForegroundBodyIndexShader)};
  KernelInfo info;
  info.name = std::string(kForegroundBodyIndexKernel);
  info.buffers = {"_BodyIndexMap"};
  info.textures = {"_AlphaTex"};
  program.AddTileKernel(std::move(info), [](const ComputeArgs& args) -> TileFunction {
    // The 256 entries start as false, so an index is accepted only if it is set below.
    auto accepts = std::make_shared<bool[]>(256);
    if (args.GetInt("_BodyIndexAll") != 0) {
      // Stops before 255, the value for no body, so even with all users wanted the background
      // stays out.
      for (int i = 0; i < 255; ++i) accepts[i] = true;
    } else {
      for (int k = 0; k < kMaxForegroundBodies; ++k) {
        // An unset slot reads as -1 and is ignored, and the range test also keeps 255 from being
        // chosen as a user. Repeated indices do no harm.
        const int bi = args.GetInt("_BodyIndex" + std::to_string(k), -1);
        if (bi >= 0 && bi < 255) accepts[bi] = true;
      }
    }
    const ComputeBuffer* map = args.GetBuffer("_BodyIndexMap");
    // With no map bound the span is empty. The kernel then treats each pixel as no body, and the
    // mask comes out as all background.
    const std::span<const uint8_t> bytes = map ? map->Data<uint8_t>() : std::span<const uint8_t>{};
    Texture* alpha = args.GetTexture("_AlphaTex");
    return [accepts, bytes, alpha](const ThreadTile& t) {
      // The output is a flat image, so only the first slice of tiles writes; others would repeat
      // the same rows.
      if (!alpha || t.z != 0) return;
      // Gives the shared array the fixed-size type that the kernel takes. The captured pointer
      // keeps the table alive as long as the tile function exists.
      const bool(&table)[256] = *reinterpret_cast<const bool(*)[256]>(accepts.get());
      StoreMaskRows(*alpha, t.y0, t.y1, [&](uint8_t* dst, int y0, int y1) {
        BodyIndexMaskRows(alpha->Width(), bytes, table, dst, y0, y1);
      });
    };
  });
  return program;
}

// The three edge vectors are passed on unchanged and the kernel measures them from min, so they
// must be differences from that corner, not positions. The fourth component of each vector is
// unused.
ForegroundBox BoxOf(const Vector4& min, const Vector4& ex, const Vector4& ey, const Vector4& ez, const Vector4& dot) {
  ForegroundBox b;
  const Vector4* edges[3] = {&ex, &ey, &ez};
  b.min[0] = min.x, b.min[1] = min.y, b.min[2] = min.z;
  for (int k = 0; k < 3; ++k) b.edge[k][0] = edges[k]->x, b.edge[k][1] = edges[k]->y, b.edge[k][2] = edges[k]->z;
  b.edgeDot[0] = dot.x, b.edgeDot[1] = dot.y, b.edgeDot[2] = dot.z;
  return b;
}

// Point-cloud vertices of rows y0..y1-1 as floats (half or float textures; others through pixels).
void VertexRows(const Texture& tex, int y0, int y1, std::vector<float>& out) {
  const int w = tex.Width();
  // The output starts at row y0, not at image row 0, so a caller must count its rows from zero.
  out.resize(static_cast<std::size_t>(w) * (y1 - y0) * 4);
  float* o = out.data();
  for (int y = y0; y < y1; ++y) {
    if (tex.Format() == TextureFormat::RGBAHalf) {
      const uint8_t* row = tex.RawData().data() + static_cast<std::size_t>(y) * w * 8;
      for (int i = 0; i < w * 4; ++i) {
        uint16_t h;
        // Copied bytewise because the raw data is a byte array; reading it through a uint16_t
        // pointer would assume alignment and type.
        std::memcpy(&h, row + i * 2, 2);
        *o++ = HalfToFloat(h);
      }
    } else if (tex.Format() == TextureFormat::RGBAFloat) {
      std::memcpy(o, tex.RawData().data() + static_cast<std::size_t>(y) * w * 16, static_cast<std::size_t>(w) * 16);
      o += static_cast<std::size_t>(w) * 4;
    } else {
      for (int x = 0; x < w; ++x) {
        const Color c = tex.GetPixel(x, y);
        *o++ = c.r, *o++ = c.g, *o++ = c.b, *o++ = c.a;
      }
    }
  }
}

using BoxReader = std::vector<ForegroundBox> (*)(const ComputeArgs&);

// Serves both box filters, which differ only in how readBoxes gathers boxes from the arguments.
// The boxes are read once and shared read-only by the tiles.
ComputeProgram MakeBoxProgram(std::string_view name, std::string_view kernel, BoxReader readBoxes) {
  ComputeProgram program{std::string(name)};
  KernelInfo info;
  info.name = std::string(kernel);
  info.textures = {"_VertexTex", "_AlphaTex"};
  program.AddTileKernel(std::move(info), [readBoxes](const ComputeArgs& args) -> TileFunction {
    auto boxes = std::make_shared<const std::vector<ForegroundBox>>(readBoxes(args));
    const Texture* vertices = args.GetTexture("_VertexTex");
    Texture* alpha = args.GetTexture("_AlphaTex");
    return [boxes, vertices, alpha](const ThreadTile& t) {
      if (!alpha || !vertices || t.z != 0) return;
      const int y1 = std::min(t.y1, vertices->Height());
      std::vector<float> xyzw;
      StoreMaskRows(*alpha, t.y0, t.y1, [&](uint8_t* dst, int a, int b) {
        const std::size_t w = static_cast<std::size_t>(alpha->Width());
        // Vertex rows of another width or past the vertex image leave no point.
        const bool usable = vertices->Width() == alpha->Width() && vertices->HasPixels();
        // Ends the rows that have vertices. An unusable vertex image gives a, meaning none; one
        // shorter than the mask can give a value below a.
        const int last = usable ? std::min(b, y1) : a;
        if (last > a) {
          VertexRows(*vertices, a, last, xyzw);
          // The vertices begin at row a, so the kernel is given rows from 0 and the destination is
          // moved forward by the same a rows to match.
          BoxMaskRows(alpha->Width(), xyzw, *boxes, dst + a * w, 0, last - a);
        }
        // Clears what has no vertices. For mask rows 416 to 447 over a 424-row vertex image, last
        // is 424 and rows 424 to 447 become 0. Taking the larger of a and last keeps the fill
        // inside this tile.
        std::fill(dst + std::max(a, last) * w, dst + b * w, 0);
      });
    };
  });
  return program;
}

std::vector<ForegroundBox> BodyBoxes(const ComputeArgs& args) {
  const auto min = args.GetVectorArray("_BodyPosMin");
  const auto ex = args.GetVectorArray("_BodyPosMaxX");
  const auto ey = args.GetVectorArray("_BodyPosMaxY");
  const auto ez = args.GetVectorArray("_BodyPosMaxZ");
  const auto dot = args.GetVectorArray("_BodyPosDot");
  // Never more boxes than every array holds, nor than the filter's limit.
  const std::size_t n = std::min({static_cast<std::size_t>(std::clamp(args.GetInt("_NumBodies"), 0,
                                                                      kMaxForegroundBoxes)),
                                  min.size(), ex.size(), ey.size(), ez.size(), dot.size()});
  std::vector<ForegroundBox> boxes;
  // An empty list is a valid result: no pixel then lies in a box, and the whole mask becomes
  // background.
  for (std::size_t i = 0; i < n; ++i) boxes.push_back(BoxOf(min[i], ex[i], ey[i], ez[i], dot[i]));
  return boxes;
}

std::vector<ForegroundBox> DistBox(const ComputeArgs& args) {
  return {BoxOf(args.GetVector("_PosMin"), args.GetVector("_PosMaxX"), args.GetVector("_PosMaxY"),
                args.GetVector("_PosMaxZ"), args.GetVector("_PosDot"))};
}

void GradientProgram(const Material& m, const Texture* source, RenderTexture& target) {
  const Texture* erodedTex = m.GetTexture("_ErodeTex");
  // Declared out here because eroded may point into it until the filter below has finished.
  Texture2D scratch;
  MaskPlane eroded{};
  // The kernel reads both masks with the same pixel index, so an eroded mask of another size
  // cannot be used and is treated as absent.
  if (erodedTex && source && erodedTex->Width() == source->Width() && erodedTex->Height() == source->Height() &&
      erodedTex->HasPixels())
    eroded = PlaneOf(*erodedTex, scratch);
  RunMaskFilter(source, target, [&](MaskPlane src, uint8_t* dst, int y0, int y1) {
    const std::size_t w = static_cast<std::size_t>(src.width);
    if (!eroded.data) {
      std::fill(dst + y0 * w, dst + y1 * w, 0);  // no eroded mask: no band
      return;
    }
    GradientRows(src, eroded.data, dst, y0, y1);
  });
}

// Clamps first, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to
// 255.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The source is the user mask, and its size sets the working size for colour, band and output.
// Colour is brought to that size if needed, while a band of another size is left out.
void ForegroundProgram(const Material& m, const Texture* source, RenderTexture& target) {
  target.Create();
  if (!source || source->PixelCount() == 0 || !source->HasPixels()) {
    target.Fill(Color::clear);
    return;
  }
  Texture2D maskScratch, bandScratch;
  const MaskPlane mask = PlaneOf(*source, maskScratch);
  const auto sameSize = [&](const Texture* t) {
    return t && t->HasPixels() && t->Width() == mask.width && t->Height() == mask.height;
  };
  const Texture* bandTex = m.GetTexture("_GradientTex");
  // A null band makes the kernel skip the contour mixing, leaving plain colour with the mask as
  // alpha.
  const uint8_t* band = sameSize(bandTex) ? PlaneOf(*bandTex, bandScratch).data : nullptr;
  const Color g = m.GetColor("_GradientColor");
  const uint8_t gradient[4] = {ToByte(g.r), ToByte(g.g), ToByte(g.b), ToByte(g.a)};

  // The colour as RGBA or BGRA bytes of the mask's size (another size or format through a copy).
  const Texture* colorTex = m.GetTexture("_ColorTex");
  Texture2D colorScratch;
  const uint8_t* color = nullptr;
  bool bgra = false;
  // These two formats already have the four bytes per pixel that the kernel reads, so they are
  // used in place, with a flag for the channel order.
  if (sameSize(colorTex) && (colorTex->Format() == TextureFormat::RGBA32 || colorTex->Format() == TextureFormat::BGRA32)) {
    color = colorTex->RawData().data();
    bgra = colorTex->Format() == TextureFormat::BGRA32;
  } else {
    colorScratch = Texture2D(mask.width, mask.height, TextureFormat::RGBA32);
    // A failed copy is replaced by two steps: Blit samples the colour into a render texture of the
    // mask's size, and that is copied to the scratch image, whose size and format it matches.
    if (colorTex && colorTex->HasPixels() && !CopyTexture(*colorTex, colorScratch)) {
      RenderTexture sampled(mask.width, mask.height, TextureFormat::RGBA32);
      GraphicsDevice::Current().Blit(colorTex, sampled);
      CopyTexture(sampled, colorScratch);
    }
    color = colorScratch.RawData().data();
  }

  const bool direct =
      target.Format() == TextureFormat::RGBA32 && target.Width() == mask.width && target.Height() == mask.height;
  Texture2D out;
  // Allocated only when the target cannot take packed RGBA rows of the mask's size directly; the
  // last step then copies or draws it into the target.
  if (!direct) out = Texture2D(mask.width, mask.height, TextureFormat::RGBA32);
  uint8_t* rgba = direct ? target.RawData().data() : out.RawData().data();
  ParallelRows(mask.height, [&](int y0, int y1) { ForegroundRows(mask, band, color, bgra, gradient, rgba, y0, y1); });
  if (!direct && !CopyTexture(out, target)) GraphicsDevice::Current().Blit(&out, target);
}

}  // namespace

// The names registered here are how callers find the programs. The two box filters come from one
// factory with different box readers, and the five simple filters share one wrapper, whereas
// gradient and foreground need further textures from the material and so have their own functions.
void RegisterForegroundPrograms(ProgramRegistry& registry) {
  registry.RegisterComputeProgram(MakeBodyIndexProgram());
  registry.RegisterComputeProgram(MakeBoxProgram(kForegroundBodyShader, kForegroundBodyKernel, BodyBoxes));
  registry.RegisterComputeProgram(MakeBoxProgram(kForegroundDistShader, kForegroundDistKernel, DistBox));
  RegisterFilter(registry, kErodeShader, ErodeRows);
  RegisterFilter(registry, kDilateShader, DilateRows);
  RegisterFilter(registry, kMedianShader, MedianRows);
  RegisterFilter(registry, kBlurShader, BlurRows);
  RegisterFilter(registry, kInvertShader, InvertRows);
  registry.RegisterImageProgram(std::string(kGradientShader), GradientProgram);
  registry.RegisterImageProgram(std::string(kForegroundShader), ForegroundProgram);
}

}  // namespace orvane::KinectShaders
