/*
 * Checks that a JSON number fits an int or a float before it is converted, following the way
 * nlohmann::json stores it: unsigned, signed or floating point.
 */
#include "platform/json/JsonNumbers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/json/JsonMembers.h"

namespace orvane::JsonNumbers {

namespace {

[[noreturn]] void Refuse(const nlohmann::json& value, const std::string& key) {
  throw JsonMembers::JsonError("Number out of range for '" + key + "': " + value.dump());
}

}  // namespace

void RequireInt(const nlohmann::json& value, const std::string& key) {
  constexpr int64_t lo = std::numeric_limits<int>::min();
  constexpr int64_t hi = std::numeric_limits<int>::max();
  if (value.is_number_unsigned()) {
    // Compared as unsigned, because a value such as 2^64 - 1 read as int64_t would turn into -1
    // and pass.
    if (value.get<uint64_t>() > static_cast<uint64_t>(hi)) Refuse(value, key);
  } else if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < lo || v > hi) Refuse(value, key);
  } else if (value.is_number_float()) {
    // Converted by truncation: anything strictly between lo - 1 and hi + 1 fits.
    const double v = value.get<double>();
    // 2147483647.5 passes and truncates to 2147483647, while 2147483648.0 is refused. The negated
    // form also refuses NaN, for which both comparisons are false.
    if (!(v > static_cast<double>(lo) - 1.0 && v < static_cast<double>(hi) + 1.0)) Refuse(value, key);
  }
}

void RequireFloat(const nlohmann::json& value, const std::string& key) {
  if (!value.is_number_float()) return;  // every 64-bit integer is within the float range
  const double v = value.get<double>();
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) Refuse(value, key);
}

void RequireFit(const nlohmann::json& given, const nlohmann::json& shape) {
  if (!given.is_object() || !shape.is_object()) return;
  // Walks `shape`, so members it does not name are ignored. The kind in `shape` picks the check:
  // 5000000000 is refused against a default of 0 but accepted against 0.5.
  for (auto it = shape.begin(); it != shape.end(); ++it) {
    const auto g = given.find(it.key());
    if (g == given.end() || !g->is_number()) continue;
    if (it->is_number_integer())
      RequireInt(*g, it.key());
    else if (it->is_number_float())
      RequireFloat(*g, it.key());
  }
}

}  // namespace orvane::JsonNumbers
