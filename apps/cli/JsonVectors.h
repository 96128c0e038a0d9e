#pragma once
// Numbers and vectors in the JSON that commands print.
#include <charconv>

#include <nlohmann/json.hpp>

#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane::cli {

using OrderedJson = nlohmann::ordered_json;  // keeps the keys in the documented order

// The float as the shortest decimal that reads back to it, so that JSON shows 0.1, not 0.100000001.
inline double Shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  double d = 0.0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

inline OrderedJson Vec(const Vector3& v) { return OrderedJson::array({Shortest(v.x), Shortest(v.y), Shortest(v.z)}); }

// [x, y, z, w]
inline OrderedJson Quat(const Quaternion& q) {
  return OrderedJson::array({Shortest(q.x), Shortest(q.y), Shortest(q.z), Shortest(q.w)});
}

}  // namespace orvane::cli
