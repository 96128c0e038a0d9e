#pragma once
#include <cstddef>
#include <string_view>

namespace orvane {

// Pixel layouts of textures. Multi-byte channels are stored in native (little-endian) order.
enum class TextureFormat {
  RGBA32 = 0,     // 4 bytes: red, green, blue, alpha
  BGRA32 = 1,     // 4 bytes: blue, green, red, alpha
  ARGB32 = 2,     // 4 bytes: alpha, red, green, blue
  RGB24 = 3,      // 3 bytes: red, green, blue (alpha reads as 1)
  R8 = 4,         // 1 byte: red
  R16 = 5,        // 1 unsigned 16-bit value: red, normalised to [0, 1]
  RGBAHalf = 6,   // 4 half floats
  RGBAFloat = 7,  // 4 floats
};

// Bytes of one pixel; 0 for a value outside the enumeration.
std::size_t BytesPerPixel(TextureFormat format);

// Name of the format as written above ("RGBA32", ...), "Unknown" otherwise.
std::string_view TextureFormatName(TextureFormat format);

}  // namespace orvane
