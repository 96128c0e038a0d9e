/*
 * Converts between pixels and 3-D points with a stream's intrinsics, and moves points between
 * sensor frames with rigid transforms. Rotations are column-major: row r, column c sits at [3 * c
 * + r]. Between is built from Inverse and TransformPoint, so all three must keep that layout.
 */
#include "platform/realsense/RsCameraModel.h"

#include <cmath>

namespace orvane::rs {

// Normalises the pixel to the plane at depth 1, then scales by depth. With ppx 320, fx 600 and no
// distortion, pixel x 620 at depth 2 gives x = 0.5, then 1.0. A depth of 0 is not refused.
bool DeprojectPixel(const Intrinsics& intr, const float pixel[2], float depth, float point[3]) {
  if (!std::isfinite(pixel[0]) || !std::isfinite(pixel[1]) || !std::isfinite(depth) || intr.fx == 0.0f ||
      intr.fy == 0.0f)
    return false;
  float x = (pixel[0] - intr.ppx) / intr.fx;
  float y = (pixel[1] - intr.ppy) / intr.fy;
  if (intr.model == Distortion::InverseBrownConrady) {
    const auto& c = intr.coeffs;
    const float r2 = x * x + y * y;
    const float f = 1 + c[0] * r2 + c[1] * r2 * r2 + c[4] * r2 * r2 * r2;
    // Both tangential terms need the uncorrected x and y, hence the separate ux and uy.
    const float ux = x * f + 2 * c[2] * x * y + c[3] * (r2 + 2 * x * x);
    const float uy = y * f + 2 * c[3] * x * y + c[2] * (r2 + 2 * y * y);
    x = ux, y = uy;
  }
  point[0] = depth * x, point[1] = depth * y, point[2] = depth;
  // Finite inputs can still overflow in the arithmetic; `point` has been written even when this
  // gives false.
  return std::isfinite(point[0]) && std::isfinite(point[1]);
}

bool ProjectPoint(const Intrinsics& intr, const float point[3], float pixel[2]) {
  // Written as !(z > 0) so that NaN is refused along with zero and negative depths.
  if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !(point[2] > 0.0f) || !std::isfinite(point[2]))
    return false;
  float x = point[0] / point[2], y = point[1] / point[2];
  const auto& c = intr.coeffs;
  if (intr.model == Distortion::ModifiedBrownConrady) {
    const float r2 = x * x + y * y;
    const float f = 1 + c[0] * r2 + c[1] * r2 * r2 + c[4] * r2 * r2 * r2;
    // The tangential terms below use the radially scaled x and y, but r2 from before the scaling;
    // the order of these steps changes the result.
    x *= f, y *= f;
    const float dx = x + 2 * c[2] * x * y + c[3] * (r2 + 2 * x * x);
    const float dy = y + 2 * c[3] * x * y + c[2] * (r2 + 2 * y * y);
    x = dx, y = dy;
  } else if (intr.model == Distortion::FTheta) {
    const float r = std::sqrt(x * x + y * y);
    // At the centre the scale tends to 2 tan(w/2) / w; a zero radius is never divided by.
    if (c[0] != 0.0f) {
      const float scale = r > 1e-12f ? std::atan(2 * r * std::tan(c[0] / 2)) / c[0] / r : 2 * std::tan(c[0] / 2) / c[0];
      x *= scale, y *= scale;
    }
  }
  pixel[0] = x * intr.fx + intr.ppx, pixel[1] = y * intr.fy + intr.ppy;
  return std::isfinite(pixel[0]) && std::isfinite(pixel[1]);
}

void TransformPoint(const Extrinsics& e, const float from[3], float to[3]) {
  const auto& r = e.rotation;
  // Copied first, so `from` and `to` may be the same array.
  const float x = from[0], y = from[1], z = from[2];
  to[0] = r[0] * x + r[3] * y + r[6] * z + e.translation[0];
  to[1] = r[1] * x + r[4] * y + r[7] * z + e.translation[1];
  to[2] = r[2] * x + r[5] * y + r[8] * z + e.translation[2];
}

Extrinsics Inverse(const Extrinsics& e) {
  Extrinsics out;
  // Transpose of a column-major rotation; t' = -R^T t.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out.rotation[3 * c + r] = e.rotation[3 * r + c];
  for (int r = 0; r < 3; ++r) {
    float t = 0.0f;
    // Uses the already transposed rotation in `out`, so the loop above must run first.
    for (int k = 0; k < 3; ++k) t -= out.rotation[3 * k + r] * e.translation[k];
    out.translation[r] = t;
  }
  return out;
}

Extrinsics Between(const Extrinsics& fromToRef, const Extrinsics& toToRef) {
  // to <- ref <- from: T_to^-1 * T_from.
  const Extrinsics refToTo = Inverse(toToRef);
  Extrinsics out;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) {
      float v = 0.0f;
      for (int k = 0; k < 3; ++k) v += refToTo.rotation[3 * k + r] * fromToRef.rotation[3 * c + k];
      out.rotation[3 * c + r] = v;
    }
  // The origin of `from`, carried into `to`: with identity rotations and x translations 0.10 and
  // 0.04, the result is 0.06.
  TransformPoint(refToTo, fromToRef.translation.data(), out.translation.data());
  return out;
}

}  // namespace orvane::rs
