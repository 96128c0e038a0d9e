#pragma once
// Minimal PNG files (stored, uncompressed deflate blocks): 8-bit grey, 16-bit grey and 8-bit RGBA.
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::cli {

enum class PngPixels { Gray8, Gray16, Rgba8 };

// `rows` holds height rows of width pixels (16-bit values in host order); false when the file
// cannot be written or the sizes do not match.
bool WritePng(const std::string& path, int width, int height, PngPixels pixels, const uint8_t* data, std::size_t bytes);

}  // namespace orvane::cli
