/*
 * Tabulates the inverse lens model for a whole camera, row by row, so that each solve can start
 * from its left neighbour's.
 */
#include "platform/k4a/K4APixelRays.h"

#include <memory>

namespace orvane::k4a {

PixelRays::PixelRays(const CameraCalibration& camera) {
  // Returning here leaves the width at 0, so Empty() reports true.
  if (camera.resolutionWidth <= 0 || camera.resolutionHeight <= 0 || !IntrinsicsUsable(camera.intrinsics)) return;
  width_ = camera.resolutionWidth;
  height_ = camera.resolutionHeight;
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  rays_.assign(count, Float2{});
  valid_.assign(count, 0);
  std::vector<Float3> points(static_cast<size_t>(width_));
  // A plain bool array, because std::vector<bool> cannot supply the bool pointer the row solver
  // writes through.
  auto flags = std::make_unique<bool[]>(static_cast<size_t>(width_));
  for (int v = 0; v < height_; ++v) {
    UnprojectPixelRow(camera.intrinsics, static_cast<float>(v), width_, 1.0f, points.data(), flags.get());
    Float2* row = rays_.data() + static_cast<size_t>(v) * width_;
    uint8_t* valid = valid_.data() + static_cast<size_t>(v) * width_;
    for (int u = 0; u < width_; ++u) {
      if (!flags[u]) continue;
      row[u] = {points[u].x, points[u].y};
      valid[u] = 1;
    }
  }
}

}  // namespace orvane::k4a
