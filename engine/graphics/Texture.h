#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/graphics/TextureFormat.h"
#include "math/Color.h"

namespace orvane {

enum class FilterMode { Point = 0, Bilinear = 1 };
enum class TextureWrapMode { Clamp = 0, Repeat = 1 };

// Image storage shared by Texture2D and RenderTexture: width x height pixels in one format,
// rows stored one after another from y = 0, pixel (x, y) at byte (y * width + x) * BytesPerPixel.
// Texture coordinate (0, 0) is the corner of pixel (0, 0), (1, 1) the far corner of the last one.
// Drawn on screen, row y = 0 is the bottom row, like screen points (origin bottom-left).
// A plain value: copying a texture copies its pixels.
class Texture {
 public:
  static constexpr int MaxSize = 16384;  // largest width or height

  int Width() const { return width_; }
  int Height() const { return height_; }
  TextureFormat Format() const { return format_; }
  std::size_t BytesPerPixel() const { return orvane::BytesPerPixel(format_); }
  std::size_t PixelCount() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
  // Bytes the pixels take: width x height x bytes per pixel (the size LoadRawTextureData expects).
  std::size_t ByteSize() const { return PixelCount() * BytesPerPixel(); }
  // False for a released render texture, whose pixels are gone until it is created again.
  bool HasPixels() const { return !data_.empty() || ByteSize() == 0; }

  // The pixels as raw bytes (empty while there are none).
  std::span<std::uint8_t> RawData() {
    MarkChanged();
    return data_;
  }
  std::span<const std::uint8_t> RawData() const { return data_; }
  // The bytes of row y (empty while there are no pixels or for a row outside the image).
  std::span<std::uint8_t> RowData(int y) {
    if (data_.empty() || y < 0 || y >= height_) return {};
    MarkChanged();
    const std::size_t row = static_cast<std::size_t>(width_) * BytesPerPixel();
    return {data_.data() + static_cast<std::size_t>(y) * row, row};
  }
  // Copies `data` over the pixels. False, and nothing changed, unless its size is exactly ByteSize().
  bool LoadRawTextureData(std::span<const std::uint8_t> data);

  // Pixel reads wrap out-of-range coordinates by the wrap mode; writes outside the image are
  // ignored. Single-channel formats read as (value, 0, 0, 1); writes take the red channel.
  Color32 GetPixel32(int x, int y) const;
  void SetPixel32(int x, int y, Color32 c);
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, const Color& c);
  // All pixels in storage order; SetPixels32 is false unless it gets exactly width x height.
  std::vector<Color32> GetPixels32() const;
  bool SetPixels32(std::span<const Color32> pixels);
  std::vector<Color> GetPixels() const;
  bool SetPixels(std::span<const Color> pixels);
  // Every pixel set to `c`.
  void Fill(const Color& c);

  // Copies all pixels of a source of the same size (allocating pixels when there are none),
  // converting the format. False when the sizes differ or the source has no pixels.
  bool CopyFrom(const Texture& source);
  // Copies the width x height block at (srcX, srcY) of `source` to (dstX, dstY). False, and
  // nothing copied, when either block is not wholly inside its texture.
  bool CopyFrom(const Texture& source, int srcX, int srcY, int width, int height, int dstX, int dstY);

  // Sample at texture coordinate (u, v) with the filter and wrap modes.
  Color Sample(float u, float v) const;
  Color GetPixelBilinear(float u, float v) const;

  // A number that changes whenever the pixels may have changed: every writing call, and every
  // writable span handed out (write through it before the texture is next drawn). No two
  // textures share a number, so a renderer uploads a texture again only when it differs.
  std::uint64_t Version() const;
  // Every pixel's alpha is 1 (a camera image): drawn over others without blending. A hint set by
  // the image's maker; formats without alpha are opaque anyway.
  bool opaque = false;
  bool IsOpaque() const;

  FilterMode filterMode = FilterMode::Point;
  TextureWrapMode wrapMode = TextureWrapMode::Clamp;

 protected:
  Texture() = default;
  // Throws std::invalid_argument for a negative size, a size above MaxSize or an unknown format.
  Texture(int width, int height, TextureFormat format);
  Texture(const Texture&);
  Texture(Texture&&) noexcept;
  Texture& operator=(const Texture&);
  Texture& operator=(Texture&&) noexcept;
  ~Texture() = default;

  // New size and format with all bytes zero; false (and nothing changed) for an invalid one.
  bool Reset(int width, int height, TextureFormat format);
  void Allocate() {
    data_.assign(ByteSize(), 0);
    MarkChanged();
  }
  void FreePixels() {
    data_.clear();
    data_.shrink_to_fit();
    MarkChanged();
  }
  void MarkChanged() {
    if (!changed_.load(std::memory_order_relaxed)) changed_.store(true, std::memory_order_release);
  }

 private:
  int WrapX(int x) const;
  int WrapY(int y) const;
  const std::uint8_t* PixelPtr(int x, int y) const;

  int width_ = 0;
  int height_ = 0;
  TextureFormat format_ = TextureFormat::RGBA32;
  std::vector<std::uint8_t> data_;
  mutable std::atomic<bool> changed_{true};
  mutable std::atomic<std::uint64_t> version_{0};
};

// True when width, height and format make a texture the constructors accept.
bool IsValidTextureSize(int width, int height, TextureFormat format);

}  // namespace orvane
