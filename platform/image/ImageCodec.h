#pragma once
// JPEG encoding and JPEG/PNG decoding of textures. Textures have y up: the first (top) row of
// an image file is the texture's row y = height - 1.
#include "engine/graphics/Texture2D.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::ImageCodec {

// Largest image a decoder accepts: each side at most Texture::MaxSize, and at most this many
// pixels in all (an image file's header alone must not make us allocate gigabytes).
inline constexpr int64_t kMaxDecodedPixels = int64_t{1} << 26;

// JPEGs come from the sensors' colour cameras, whose largest mode is 4096 x 3072: a JPEG whose
// header names a larger image (in either orientation) is refused before it is decompressed.
inline constexpr int kMaxJpegLongSide = 4096;
inline constexpr int kMaxJpegShortSide = 3072;

enum class ImageFileType { Unknown, Jpeg, Png };
ImageFileType DetectImageType(std::span<const uint8_t> data);

// Baseline JPEG at `quality` (clamped to 1..100), 4:2:0 chroma (grey for R8 textures).
// Empty when the texture has no pixels or the encoder fails.
std::vector<uint8_t> EncodeToJPG(const Texture2D& texture, int quality = 75);

// Decodes a JPEG or PNG file into `texture`, which takes the file's size and keeps its format.
// False, with the texture unchanged, for data that is not a complete image of a supported kind.
// A JPEG must decode without a single decoder warning (truncated or corrupt data) and within the
// decoder's bound on progressive scans.
bool LoadImage(Texture2D& texture, std::span<const uint8_t> data);

}  // namespace orvane::ImageCodec
