/*
 * Turns stored pixel bytes into colours and back, and manages the storage through creation,
 * copies, moves, block copies and sampling. Reads go through PixelPtr, which wraps the
 * coordinates, and then a switch on the format; writes check the bounds first and then use the
 * matching switch. Eight-bit formats can travel as Color32 without floats, the others pass through
 * Color. Code that alters pixels marks the texture changed, and Version turns that mark into a
 * number only when asked.
 */
#include "engine/graphics/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/graphics/Half.h"

namespace orvane {
namespace {

// NaN is caught first because lround has no defined result for it. The rest is clamped, scaled and
// rounded to nearest: 0.5 gives 32767.5, stored as 32768.
std::uint16_t ToUnorm16(float v) {
  if (!(v == v)) return 0;
  return static_cast<std::uint16_t>(std::lround(Mathf::Clamp01(v) * 65535.0f));
}

// Index i counts values of T, not bytes: blue of an RGBAHalf pixel is i = 2, at bytes 4 and 5.
// memcpy is used because p is a byte pointer with no promised alignment for T.
template <class T>
T LoadAt(const std::uint8_t* p, int i) {
  T v;
  std::memcpy(&v, p + i * sizeof(T), sizeof(T));
  return v;
}

// T is deduced from the value, so the argument's type decides how many bytes are written and
// where. Pass exactly the channel's storage type; a plain int would overwrite neighbouring
// channels.
template <class T>
void StoreAt(std::uint8_t* p, int i, T v) {
  std::memcpy(p + i * sizeof(T), &v, sizeof(T));
}

Color32 Read32(const std::uint8_t* p, TextureFormat f) {
  switch (f) {
    case TextureFormat::RGBA32: return {p[0], p[1], p[2], p[3]};
    case TextureFormat::BGRA32: return {p[2], p[1], p[0], p[3]};
    case TextureFormat::ARGB32: return {p[1], p[2], p[3], p[0]};
    case TextureFormat::RGB24: return {p[0], p[1], p[2], 255};
    case TextureFormat::R8: return {p[0], 0, 0, 255};
    default: return Color32(Color{});
  }
}

void Write32(std::uint8_t* p, TextureFormat f, Color32 c) {
  switch (f) {
    case TextureFormat::RGBA32: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
    case TextureFormat::BGRA32: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a; break;
    case TextureFormat::ARGB32: p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b; break;
    case TextureFormat::RGB24: p[0] = c.r, p[1] = c.g, p[2] = c.b; break;
    case TextureFormat::R8: p[0] = c.r; break;
    default: break;
  }
}

// Defined by exclusion: a new format with wider channels must be added here, or GetPixel32 and
// SetPixel32 would send it to the 8-bit switches, whose default cases neither read nor write its
// bytes.
bool IsByteFormat(TextureFormat f) {
  return f != TextureFormat::R16 && f != TextureFormat::RGBAHalf && f != TextureFormat::RGBAFloat;
}

Color ReadColor(const std::uint8_t* p, TextureFormat f) {
  switch (f) {
    case TextureFormat::R16: return {LoadAt<std::uint16_t>(p, 0) / 65535.0f, 0.0f, 0.0f, 1.0f};
    case TextureFormat::RGBAHalf:
      return {HalfToFloat(LoadAt<std::uint16_t>(p, 0)), HalfToFloat(LoadAt<std::uint16_t>(p, 1)),
              HalfToFloat(LoadAt<std::uint16_t>(p, 2)), HalfToFloat(LoadAt<std::uint16_t>(p, 3))};
    case TextureFormat::RGBAFloat:
      return {LoadAt<float>(p, 0), LoadAt<float>(p, 1), LoadAt<float>(p, 2), LoadAt<float>(p, 3)};
    default: return Color(Read32(p, f));
  }
}

void WriteColor(std::uint8_t* p, TextureFormat f, const Color& c) {
  switch (f) {
    case TextureFormat::R16: StoreAt(p, 0, ToUnorm16(c.r)); break;
    case TextureFormat::RGBAHalf:
      StoreAt(p, 0, FloatToHalf(c.r)), StoreAt(p, 1, FloatToHalf(c.g));
      StoreAt(p, 2, FloatToHalf(c.b)), StoreAt(p, 3, FloatToHalf(c.a));
      break;
    case TextureFormat::RGBAFloat:
      StoreAt(p, 0, c.r), StoreAt(p, 1, c.g), StoreAt(p, 2, c.b), StoreAt(p, 3, c.a);
      break;
    default: Write32(p, f, Color32(c)); break;
  }
}

// Float coordinate to a pixel index that is safe to convert (NaN reads as 0).
int FloorToIndex(float f) {
  if (!(f == f)) return 0;
  // The limit keeps infinities and huge values convertible and leaves room for the x0 + 1 in
  // GetPixelBilinear. Floor matters below zero: -0.3 becomes -1, where a bare cast would give 0.
  return static_cast<int>(std::clamp(std::floor(f), -1.0e9f, 1.0e9f));
}

// Needs n of at least 1, which PixelPtr ensures by returning early when there are no bytes. With n
// = 4, Repeat turns -1 into 3 (the remainder is -1, so n is added) and 9 into 1; Clamp gives 0 and
// 3.
int WrapIndex(int i, int n, TextureWrapMode mode) {
  if (i >= 0 && i < n) return i;
  if (mode == TextureWrapMode::Repeat) {
    const int r = i % n;
    return r < 0 ? r + n : r;
  }
  return std::clamp(i, 0, n - 1);
}

}  // namespace

bool IsValidTextureSize(int width, int height, TextureFormat format) {
  return width >= 0 && height >= 0 && width <= Texture::MaxSize && height <= Texture::MaxSize &&
         BytesPerPixel(format) != 0;
}

Texture::Texture(int width, int height, TextureFormat format) : width_(width), height_(height), format_(format) {
  if (!IsValidTextureSize(width, height, format))
    throw std::invalid_argument("invalid texture size " + std::to_string(width) + " x " + std::to_string(height) +
                                " or format");
}

// Written out because atomics cannot be copied. The change mark and version are left at their
// initial values, so the copy gets a number of its own.
Texture::Texture(const Texture& o)
    : opaque(o.opaque), filterMode(o.filterMode), wrapMode(o.wrapMode), width_(o.width_), height_(o.height_),
      format_(o.format_), data_(o.data_) {}

// The full copy is made before anything here is touched, so a failed allocation leaves this
// texture as it was.
Texture& Texture::operator=(const Texture& o) {
  if (this != &o) *this = Texture(o);
  return *this;
}

Texture::Texture(Texture&& o) noexcept
    : opaque(o.opaque), filterMode(o.filterMode), wrapMode(o.wrapMode), width_(o.width_), height_(o.height_),
      format_(o.format_), data_(std::move(o.data_)) {
  // The source ends as a consistent 0 x 0 texture; keeping its old size with no bytes would make
  // it look released. It is marked changed because its old number stood for pixels it no longer
  // holds.
  o.width_ = o.height_ = 0;
  o.data_.clear();
  o.MarkChanged();
}

Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    opaque = o.opaque;
    filterMode = o.filterMode;
    wrapMode = o.wrapMode;
    width_ = o.width_;
    height_ = o.height_;
    format_ = o.format_;
    data_ = std::move(o.data_);
    o.width_ = o.height_ = 0;
    o.data_.clear();
    MarkChanged();
    o.MarkChanged();
  }
  return *this;
}

