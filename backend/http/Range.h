#pragma once
// A `Range: bytes=...` request header against a file of a known size.
#include <cstdint>
#include <string_view>

namespace orvane::backend {

struct ByteRange {
  enum class Kind {
    Whole,          // no range asked for, or one this server ignores (several ranges, another unit)
    Part,           // [first, first + length)
    Unsatisfiable,  // 416
  };
  Kind kind = Kind::Whole;
  uint64_t first = 0;
  uint64_t length = 0;
};

// `header` is the Range value, or null without one.
ByteRange ParseByteRange(const std::string* header, uint64_t size);

}  // namespace orvane::backend
