/*
 * Turns a Range header into one span of a file of `size` bytes. Malformed or unsupported values
 * fall back to the whole file, while a well-formed range that covers no byte is Unsatisfiable. A
 * Part always has a nonzero length and lies inside the file.
 */
#include "backend/http/Range.h"

#include <optional>
#include <string>

namespace orvane::backend {
namespace {

std::optional<uint64_t> Decimal(std::string_view text) {
  // The largest 19-digit number is below 2^64, so the sum below cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

ByteRange ParseByteRange(const std::string* header, uint64_t size) {
  ByteRange whole;
  if (!header) return whole;
  std::string_view spec = Trimmed(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (!spec.starts_with(kUnit)) return whole;
  spec = Trimmed(spec.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return whole;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = Trimmed(spec.substr(0, dash));
  const std::string_view lastText = Trimmed(spec.substr(dash + 1));
  ByteRange range;
  range.kind = ByteRange::Kind::Unsatisfiable;
  if (firstText.empty()) {  // the last N bytes
    const auto suffix = Decimal(lastText);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return range;
    range.kind = ByteRange::Kind::Part;
    // A suffix longer than the file is cut to it: `bytes=-500` of 200 bytes gives first 0, length
    // 200.
    range.length = *suffix < size ? *suffix : size;
    range.first = size - range.length;
    return range;
  }
  const auto first = Decimal(firstText);
  if (!first) return whole;
  std::optional<uint64_t> last;
  if (!lastText.empty()) {
    last = Decimal(lastText);
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return range;
  // `last` is inclusive and `end` exclusive. Of 100 bytes, `90-200` ends at 100 with length 10,
  // and `0-9` ends at 10, also with length 10. Comparing before adding 1 keeps `end` within
  // `size`.
  const uint64_t end = last && *last < size ? *last + 1 : size;
  range.kind = ByteRange::Kind::Part;
  range.first = *first;
  range.length = end - *first;
  return range;
}

}  // namespace orvane::backend
