#pragma once
// LZ4 block codec (raw blocks: no frame header, no checksum).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::net {

// Largest block LZ4 may produce for `inputSize` bytes; 0 when the input is too large for a block.
std::size_t Lz4Bound(std::size_t inputSize);

// Most bytes a block of `blockSize` bytes can decode to: a sequence's token and offset (3 bytes)
// give at most 19 bytes, every further byte at most 255.
inline constexpr std::size_t kLz4MaxExpansion = 255;
inline std::size_t Lz4MaxDecodedSize(std::size_t blockSize) { return blockSize * kLz4MaxExpansion; }

// Compresses into `out` (resized to the block size); false when the input is too large.
bool Lz4Compress(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

// Decodes a block into exactly `expectedSize` bytes with the bounds-checked decoder; false when
// the block is malformed or decodes to any other length.
bool Lz4DecompressExact(const uint8_t* block, std::size_t blockSize, std::size_t expectedSize,
                        std::vector<uint8_t>& out);

}  // namespace orvane::net