std::uint64_t Texture::Version() const {
  static std::atomic<std::uint64_t> next{0};
  // The exchange lets one caller claim a pending change, so many writes between two calls use up a
  // single number. The counter is shared by all textures, which keeps the numbers distinct.
  if (changed_.exchange(false, std::memory_order_acq_rel)) version_.store(++next, std::memory_order_relaxed);
  return version_.load(std::memory_order_relaxed);
}

bool Texture::IsOpaque() const {
  switch (format_) {
    case TextureFormat::RGB24:
    case TextureFormat::R8:
    case TextureFormat::R16:
      return true;
    default:
      return opaque;
  }
}

bool Texture::Reset(int width, int height, TextureFormat format) {
  if (!IsValidTextureSize(width, height, format)) return false;
  width_ = width;
  height_ = height;
  format_ = format;
  Allocate();
  return true;
}

bool Texture::LoadRawTextureData(std::span<const std::uint8_t> data) {
  if (data.size() != ByteSize()) return false;
  if (!HasPixels()) Allocate();
  // A 0 x 0 texture passes the size check with no bytes, and memcpy must not be given null
  // pointers even for a zero length.
  if (!data.empty()) std::memcpy(data_.data(), data.data(), data.size());
  MarkChanged();
  return true;
}

int Texture::WrapX(int x) const { return WrapIndex(x, width_, wrapMode); }
int Texture::WrapY(int y) const { return WrapIndex(y, height_, wrapMode); }

