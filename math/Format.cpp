#include <charconv>
#include <cmath>
#include <string>

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace orvane {
namespace {

// Fixed-point text of v, locale independent; "-0.00" is written as "0.00".
void AppendFixed(std::string& out, float v, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  double d = v;
  const double scale = std::pow(10.0, decimals);
  if (std::round(d * scale) == 0.0) d = 0.0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, decimals);
  out.append(buf, res.ec == std::errc() ? res.ptr : buf);
}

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
    out += Tuple(v, 4, decimals);
    out += '\n';
  }
  return out;
}

}  // namespace orvane
