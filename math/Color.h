/*
 * Two colour types, one computing in floats and one storing bytes, that convert into each other
 * implicitly. The float operators do not clamp, so sums and scaled colours may leave [0, 1];
 * clamping and rounding happen when the channels are turned into bytes. Alpha is handled as an
 * ordinary fourth channel throughout.
 */
#pragma once
#include <cmath>
#include <cstdint>

#include "math/Mathf.h"

namespace orvane {

// Declared early because Color has a constructor from it, whose body has to wait until Color32 is
// complete.
struct Color32;

// Colour with float channels, normally in [0, 1].
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr Color(const Color32& c);

  static const Color white, black, red, green, blue, yellow, cyan, magenta, gray, clear;

  static Color LerpUnclamped(const Color& x, const Color& y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  // Limits t, not the channels: t = 1.5 counts as 1, where LerpUnclamped would run half the
  // distance past y.
  static Color Lerp(const Color& x, const Color& y, float t) { return LerpUnclamped(x, y, Mathf::Clamp01(t)); }
};

// Colour with byte channels.
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Color32() = default;
  constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
  // Channels clamped to [0, 1] and rounded.
  Color32(const Color& c)
      : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}

  // Clamping comes first so that an overbright channel does not wrap in the cast: 1.2 gives 255,
  // while 0.5 gives 127.5 and rounds to 128.
  static std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); }
};

constexpr Color::Color(const Color32& c) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

inline constexpr Color Color::white{1, 1, 1, 1};
inline constexpr Color Color::black{0, 0, 0, 1};
inline constexpr Color Color::red{1, 0, 0, 1};
inline constexpr Color Color::green{0, 1, 0, 1};
inline constexpr Color Color::blue{0, 0, 1, 1};
// Converts to the bytes 255, 235, 4, not to an equal mix of red and green.
inline constexpr Color Color::yellow{1, 0.92156863f, 0.015686275f, 1};
inline constexpr Color Color::cyan{0, 1, 1, 1};
inline constexpr Color Color::magenta{1, 0, 1, 1};
inline constexpr Color Color::gray{0.5f, 0.5f, 0.5f, 1};
inline constexpr Color Color::clear{0, 0, 0, 0};

constexpr Color operator+(const Color& x, const Color& y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
constexpr Color operator-(const Color& x, const Color& y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
// Alpha is scaled as well: white * 0.5 is half transparent.
constexpr Color operator*(const Color& x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
constexpr Color operator*(const Color& x, const Color& y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
// Exact comparison without tolerance, so results of float arithmetic may differ in the last bit.
constexpr bool operator==(const Color& x, const Color& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
constexpr bool operator!=(const Color& x, const Color& y) { return !(x == y); }
constexpr bool operator==(const Color32& x, const Color32& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
constexpr bool operator!=(const Color32& x, const Color32& y) { return !(x == y); }

}  // namespace orvane
