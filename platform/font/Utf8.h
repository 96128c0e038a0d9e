#pragma once
// UTF-8 to code points. Every byte that does not start a valid, shortest-form sequence of a
// scalar value (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF, a
// sequence cut short) becomes one U+FFFD and decoding resumes at the next byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::font {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// At most `maxCodePoints` code points; `truncated` (when given) tells whether text was left over.
std::vector<char32_t> DecodeUtf8(std::string_view text, std::size_t maxCodePoints, bool* truncated = nullptr);

// One scalar value as UTF-8; surrogates and values above U+10FFFF give nothing.
std::string EncodeUtf8(char32_t c);

}  // namespace orvane::font
