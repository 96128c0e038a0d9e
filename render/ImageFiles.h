#pragma once
// Screenshots and frame dumps: a read-back image to PNG or JPEG bytes or files. The top image
// row is the texture's row y = height - 1, as the image codec reads files.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/Texture2D.h"

namespace orvane::render {

// 8-bit RGBA PNG of any texture format; empty for a texture without pixels.
std::vector<std::uint8_t> EncodePng(const Texture2D& texture);

// Writes `texture` as PNG (".png") or JPEG (".jpg", ".jpeg", at `jpegQuality`) by the path's
// extension, replacing the file whole. False for another extension or a failed write.
bool SaveImage(const std::string& path, const Texture2D& texture, int jpegQuality = 90);

}  // namespace orvane::render
