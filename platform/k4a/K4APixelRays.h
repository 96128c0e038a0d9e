#pragma once
// Per-pixel rays of one camera: for every pixel the point (x, y, 1) at unit depth through the
// lens model, with a flag where the model has no inverse. Built once per camera and mode and
// reused by the transformations and the simulated device.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/k4a/K4ACalibration.h"

namespace orvane::k4a {

class PixelRays {
 public:
  PixelRays() = default;
  explicit PixelRays(const CameraCalibration& camera);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0; }
  // Normalised x, y of pixel (u, v) (depth 1); Valid(u, v) false outside the lens model.
  const Float2& At(int u, int v) const { return rays_[static_cast<std::size_t>(v) * width_ + u]; }
  bool Valid(int u, int v) const { return valid_[static_cast<std::size_t>(v) * width_ + u] != 0; }
  const Float2* Row(int v) const { return rays_.data() + static_cast<std::size_t>(v) * width_; }
  const uint8_t* ValidRow(int v) const { return valid_.data() + static_cast<std::size_t>(v) * width_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<Float2> rays_;
  std::vector<uint8_t> valid_;
};

}  // namespace orvane::k4a
