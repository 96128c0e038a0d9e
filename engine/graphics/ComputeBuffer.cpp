/*
 * Checks a buffer's size before allocating its zeroed bytes, and empties it on release.
 */
#include "engine/graphics/ComputeBuffer.h"

#include <stdexcept>
#include <string>

namespace orvane {

bool ComputeBuffer::IsValidSize(int count, int stride) {
  // The sign checks come first because a negative int cast to size_t becomes huge. The byte limit
  // is inclusive: 1048576 elements of 2048 bytes just pass.
  return count > 0 && stride > 0 && stride <= MaxStride && stride % 4 == 0 &&
         static_cast<std::size_t>(count) * static_cast<std::size_t>(stride) <= MaxBytes;
}

ComputeBuffer::ComputeBuffer(int count, int stride) {
  if (!IsValidSize(count, stride))
    throw std::invalid_argument("invalid compute buffer size: count " + std::to_string(count) + ", stride " +
                                std::to_string(stride));
  count_ = count;
  stride_ = stride;
  bytes_.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(stride), 0);
}

void ComputeBuffer::Release() {
  count_ = 0;
  stride_ = 0;
  bytes_.clear();
  // clear keeps the capacity; this asks for the memory itself back.
  bytes_.shrink_to_fit();
}

}  // namespace orvane
