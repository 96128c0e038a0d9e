/*
 * Maps each pixel format to its byte size and its name through two switches without a default, so
 * a compiler that warns about unhandled enumerators can point at a newly added format.
 */
#include "engine/graphics/TextureFormat.h"

namespace orvane {

std::size_t BytesPerPixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA32:
    case TextureFormat::BGRA32:
    case TextureFormat::ARGB32: return 4;
    case TextureFormat::RGB24: return 3;
    case TextureFormat::R8: return 1;
    case TextureFormat::R16: return 2;
    case TextureFormat::RGBAHalf: return 8;
    case TextureFormat::RGBAFloat: return 16;
  }
  // A size computed from this, as in Texture::ByteSize, is then 0 too.
  return 0;
}

std::string_view TextureFormatName(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA32: return "RGBA32";
    case TextureFormat::BGRA32: return "BGRA32";
    case TextureFormat::ARGB32: return "ARGB32";
    case TextureFormat::RGB24: return "RGB24";
    case TextureFormat::R8: return "R8";
    case TextureFormat::R16: return "R16";
    case TextureFormat::RGBAHalf: return "RGBAHalf";
    case TextureFormat::RGBAFloat: return "RGBAFloat";
  }
  return "Unknown";
}

}  // namespace orvane
