#pragma once
// Whole numbers in option values: decimal digits only, so signs, spaces and overflow are refused.
#include <cstddef>
#include <optional>
#include <string_view>

namespace orvane::cli {

// The value of 1 to `maxDigits` (at most 18) decimal digits; none for anything else.
inline std::optional<long long> ParseWholeNumber(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits || maxDigits > 18) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace orvane::cli
