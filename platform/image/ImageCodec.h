#pragma once
// JPEG encoding and JPEG/PNG decoding of textures, and PNG encoding of plain pixel rows. Textures have y up: the first (top) row of
// an image file is the texture's row y = height - 1.
#include "engine/graphics/Texture2D.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::ImageCodec {

// Largest image a decoder accepts: each side at most Texture::MaxSize, and at most this many
// pixels in all (an image file's header alone must not make us allocate gigabytes).
inline constexpr int64_t kMaxDecodedPixels = int64_t{1} << 26;

// Images come from the sensors' colour cameras, whose largest mode is 4096 x 3072: an image whose
// header names a larger one (in either orientation) is refused before it is decompressed.
inline constexpr int kMaxJpegLongSide = 4096;
inline constexpr int kMaxJpegShortSide = 3072;

enum class ImageFileType { Unknown, Jpeg, Png };
ImageFileType DetectImageType(std::span<const uint8_t> data);

// Baseline JPEG at `quality` (clamped to 1..100), 4:2:0 chroma (grey for R8 textures).
// Empty when the texture has no pixels or the encoder fails.
std::vector<uint8_t> EncodeToJPG(const Texture2D& texture, int quality = 75);

// Pixel layouts of EncodePng: 8-bit grey, 16-bit grey (samples in host order, written as the
// linear values they are: depth in millimetres, infrared), 8-bit RGBA.
enum class PngPixels { Gray8, Gray16, Rgba8 };
// A PNG of `height` rows of `width` pixels, top row first. Empty when `data` holds fewer bytes
// than that or the encoder fails.
std::vector<uint8_t> EncodePng(int width, int height, PngPixels pixels, std::span<const uint8_t> data);

// What a caller accepts. `type` Unknown takes JPEG and PNG; a width and height above 0 ask for
// exactly that size. Both are checked against the file's header before anything is decompressed,
// so a frame of the wrong kind or size costs no decoding.
struct ImageExpectation {
  ImageFileType type = ImageFileType::Unknown;
  int width = 0;
  int height = 0;

  static ImageExpectation Any() { return {}; }
  static ImageExpectation Jpeg() { return {ImageFileType::Jpeg, 0, 0}; }
  // A camera frame: a JPEG of exactly width x height.
  static ImageExpectation JpegFrame(int width, int height) { return {ImageFileType::Jpeg, width, height}; }
};

// The one decoding entry point: decodes a JPEG or PNG file into `texture`, which takes the file's
// size and keeps its format. False, with the texture unchanged, for data that is not a complete
// image of a supported kind, or not what `expected` asks for. Every image is capped at the
// largest colour camera image (kMaxJpegLongSide x kMaxJpegShortSide, either way up) before it is
// decompressed. A JPEG must decode without a single decoder warning (truncated or corrupt data)
// and within the decoder's bound on progressive scans.
bool LoadImage(Texture2D& texture, std::span<const uint8_t> data, const ImageExpectation& expected = {});

}  // namespace orvane::ImageCodec
