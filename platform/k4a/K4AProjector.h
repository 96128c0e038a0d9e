#pragma once
// ProjectToPixel for many points of one camera: the lens parameters checked and converted once,
// the model evaluated in single precision (within a few thousandths of a pixel of
// ProjectToPixel).
#include <cmath>

#include "platform/k4a/K4ACalibration.h"

namespace orvane::k4a {

class Projector {
 public:
  explicit Projector(const Intrinsics& intr)
      : usable_(IntrinsicsUsable(intr)), cx_(intr[kCx]), cy_(intr[kCy]), fx_(intr[kFx]), fy_(intr[kFy]),
        k1_(intr[kK1]), k2_(intr[kK2]), k3_(intr[kK3]), k4_(intr[kK4]), k5_(intr[kK5]), k6_(intr[kK6]),
        codx_(intr[kCodx]), cody_(intr[kCody]), p1_(intr[kP1]), p2_(intr[kP2]),
        radius2_(intr[kMetricRadius] > 0.0f ? intr[kMetricRadius] * intr[kMetricRadius] : INFINITY) {}

  bool Usable() const { return usable_; }

  // False where ProjectToPixel answers Invalid or Failed.
  bool Project(const Float3& p, Float2& pixel) const {
    if (!usable_ || !(p.z > 0.0f)) return false;
    const float x = p.x / p.z - codx_, y = p.y / p.z - cody_;
    const float r2 = x * x + y * y;
    if (!(r2 <= radius2_)) return false;
    const float den = 1.0f + r2 * (k4_ + r2 * (k5_ + r2 * k6_));
    if (!(den > 0.0f)) return false;
    const float radial = (1.0f + r2 * (k1_ + r2 * (k2_ + r2 * k3_))) / den;
    const float xd = x * radial + 2.0f * p1_ * x * y + p2_ * (r2 + 2.0f * x * x);
    const float yd = y * radial + p1_ * (r2 + 2.0f * y * y) + 2.0f * p2_ * x * y;
    pixel = {(xd + codx_) * fx_ + cx_, (yd + cody_) * fy_ + cy_};
    return std::isfinite(pixel.x) && std::isfinite(pixel.y);
  }

 private:
  bool usable_;
  float cx_, cy_, fx_, fy_, k1_, k2_, k3_, k4_, k5_, k6_, codx_, cody_, p1_, p2_, radius2_;
};

}  // namespace orvane::k4a
