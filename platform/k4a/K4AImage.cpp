/*
 * Builds images over a zeroed buffer of their own or over a caller's buffer, and checks size and
 * stride before creating anything. A refused CreateFromBuffer therefore never calls `release`, and
 * the buffer stays with the caller. The destructor runs the callback if there is one; an owned
 * buffer frees itself.
 */
#include "platform/k4a/K4AImage.h"

#include <limits>

namespace orvane::k4a {

int Image::BytesPerPixel(ImageFormat format) {
  switch (format) {
    case ImageFormat::ColorBgra32: return 4;
    case ImageFormat::ColorYuy2:
    case ImageFormat::Depth16:
    case ImageFormat::Ir16:
    case ImageFormat::Custom16: return 2;
    case ImageFormat::Custom8: return 1;
    default: return 0;
  }
}

namespace {

constexpr int kMaxSide = 1 << 15;

// Minimum stride of a format at `width`, 0 when it has none (MJPG, CUSTOM).
int MinimumStride(ImageFormat format, int width) {
  if (format == ImageFormat::ColorNv12) return width;
  return Image::BytesPerPixel(format) * width;
}

// Bytes the image needs at `stride`: height rows (NV12: plus the half-height chroma plane).
size_t NeededSize(ImageFormat format, int height, int stride) {
  // Computed in size_t, as the product can exceed int. NV12 at 1280 x 720 with stride 1280 needs
  // 720 + 360 rows, or 1,382,400 bytes.
  size_t rows = static_cast<size_t>(height);
  if (format == ImageFormat::ColorNv12) rows += static_cast<size_t>(height) / 2;
  return rows * static_cast<size_t>(stride);
}

// Bounding the sides keeps the minimum stride within int: 32768 pixels of 4 bytes make 131072.
bool ValidSize(int width, int height, int stride) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && stride >= 0 &&
         stride <= std::numeric_limits<int>::max() / 2;
}

}  // namespace

std::shared_ptr<Image> Image::Create(ImageFormat format, int width, int height, int stride) {
  if (!ValidSize(width, height, stride)) return nullptr;
  const int minimum = MinimumStride(format, width);
  if (stride == 0) stride = minimum;
  if (stride == 0 || stride < minimum) return nullptr;
  // make_shared cannot reach the private constructor.
  std::shared_ptr<Image> image(new Image());
  image->format_ = format;
  image->width_ = width;
  image->height_ = height;
  image->stride_ = stride;
  image->owned_.assign(NeededSize(format, height, stride), 0);
  image->buffer_ = image->owned_.data();
  image->size_ = image->owned_.size();
  return image;
}

std::shared_ptr<Image> Image::CreateFromBuffer(ImageFormat format, int width, int height, int stride,
                                               uint8_t* buffer, size_t size, ReleaseCallback release) {
  if (!buffer || !ValidSize(width, height, stride) || stride < MinimumStride(format, width)) return nullptr;
  // Stride 0 gets this far only for formats without a minimum stride, such as MJPG, where no size
  // follows from the rows.
  if (stride > 0 && size < NeededSize(format, height, stride)) return nullptr;
  std::shared_ptr<Image> image(new Image());
  image->format_ = format;
  image->width_ = width;
  image->height_ = height;
  image->stride_ = stride;
  image->buffer_ = buffer;
  image->size_ = size;
  image->release_ = std::move(release);
  return image;
}

Image::~Image() {
  if (release_) release_(buffer_);
}

}  // namespace orvane::k4a
