#pragma once
// Images and captures. An image owns (or borrows, with a release callback) one buffer of a
// given format, size and stride and carries its device time stamp; a capture groups the colour,
// depth and infrared images of one moment. Both are shared: copies of the pointer are
// references, the last one releases the memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/k4a/K4ATypes.h"

namespace orvane::k4a {

class Image {
 public:
  using ReleaseCallback = std::function<void(uint8_t* buffer)>;

  // Image with its own zeroed buffer; stride 0 = the minimum for the format. Null for a bad
  // size, a stride below the minimum or a format without a fixed pixel size and stride 0.
  static std::shared_ptr<Image> Create(ImageFormat format, int width, int height, int stride = 0);
  // Image over `buffer` (size bytes, at least height * stride), released through `release`
  // (may be empty) when the last reference goes.
  static std::shared_ptr<Image> CreateFromBuffer(ImageFormat format, int width, int height, int stride,
                                                 uint8_t* buffer, size_t size, ReleaseCallback release);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  uint8_t* GetBuffer() { return buffer_; }
  const uint8_t* GetBuffer() const { return buffer_; }
  size_t GetSize() const { return size_; }
  ImageFormat GetFormat() const { return format_; }
  int GetWidthPixels() const { return width_; }
  int GetHeightPixels() const { return height_; }
  int GetStrideBytes() const { return stride_; }
  uint64_t GetDeviceTimestampUsec() const { return deviceTimestampUsec_; }
  void SetDeviceTimestampUsec(uint64_t usec) { deviceTimestampUsec_ = usec; }

  // Row `y` as elements of T (no bounds check beyond the debug assertion).
  template <typename T>
  T* Row(int y) {
    return reinterpret_cast<T*>(buffer_ + static_cast<size_t>(y) * static_cast<size_t>(stride_));
  }
  template <typename T>
  const T* Row(int y) const {
    return reinterpret_cast<const T*>(buffer_ + static_cast<size_t>(y) * static_cast<size_t>(stride_));
  }

  // Bytes per pixel of a format with fixed pixel size, 0 for MJPG, NV12 and CUSTOM.
  static int BytesPerPixel(ImageFormat format);

 private:
  Image() = default;
  ImageFormat format_ = ImageFormat::Custom;
  int width_ = 0, height_ = 0, stride_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  uint64_t deviceTimestampUsec_ = 0;
  std::vector<uint8_t> owned_;
  ReleaseCallback release_;
};

// Extra data a backend hands along with a capture (for example the scene's true bodies of a
// simulated device). Consumers look for their own type with dynamic_cast.
class CaptureAttachment {
 public:
  virtual ~CaptureAttachment() = default;
};

class Capture {
 public:
  static std::shared_ptr<Capture> Create() { return std::make_shared<Capture>(); }

  std::shared_ptr<Image> GetColorImage() const { return color_; }
  std::shared_ptr<Image> GetDepthImage() const { return depth_; }
  std::shared_ptr<Image> GetIrImage() const { return ir_; }
  void SetColorImage(std::shared_ptr<Image> image) { color_ = std::move(image); }
  void SetDepthImage(std::shared_ptr<Image> image) { depth_ = std::move(image); }
  void SetIrImage(std::shared_ptr<Image> image) { ir_ = std::move(image); }

  const std::shared_ptr<const CaptureAttachment>& GetAttachment() const { return attachment_; }
  void SetAttachment(std::shared_ptr<const CaptureAttachment> attachment) { attachment_ = std::move(attachment); }

  // Handle of the library that made the capture (the run-time loaded device library), kept
  // alive with the capture; null for captures of our own backends.
  const std::shared_ptr<void>& GetNativeHandle() const { return native_; }
  void SetNativeHandle(std::shared_ptr<void> handle) { native_ = std::move(handle); }

 private:
  std::shared_ptr<Image> color_, depth_, ir_;
  std::shared_ptr<const CaptureAttachment> attachment_;
  std::shared_ptr<void> native_;
};

}  // namespace orvane::k4a
