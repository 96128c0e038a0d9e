/*
 * Turns JPEG and PNG bytes into textures and pixels back into files. LoadImage identifies the kind
 * from the leading bytes and hands over to LoadJpeg or LoadPng; both read the header, pass it
 * through HeaderAccepted and only then allocate pixels. Decoding goes into a local buffer or
 * texture, and the caller's texture is replaced after the decoder has succeeded. Rows are flipped
 * where file order meets texture order: turbojpeg does it through TJFLAG_BOTTOMUP,
 * AssignFromRgbaTopDown does it by hand.
 */
#include "platform/image/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace orvane::ImageCodec {
namespace {

// Lets unique_ptr own a turbojpeg handle, so the early returns of the encoder and decoder release
// it. Compressor and decompressor handles are both freed by tjDestroy.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// The turbojpeg pixel format that matches a texture format, or -1 when there is none.
int TjFormat(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA32: return TJPF_RGBA;
    case TextureFormat::BGRA32: return TJPF_BGRA;
    case TextureFormat::ARGB32: return TJPF_ARGB;
    case TextureFormat::RGB24: return TJPF_RGB;
    case TextureFormat::R8: return TJPF_GRAY;
    // Callers test for the negative value and go through an RGBA32 intermediate instead.
    default: return -1;
  }
}

bool SizeAccepted(int64_t width, int64_t height) {
  // The 64-bit parameters matter: an unsigned 32-bit PNG side stays positive here, and the product
  // cannot overflow because both sides are bounded before it is computed.
  return width > 0 && height > 0 && width <= Texture::MaxSize && height <= Texture::MaxSize &&
         width * height <= kMaxDecodedPixels;
}

// Fills `texture` (new size, same format) from top-down RGBA rows.
void AssignFromRgbaTopDown(Texture2D& texture, int width, int height, const std::vector<uint8_t>& rgba) {
  Texture2D decoded(width, height, TextureFormat::RGBA32);
  auto dst = decoded.RawData();
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // Image row y lands in texture row height - 1 - y: with height 4, row 0 goes to row 3 and row
    // 3 to row 0. Both buffers are tightly packed, so one row length serves both.
    std::memcpy(dst.data() + static_cast<size_t>(height - 1 - y) * row, rgba.data() + static_cast<size_t>(y) * row,
                row);
  }
  // An RGBA32 target takes over the decoded texture as it is; other formats are resized first and
  // leave the conversion to CopyFrom.
  if (texture.Format() == TextureFormat::RGBA32) {
    texture = std::move(decoded);
    return;
  }
  texture.Reinitialize(width, height);
  texture.CopyFrom(decoded);
}

// The caps of every image, then the caller's exact size when it names one.
bool HeaderAccepted(int64_t width, int64_t height, const ImageExpectation& expected) {
  // Sorting the sides makes the cap independent of orientation: 3072 x 4096 passes like 4096 x
  // 3072, while 4000 x 3500 fails on its short side.
  const auto [shortSide, longSide] = std::minmax(width, height);
  if (shortSide <= 0 || longSide > kMaxJpegLongSide || shortSide > kMaxJpegShortSide) return false;
  if (!SizeAccepted(width, height)) return false;
  // The exact size is compared only when both expected sides are positive; one positive side alone
  // asks for nothing.
  if (expected.width > 0 && expected.height > 0) return width == expected.width && height == expected.height;
  return true;
}

// Warnings (truncated or corrupt entropy data) fail the decode, and so does a progressive file
// with more scans than the library's limit: each scan is a pass over the whole image, so a small
// file of repeated scans would otherwise cost seconds to minutes.
constexpr int kJpegDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

