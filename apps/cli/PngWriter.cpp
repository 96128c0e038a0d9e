/*
 * Writes a PNG without a compression library by wrapping the pixels in stored deflate blocks.
 * WritePng checks the sizes, lays out the filtered rows, wraps them as a zlib stream and passes
 * each part to Chunk, which adds length and checksum. The whole file is built in memory before it
 * is written.
 */
#include "PngWriter.h"

#include <array>
#include <fstream>

namespace orvane::cli {
namespace {

// Table-driven CRC-32 that returns the running value without the final inversion, which Chunk
// applies. The table is built once, on the first call.
uint32_t Crc(const uint8_t* p, std::size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
  // The length counts the data alone, while the checksum covers the four type characters as well.
  Be32(file, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  file.insert(file.end(), body.begin(), body.end());
  Be32(file, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, PngPixels pixels, const uint8_t* data, std::size_t bytes) {
  const int bpp = pixels == PngPixels::Gray8 ? 1 : pixels == PngPixels::Gray16 ? 2 : 4;
  // Widening to size_t before multiplying keeps large sizes from overflowing int. A longer buffer
  // is accepted and its tail ignored.
  if (width <= 0 || height <= 0 || !data || bytes < static_cast<std::size_t>(width) * height * bpp) return false;
  // Filter byte 0 before every row; 16-bit samples big-endian.
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * bpp + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* row = data + static_cast<std::size_t>(y) * width * bpp;
    for (int x = 0; x < width; ++x) {
      if (pixels == PngPixels::Gray16) {
        // Samples are read low byte first: 34 12 in memory is 0x1234 and goes out as 12 34.
        const uint16_t v = static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
        raw.push_back(static_cast<uint8_t>(v >> 8));
        raw.push_back(static_cast<uint8_t>(v));
      } else {
        raw.insert(raw.end(), row + x * bpp, row + (x + 1) * bpp);
      }
    }
  }
  // The two-byte zlib header; the blocks and an Adler-32 checksum of the raw bytes follow.
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  // Both sums are reduced at each byte, so they cannot overflow. Raw bytes 0, 5 give a = 6 and b =
  // 7, stored as 0x00070006.
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  // A stored block has a 16-bit length, hence at most 65535 bytes: 100000 raw bytes become blocks
  // of 65535 and 34465, the second flagged as last.
  for (std::size_t off = 0; off < raw.size() || off == 0; off += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - off);
    z.push_back(off + n >= raw.size() ? 1 : 0);
    // Length and then its complement, both low byte first, unlike the big-endian PNG fields.
    z.push_back(static_cast<uint8_t>(n)), z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n)), z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
    if (raw.empty()) break;
  }
  Be32(z, (b << 16) | a);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, static_cast<uint32_t>(width));
  Be32(ihdr, static_cast<uint32_t>(height));
  ihdr.push_back(pixels == PngPixels::Gray16 ? 16 : 8);
  // Colour type 6 is RGBA and 0 is greyscale; the three zeros after it select deflate, the
  // standard filters and no interlacing.
  ihdr.push_back(pixels == PngPixels::Rgba8 ? 6 : 0);
  ihdr.insert(ihdr.end(), {0, 0, 0});
  Chunk(file, "IHDR", ihdr);
  Chunk(file, "IDAT", z);
  Chunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace orvane::cli
