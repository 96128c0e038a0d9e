/*
 * Turns floats into fixed-point text and builds the ToString methods of the vector, quaternion and
 * matrix types on it. A number is scaled to a whole count of its last decimal place, written as an
 * integer, and then split by a decimal point. The tuple helper joins such numbers, and the matrix
 * prints one tuple per row.
 */
#include "math/Format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace orvane {

void AppendFixed(std::string& out, float value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  char buf[64];
  // A float times a power of ten up to 1e9 is exact in a double, so rounding the product
  // rounds the float's own decimal value.
  const double scaled = std::round(static_cast<double>(value) * std::pow(10.0, decimals));
  // Tested before the integer cast below, which is undefined for NaN, infinity and values too
  // large for the type.
  if (!std::isfinite(value) || std::fabs(scaled) >= 9.0e15) {
    // Non-finite, or so large that the float has no fraction left to round.
    const auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(value), std::chars_format::fixed,
                                   decimals);
    // A failed conversion appends nothing.
    out.append(buf, res.ec == std::errc() ? res.ptr : buf);
    return;
  }
  const uint64_t units = static_cast<uint64_t>(std::fabs(scaled));
  // The sign depends on the rounded count: -0.04 with one decimal has zero units and becomes
  // "0.0".
  if (units != 0 && value < 0.0f) out += '-';
  const auto res = std::to_chars(buf, buf + sizeof(buf), units);
  std::string digits(buf, res.ptr);
  // Pads so that at least one digit stands before the point: 0.05 with two decimals has 5 units,
  // is padded to "005" and becomes "0.05".
  if (digits.size() <= static_cast<size_t>(decimals)) digits.insert(0, decimals + 1 - digits.size(), '0');
  const size_t whole = digits.size() - static_cast<size_t>(decimals);
  out.append(digits, 0, whole);
  if (decimals > 0) {
    out += '.';
    out.append(digits, whole, std::string::npos);
  }
}

std::string FormatFixed(float value, int decimals) {
  std::string out;
  AppendFixed(out, value, decimals);
  return out;
}

namespace {

std::string Tuple(const float* values, int count, int decimals) {
  std::string out = "(";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    AppendFixed(out, values[i], decimals);
  }
  out += ')';
  return out;
}

}  // namespace

std::string Vector2::ToString(int decimals) const {
  const float v[] = {x, y};
  return Tuple(v, 2, decimals);
}

std::string Vector3::ToString(int decimals) const {
  const float v[] = {x, y, z};
  return Tuple(v, 3, decimals);
}

std::string Vector4::ToString(int decimals) const {
  const float v[] = {x, y, z, w};
  return Tuple(v, 4, decimals);
}

std::string Quaternion::ToString(int decimals) const {
  const float v[] = {x, y, z, w};
  return Tuple(v, 4, decimals);
}

std::string Matrix4x4::ToString(int decimals) const {
  std::string out;
  for (int r = 0; r < 4; ++r) {
    const Vector4 row = GetRow(r);
    const float v[] = {row.x, row.y, row.z, row.w};
    // Every row ends in a newline, the last one included.
    out += Tuple(v, 4, decimals);
    out += '\n';
  }
  return out;
}

}  // namespace orvane
