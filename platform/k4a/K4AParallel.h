#pragma once
// Row bands of an image processed on the shared thread pool.
#include <algorithm>
#include <functional>

#include "engine/graphics/ThreadPool.h"

namespace orvane::k4a {

// Calls body(y0, y1) for bands [y0, y1) covering [0, rows); bands run in parallel.
inline void ForRowBands(int rows, const std::function<void(int, int)>& body, int band = 32) {
  const int bands = (rows + band - 1) / band;
  if (bands <= 1) {
    if (rows > 0) body(0, rows);
    return;
  }
  ThreadPool::Shared().ParallelFor(0, bands, [&](int b) { body(b * band, std::min(rows, (b + 1) * band)); });
}

}  // namespace orvane::k4a
