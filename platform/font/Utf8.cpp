/*
 * Converts between UTF-8 bytes and code points in both directions. The decoder reads the sequence
 * length from each lead byte, while the encoder picks it from the size of the value. Where the
 * decoder puts a replacement character for bad input, the encoder returns an empty string.
 */
#include "platform/font/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace orvane::font {
namespace {

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::vector<char32_t> DecodeUtf8(std::string_view text, std::size_t maxCodePoints, bool* truncated) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so the byte count bounds the result, and a huge limit
  // reserves no more than that.
  out.reserve(std::min(text.size(), maxCodePoints));
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && out.size() < maxCodePoints) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int length = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, cp = b0 & 0x07, min = 0x10000;
    }
    // Checking the remaining length first keeps the loop below from reading past the end of the
    // text.
    bool valid = length > 0 && n - i >= static_cast<std::size_t>(length);
    for (int k = 1; valid && k < length; ++k) {
      const auto b = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
      valid = IsContinuation(b);
      cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (valid) {
      out.push_back(cp);
      i += static_cast<std::size_t>(length);
    } else {
      out.push_back(kReplacementCharacter);
      // Only one byte is skipped, so E2 82 41 gives two replacement characters and then 'A'.
      ++i;
    }
  }
  if (truncated) *truncated = i < n;
  return out;
}

std::string EncodeUtf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9.
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c < 0xE000) return s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace orvane::font
