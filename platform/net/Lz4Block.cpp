/*
 * Wraps the LZ4 block functions for byte vectors: compression sizes the output for the worst case
 * and then trims it, while decoding demands an exact length, which the caller must carry
 * separately because a raw block does not store it.
 */
#include "platform/net/Lz4Block.h"

#include <climits>

#include <lz4.h>

namespace orvane::net {

std::size_t Lz4Bound(std::size_t inputSize) {
  if (inputSize > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
  return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(inputSize)));
}

bool Lz4Compress(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
  const std::size_t bound = Lz4Bound(size);
  if (bound == 0 && size != 0) return false;
  out.resize(bound);
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(size), static_cast<int>(bound));
  if (n <= 0 && size != 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return true;
}

bool Lz4DecompressExact(const uint8_t* block, std::size_t blockSize, std::size_t expectedSize,
                        std::vector<uint8_t>& out) {
  // LZ4 takes int sizes, so a larger value would not survive the casts below. This exit leaves out
  // untouched, while a failed decode clears it.
  if (blockSize > static_cast<std::size_t>(INT_MAX) || expectedSize > static_cast<std::size_t>(INT_MAX)) return false;
  out.resize(expectedSize);
  // The safe decoder needs a non-null destination even for an empty result.
  char empty = 0;
  char* dst = expectedSize ? reinterpret_cast<char*>(out.data()) : &empty;
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block), dst, static_cast<int>(blockSize),
                                    static_cast<int>(expectedSize));
  // A negative count means a malformed block. A block that ends early gives a smaller count, such
  // as 90 for 100 expected, and is refused too.
  if (n < 0 || static_cast<std::size_t>(n) != expectedSize) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace orvane::net
