/*
 * Moves a vector into storage shared by all copies and compares byte ranges, length first.
 */
#include "engine/ByteArray.h"

#include <cstring>

namespace orvane {

ByteArray::ByteArray(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  data_ = owned->data();
  size_ = owned->size();
  owner_ = std::move(owned);
}

bool ByteArray::Equal(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Empty ranges may hold a null pointer, which memcmp must not receive.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace orvane