// For a 4 x 2 RGBA32 texture, (5, 1) under Repeat wraps to x = 1, index 5, byte 20; under Clamp it
// becomes x = 3, index 7, byte 28.
const std::uint8_t* Texture::PixelPtr(int x, int y) const {
  if (data_.empty()) return nullptr;
  const std::size_t i = static_cast<std::size_t>(WrapY(y)) * width_ + WrapX(x);
  return data_.data() + i * BytesPerPixel();
}

Color32 Texture::GetPixel32(int x, int y) const {
  const std::uint8_t* p = PixelPtr(x, y);
  if (!p) return Color32(0, 0, 0, 0);
  return IsByteFormat(format_) ? Read32(p, format_) : Color32(ReadColor(p, format_));
}

void Texture::SetPixel32(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || data_.empty()) return;
  std::uint8_t* p = data_.data() + (static_cast<std::size_t>(y) * width_ + x) * BytesPerPixel();
  MarkChanged();
  if (IsByteFormat(format_))
    Write32(p, format_, c);
  else
    WriteColor(p, format_, Color(c));
}

Color Texture::GetPixel(int x, int y) const {
  const std::uint8_t* p = PixelPtr(x, y);
  return p ? ReadColor(p, format_) : Color::clear;
}

// Threads may write different pixels at once: the storage is not resized here, each pixel has its
// own bytes and the change mark is atomic.
void Texture::SetPixel(int x, int y, const Color& c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || data_.empty()) return;
  MarkChanged();
  WriteColor(data_.data() + (static_cast<std::size_t>(y) * width_ + x) * BytesPerPixel(), format_, c);
}

std::vector<Color32> Texture::GetPixels32() const {
  std::vector<Color32> out;
  if (data_.empty()) return out;
  out.reserve(PixelCount());
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.push_back(GetPixel32(x, y));
  return out;
}

bool Texture::SetPixels32(std::span<const Color32> pixels) {
  if (pixels.size() != PixelCount()) return false;
  if (!HasPixels()) Allocate();
  std::size_t i = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) SetPixel32(x, y, pixels[i++]);
  return true;
}

std::vector<Color> Texture::GetPixels() const {
  std::vector<Color> out;
  if (data_.empty()) return out;
  out.reserve(PixelCount());
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.push_back(GetPixel(x, y));
  return out;
}

bool Texture::SetPixels(std::span<const Color> pixels) {
  if (pixels.size() != PixelCount()) return false;
  if (!HasPixels()) Allocate();
  std::size_t i = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) SetPixel(x, y, pixels[i++]);
  return true;
}

// Encodes the colour once into the first pixel and then repeats those bytes, so the format
// conversion is not run per pixel.
void Texture::Fill(const Color& c) {
  if (data_.empty()) return;
  MarkChanged();
  const std::size_t bpp = BytesPerPixel();
  WriteColor(data_.data(), format_, c);
  for (std::size_t i = 1; i < PixelCount(); ++i) std::memcpy(data_.data() + i * bpp, data_.data(), bpp);
}

