/*
 * Converts colour images between raw BGRA and JPEG in both directions, using a Texture2D as the
 * stop in between because the codec works on textures. Each direction checks the format first,
 * turns the rows over on the way, copies the device time stamp and answers null on failure.
 */
#include "platform/k4a/mkv/ColorJpeg.h"

#include <cstring>

#include "engine/graphics/Texture2D.h"
#include "platform/image/ImageCodec.h"

namespace orvane::k4a::mkv {
namespace {

// Textures are y up, images top row first: the rows are turned over on the way.
void CopyRowsTurned(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride, size_t row, int height) {
  // With height 3, row 0 lands in row 2, row 1 stays and row 2 lands in row 0.
  for (int y = 0; y < height; ++y)
    std::memcpy(to + static_cast<size_t>(height - 1 - y) * toStride, from + static_cast<size_t>(y) * fromStride, row);
}

}  // namespace

std::shared_ptr<Image> BgraToMjpg(const Image& bgra, int quality) {
  const int w = bgra.GetWidthPixels(), h = bgra.GetHeightPixels();
  // The last row needs just its pixels, not a full stride: 2 x 2 pixels at stride 16 need 16 + 8 =
  // 24 bytes.
  if (bgra.GetFormat() != ImageFormat::ColorBgra32 || w <= 0 || h <= 0 ||
      bgra.GetSize() < static_cast<size_t>(h - 1) * static_cast<size_t>(bgra.GetStrideBytes()) + static_cast<size_t>(w) * 4)
    return nullptr;
  Texture2D texture(w, h, TextureFormat::BGRA32);
  CopyRowsTurned(bgra.GetBuffer(), static_cast<size_t>(bgra.GetStrideBytes()), texture.RawData().data(),
                 static_cast<size_t>(w) * 4, static_cast<size_t>(w) * 4, h);
  std::vector<uint8_t> jpeg = ImageCodec::EncodeToJPG(texture, quality);
  if (jpeg.empty()) return nullptr;
  // The image borrows these bytes, so the vector lives on the heap until the release callback
  // deletes it.
  auto* bytes = new std::vector<uint8_t>(std::move(jpeg));
  auto image = Image::CreateFromBuffer(ImageFormat::ColorMjpg, w, h, 0, bytes->data(), bytes->size(),
                                       [bytes](uint8_t*) { delete bytes; });
  if (!image) {
    delete bytes;
    return nullptr;
  }
  image->SetDeviceTimestampUsec(bgra.GetDeviceTimestampUsec());
  return image;
}

std::shared_ptr<Image> MjpgToBgra(const Image& mjpg) {
  const int w = mjpg.GetWidthPixels(), h = mjpg.GetHeightPixels();
  if (mjpg.GetFormat() != ImageFormat::ColorMjpg || !mjpg.GetBuffer()) return nullptr;
  // The 1 x 1 size is a placeholder; the copy below relies on the loaded texture being w x h.
  Texture2D texture(1, 1, TextureFormat::BGRA32);
  if (!ImageCodec::LoadImage(texture, {mjpg.GetBuffer(), mjpg.GetSize()}, ImageCodec::ImageExpectation::JpegFrame(w, h)))
    return nullptr;
  auto image = Image::Create(ImageFormat::ColorBgra32, w, h);
  if (!image) return nullptr;
  // The texture's top row (y = h - 1) is the image's first.
  CopyRowsTurned(texture.RawData().data(), static_cast<size_t>(w) * 4, image->GetBuffer(),
                 static_cast<size_t>(image->GetStrideBytes()), static_cast<size_t>(w) * 4, h);
  image->SetDeviceTimestampUsec(mjpg.GetDeviceTimestampUsec());
  return image;
}

}  // namespace orvane::k4a::mkv