bool LoadJpeg(Texture2D& texture, std::span<const uint8_t> data, const ImageExpectation& expected) {
  TjHandle tj(tjInitDecompress());
  if (!tj) return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* src = const_cast<unsigned char*>(data.data());
  auto size = static_cast<unsigned long>(data.size());
  if (tjDecompressHeader3(tj.get(), src, size, &width, &height, &subsampling, &colorspace) != 0) return false;
  if (!HeaderAccepted(width, height, expected)) return false;

  int format = TjFormat(texture.Format());
  // The test must be >= 0, since TJPF_RGB is itself 0.
  if (format >= 0) {
    Texture2D decoded(width, height, texture.Format());
    int pitch = width * tjPixelSize[format];
    // Decodes straight into the texture's own layout, last image row first in memory, which
    // matches y up. The pitch has no padding: 640 pixels of RGB24 give 1920 bytes.
    if (tjDecompress2(tj.get(), src, size, decoded.RawData().data(), width, pitch, height, format,
                      TJFLAG_BOTTOMUP | kJpegDecodeFlags) != 0) {
      return false;
    }
    texture = std::move(decoded);
    return true;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (tjDecompress2(tj.get(), src, size, rgba.data(), width, width * 4, height, TJPF_RGBA, kJpegDecodeFlags) != 0) {
    return false;
  }
  AssignFromRgbaTopDown(texture, width, height, rgba);
  return true;
}

bool LoadPng(Texture2D& texture, std::span<const uint8_t> data, const ImageExpectation& expected) {
  png_image image;
  // libpng's simplified API requires a zeroed struct with its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  if (!HeaderAccepted(image.width, image.height, expected)) {
    // A successful begin leaves read state attached to the struct, so a refusal here has to
    // release it; a successful finish releases it by itself.
    png_image_free(&image);
    return false;
  }
  // Asking for RGBA makes libpng convert grey, palette and 16-bit files. It must be set before
  // PNG_IMAGE_SIZE, which computes the buffer size from this format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  AssignFromRgbaTopDown(texture, static_cast<int>(image.width), static_cast<int>(image.height), rgba);
  return true;
}

}  // namespace

ImageFileType DetectImageType(std::span<const uint8_t> data) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each signature's length is tested before its bytes are read, so empty or very short data
  // yields Unknown.
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFileType::Jpeg;
  if (data.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), data.begin())) {
    return ImageFileType::Png;
  }
  return ImageFileType::Unknown;
}

std::vector<uint8_t> EncodeToJPG(const Texture2D& texture, int quality) {
  if (texture.Width() <= 0 || texture.Height() <= 0 || !texture.HasPixels()) return {};
  quality = std::clamp(quality, 1, 100);
  TjHandle tj(tjInitCompress());
  if (!tj) return {};

  const Texture2D* source = &texture;
  Texture2D converted;
  int format = TjFormat(texture.Format());
  // A format turbojpeg cannot read is copied into a temporary RGBA32 texture; otherwise `source`
  // stays on the caller's texture and no pixels are copied.
  if (format < 0) {
    converted = Texture2D(texture.Width(), texture.Height(), TextureFormat::RGBA32);
    converted.CopyFrom(texture);
    source = &converted;
    format = TJPF_RGBA;
  }
  int subsampling = format == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
  // A null buffer with size 0 lets turbojpeg allocate the output itself. That memory must go back
  // through tjFree, so the bytes are copied into a vector first.
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  int pitch = source->Width() * tjPixelSize[format];
  int rc = tjCompress2(tj.get(), source->RawData().data(), source->Width(), pitch, source->Height(), format, &jpeg,
                       &jpegSize, subsampling, quality, TJFLAG_BOTTOMUP);
  std::vector<uint8_t> out;
  if (rc == 0 && jpeg) out.assign(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  return out;
}

bool LoadImage(Texture2D& texture, std::span<const uint8_t> data, const ImageExpectation& expected) {
  const ImageFileType type = DetectImageType(data);
  // The expected kind is compared with the detected one, so a mismatch is refused before either
  // library is called.
  if (expected.type != ImageFileType::Unknown && type != expected.type) return false;
  switch (type) {
    case ImageFileType::Jpeg: return LoadJpeg(texture, data, expected);
    case ImageFileType::Png: return LoadPng(texture, data, expected);
    default: return false;
  }
}

std::vector<uint8_t> EncodePng(int width, int height, PngPixels pixels, std::span<const uint8_t> data) {
  const std::size_t bytesPerPixel = pixels == PngPixels::Gray8 ? 1 : pixels == PngPixels::Gray16 ? 2 : 4;
  // Dividing the byte count avoids an overflowing width * height * bytesPerPixel. For 100 x 50
  // RGBA, 19999 bytes give 4999 pixels, then 49 full rows, which is below 50 and refused.
  if (width <= 0 || height <= 0 ||
      data.size() / bytesPerPixel / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
    return {};
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = pixels == PngPixels::Gray8 ? PNG_FORMAT_GRAY : pixels == PngPixels::Gray16 ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_RGBA;
  // The first call has no output buffer and only reports the size needed; the second writes the
  // file. The row stride of 0 means tightly packed rows, and the other 0 keeps 16-bit samples from
  // being reduced to 8 bits.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, data.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, data.data(), 0, nullptr)) return {};
  // The second call stores the number of bytes actually written in `size`, so the vector is
  // trimmed to it.
  out.resize(size);
  return out;
}

}  // namespace orvane::ImageCodec
