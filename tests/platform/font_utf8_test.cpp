/*
 * Feeds hand-written byte strings to the UTF-8 decoder, then sends single code points through the
 * encoder and back. The decoder's second argument caps the code points returned, and the optional
 * third reports whether that cap cut the text short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/font/Utf8.h"

namespace orvane::font {
namespace {

TEST(Utf8, DecodesValidTextAndReplacesEveryBadByte) {
  constexpr char32_t R = kReplacementCharacter;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<char32_t> expected;
  };
  const std::vector<Case> cases = {
      {"ascii and multi-byte", "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", {U'a', U'ü', U'€', U'\U0001F600'}},
      {"stray continuation", "a\x80z", {U'a', R, U'z'}},
      {"overlong slash", "\xC0\xAF", {R, R}},
      {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"invalid lead", "\xFF\xFE", {R, R}},
      {"cut short at the end", "x\xE2\x82", {U'x', R, R}},
      {"cut short by ascii", "\xE2\x82x", {R, R, U'x'}},
      {"largest scalar", "\xF4\x8F\xBF\xBF", {U'\U0010FFFF'}},
      {"embedded nul", std::string("a\0b", 3), {U'a', 0, U'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes, 100), c.expected) << c.what;

  bool truncated = false;
  // The cap counts code points, not bytes: the six bytes hold three ü, and a cap of 2 returns the
  // first two.
  EXPECT_EQ(DecodeUtf8("\xC3\xBC\xC3\xBC\xC3\xBC", 2, &truncated), (std::vector<char32_t>{U'ü', U'ü'}));
  EXPECT_TRUE(truncated);
  // The flag is still true from the call above, so this also shows that an exact fit writes false.
  EXPECT_EQ(DecodeUtf8("ab", 2, &truncated).size(), 2u);
  EXPECT_FALSE(truncated);
}

// Encoding gives back what decoding read, at every length boundary; non-scalars give nothing.
TEST(Utf8, EncodeRoundTripsScalarsAndDropsTheRest) {
  // Neighbours straddle each change of length, such as U+07FF (two bytes) and U+0800 (three);
  // U+D7FF and U+E000 enclose the surrogates.
  for (char32_t c : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF', U'\U00010000',
                     U'\U0010FFFF'}) {
    const std::string bytes = EncodeUtf8(c);
    EXPECT_EQ(DecodeUtf8(bytes, 10), std::vector<char32_t>{c}) << static_cast<unsigned>(c);
  }
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) EXPECT_EQ(EncodeUtf8(c), "");
}

}  // namespace
}  // namespace orvane::font