bool Texture::CopyFrom(const Texture& source) {
  if (source.width_ != width_ || source.height_ != height_) return false;
  return CopyFrom(source, 0, 0, width_, height_, 0, 0);
}

bool Texture::CopyFrom(const Texture& source, int srcX, int srcY, int width, int height, int dstX, int dstY) {
  // Comparing with size - len avoids the overflow that pos + len could hit. With size 8 and len 3,
  // pos 5 fits and 6 does not.
  const auto inside = [](int pos, int len, int size) { return pos >= 0 && len >= 0 && pos <= size - len; };
  if (!inside(srcX, width, source.width_) || !inside(srcY, height, source.height_) || !inside(dstX, width, width_) ||
      !inside(dstY, height, height_))
    return false;
  if (!source.HasPixels()) return false;
  if (!HasPixels()) Allocate();
  if (width == 0 || height == 0) return true;
  // Copying a block onto itself changes nothing, so it returns before the change mark and the
  // version stays the same.
  if (&source == this && srcX == dstX && srcY == dstY) return true;
  MarkChanged();

  if (source.format_ == format_) {
    const std::size_t bpp = BytesPerPixel();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    // Equal formats copy raw bytes, so values stay exact. memmove is needed because a sideways
    // shift within one row overlaps itself.
    const auto copyRow = [&](int row) {
      std::memmove(data_.data() + (static_cast<std::size_t>(dstY + row) * width_ + dstX) * bpp,
                   source.data_.data() + (static_cast<std::size_t>(srcY + row) * source.width_ + srcX) * bpp, rowBytes);
    };
    // Overlapping blocks of one texture: copy rows in the direction that reads each before writing it.
    if (&source == this && dstY > srcY)
      for (int row = height - 1; row >= 0; --row) copyRow(row);
    else
      for (int row = 0; row < height; ++row) copyRow(row);
    return true;
  }
  // Different formats imply different textures.
  const bool bytes = IsByteFormat(source.format_) && IsByteFormat(format_);
  // Two 8-bit formats exchange Color32 values exactly; if either has wider channels, Color carries
  // the extra precision.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (bytes)
        SetPixel32(dstX + x, dstY + y, source.GetPixel32(srcX + x, srcY + y));
      else
        SetPixel(dstX + x, dstY + y, source.GetPixel(srcX + x, srcY + y));
    }
  return true;
}

Color Texture::Sample(float u, float v) const {
  if (filterMode == FilterMode::Bilinear) return GetPixelBilinear(u, v);
  if (data_.empty() || width_ == 0 || height_ == 0) return Color::clear;
  // With width 4, u = 0.5 picks pixel 2. u = 1 gives index 4, which GetPixel wraps to 3 under
  // Clamp or 0 under Repeat.
  return GetPixel(FloorToIndex(u * width_), FloorToIndex(v * height_));
}

Color Texture::GetPixelBilinear(float u, float v) const {
  if (data_.empty() || width_ == 0 || height_ == 0) return Color::clear;
  // Subtracting 0.5 measures from pixel centres. With width 4, u = 0.5 gives fx = 1.5, an equal
  // mix of pixels 1 and 2; u = 0 gives x0 = -1, which the wrap mode resolves.
  const float fx = u * width_ - 0.5f;
  const float fy = v * height_ - 0.5f;
  const int x0 = FloorToIndex(fx);
  const int y0 = FloorToIndex(fy);
  // Normally the fraction is already in range; the clamp matters when FloorToIndex limited the
  // index, which leaves a huge difference.
  const float tx = Mathf::Clamp01(fx - static_cast<float>(x0));
  const float ty = Mathf::Clamp01(fy - static_cast<float>(y0));
  const Color a = Color::LerpUnclamped(GetPixel(x0, y0), GetPixel(x0 + 1, y0), tx);
  const Color b = Color::LerpUnclamped(GetPixel(x0, y0 + 1), GetPixel(x0 + 1, y0 + 1), tx);
  return Color::LerpUnclamped(a, b, ty);
}

}  // namespace orvane
