/*
 * Turns textures into PNG or JPEG bytes and writes them to disk, with the format chosen from the
 * path's extension; an empty byte list stands for failure throughout.
 */
#include "render/ImageFiles.h"

#include <algorithm>
#include <cctype>

#include "engine/Files.h"
#include "platform/image/ImageCodec.h"

namespace orvane::render {

std::vector<std::uint8_t> EncodePng(const Texture2D& texture) {
  const int w = texture.Width(), h = texture.Height();
  if (w == 0 || h == 0 || texture.RawData().empty()) return {};
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  const std::vector<Color32> pixels = texture.GetPixels32();
  for (int y = 0; y < h; ++y) {
    // Flips the rows, as texture row 0 is the bottom one: with h = 720, y = 0 lands in output row
    // 719.
    std::uint8_t* row = rgba.data() + static_cast<std::size_t>(h - 1 - y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const Color32& c = pixels[static_cast<std::size_t>(y) * w + x];
      row[x * 4 + 0] = c.r;
      row[x * 4 + 1] = c.g;
      row[x * 4 + 2] = c.b;
      row[x * 4 + 3] = c.a;
    }
  }
  return ImageCodec::EncodePng(w, h, ImageCodec::PngPixels::Rgba8, rgba);
}

bool SaveImage(const std::string& path, const Texture2D& texture, int jpegQuality) {
  // Without a dot find_last_of gives npos, min turns that into the path's length, and the empty
  // extension is refused below.
  std::string ext = path.substr(std::min(path.size(), path.find_last_of('.')));
  // The unsigned char parameter matters, since tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<std::uint8_t> bytes;
  if (ext == ".png") {
    bytes = EncodePng(texture);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    bytes = ImageCodec::EncodeToJPG(texture, jpegQuality);
  } else {
    return false;
  }
  // When encoding gave nothing, no write is tried and an existing file stays as it was.
  return !bytes.empty() && Files::WriteAllBytes(path, bytes);
}

}  // namespace orvane::render
