/*
 * Maps pixels to 3-D points and back through the lens model, and moves points between sensors.
 * Projection evaluates the distortion directly, while unprojection has to invert it with damped
 * Newton steps, because the rational polynomial has no closed inverse. The Calibration methods
 * combine these free functions with rigid transforms that pass through the depth camera's frame.
 * The conversions clear their output before they test anything, so a Failed or Invalid result
 * leaves zeros. The maths runs in double and is rounded to float at the end, except in
 * Extrinsics::Apply, which works in float.
 */
#include "platform/k4a/K4ACalibration.h"

#include <cmath>

namespace orvane::k4a {
namespace {

// Distortion of normalised coordinates relative to the centre of distortion, with its Jacobian.
struct Lens {
  // Widened from the float parameters so that the polynomials and the Newton residuals are
  // computed in double; the solver's tolerance is far below float precision.
  double k1, k2, k3, k4, k5, k6, p1, p2;

  explicit Lens(const Intrinsics& intr)
      : k1(intr[kK1]), k2(intr[kK2]), k3(intr[kK3]), k4(intr[kK4]), k5(intr[kK5]), k6(intr[kK6]),
        p1(intr[kP1]), p2(intr[kP2]) {}

  // False where the rational radial term has no positive denominator (outside the model).
  bool Distort(double x, double y, double& xd, double& yd, double* jac = nullptr) const {
    const double r2 = x * x + y * y;
    const double num = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
    const double den = 1.0 + r2 * (k4 + r2 * (k5 + r2 * k6));
    // Written as a negated comparison so that a NaN denominator is refused too. With k4 = -1 and
    // k5 = k6 = 0, a point at r2 = 1 gives den = 0 and is outside the model.
    if (!(den > 0.0)) return false;
    const double radial = num / den;
    xd = x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
    yd = y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
    if (jac != nullptr) {
      const double dnum = k1 + r2 * (2.0 * k2 + 3.0 * k3 * r2);
      const double dden = k4 + r2 * (2.0 * k5 + 3.0 * k6 * r2);
      // Quotient rule on num / den. The entries below multiply it by dr2/dx = 2x or dr2/dy = 2y.
      const double dRadial = (dnum * den - num * dden) / (den * den);  // d radial / d r2
      jac[0] = radial + 2.0 * x * x * dRadial + 2.0 * p1 * y + 6.0 * p2 * x;  // dxd/dx
      jac[1] = 2.0 * x * y * dRadial + 2.0 * p1 * x + 2.0 * p2 * y;           // dxd/dy
      // Both mixed derivatives come to the same expression, so the Jacobian is symmetric.
      jac[2] = jac[1];                                                         // dyd/dx
      jac[3] = radial + 2.0 * y * y * dRadial + 6.0 * p1 * y + 2.0 * p2 * x;  // dyd/dy
    }
    return std::isfinite(xd) && std::isfinite(yd);
  }
};

// Compares squares, with the limit itself included: radius 2 accepts (1, 1) because 2 <= 4.
// Coordinates are undistorted and relative to the centre of distortion, so callers subtract codx
// and cody first.
bool WithinRadius(const Intrinsics& intr, double x, double y) {
  const double radius = intr[kMetricRadius];
  return radius <= 0.0 || x * x + y * y <= radius * radius;
}

// Residual of the distortion at (x, y) against the target; infinite outside the model.
double Residual(const Lens& lens, double x, double y, double tx, double ty, double& fx, double& fy,
                double* jac = nullptr) {
  double xd = 0.0;
  double yd = 0.0;
  // Infinity compares as worse than any finite residual, so the step halving in Undistort backs
  // away from such a point. fx and fy keep their old values here.
  if (!lens.Distort(x, y, xd, yd, jac)) return INFINITY;
  fx = xd - tx;
  fy = yd - ty;
  return fx * fx + fy * fy;
}

// Solves Distort(x, y) = (tx, ty) by damped Newton steps from (x, y); false when it does not
// converge. `jac` gets the Jacobian at the solution.
bool Undistort(const Lens& lens, double tx, double ty, double& x, double& y, double* jac) {
  constexpr int kMaxIterations = 50;
  constexpr double kTolerance2 = 1e-20;  // squared, normalised units (about 1e-7 px)
  double fx = 0.0;
  double fy = 0.0;
  // Evaluated before the loop because the first step needs the Jacobian, and because a start that
  // already fits must still hand `jac` to the caller. An infinite start skips the loop and fails
  // the final test.
  double err = Residual(lens, x, y, tx, ty, fx, fy, jac);
  for (int i = 0; i < kMaxIterations && std::isfinite(err) && err > kTolerance2; ++i) {
    const double det = jac[0] * jac[3] - jac[1] * jac[2];
    // A nearly singular Jacobian has no usable inverse, and dividing by it would throw the step
    // far away.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    // The step is minus the inverse Jacobian times the residual, with the 2x2 inverse written out
    // through its adjugate.
    const double dx = -(jac[3] * fx - jac[1] * fy) / det;
    const double dy = -(-jac[2] * fx + jac[0] * fy) / det;
    // Halve the step until the residual falls: keeps the iteration inside the model.
    double step = 1.0;
    double nfx = 0.0;
    double nfy = 0.0;
    double njac[4];
    double nerr = INFINITY;
    // Tries steps 1, 0.5, 0.25 and so on down to 2^-29. The break skips the halving, so `step`
    // still holds the accepted length when x and y are updated.
    for (int halvings = 0; halvings < 30; ++halvings, step *= 0.5) {
      nerr = Residual(lens, x + step * dx, y + step * dy, tx, ty, nfx, nfy, njac);
      if (nerr < err) break;
    }
    // No tried step improves the residual, usually because rounding has been reached. The test
    // after the loop decides whether the point is good enough.
    if (!(nerr < err)) break;
    x += step * dx;
    y += step * dy;
    err = nerr;
    fx = nfx;
    fy = nfy;
    // The Jacobian must move together with x and y: the next step uses it, and UnprojectPixelRow
    // inverts it at the solution.
    for (int k = 0; k < 4; ++k) jac[k] = njac[k];
  }
  // Looser than the loop's goal, so a solve that stalls just short still counts: a squared
  // residual of 5e-19 passes, as the limit is 1e-18.
  return err <= kTolerance2 * 100.0;
}

// Normalised target of a pixel, relative to the centre of distortion.
struct Target {
  double tx, ty;
};

// Undoes the last step of the projection. With cx = 320, fx = 500 and codx = 0, pixel x = 420
// gives 0.2. It divides by fx and fy, so callers check IntrinsicsUsable first.
Target PixelTarget(const Intrinsics& intr, const Float2& pixel) {
  return {(pixel.x - static_cast<double>(intr[kCx])) / intr[kFx] - intr[kCodx],
          (pixel.y - static_cast<double>(intr[kCy])) / intr[kFy] - intr[kCody]};
}

Float3 Zero3() { return {}; }

}  // namespace

Float3 Extrinsics::Apply(const Float3& p) const {
  const auto& r = rotation;
  return {r[0] * p.x + r[1] * p.y + r[2] * p.z + translation[0],
          r[3] * p.x + r[4] * p.y + r[5] * p.z + translation[1],
          r[6] * p.x + r[7] * p.y + r[8] * p.z + translation[2]};
}

// Uses the transpose as the inverse rotation, which holds only while the matrix is orthonormal.
// The translation becomes -R^T t: with no rotation, (10, 0, 0) turns into (-10, 0, 0).
Extrinsics Extrinsics::Inverse() const {
  Extrinsics inv;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) inv.rotation[row * 3 + col] = rotation[col * 3 + row];
  }
  for (int row = 0; row < 3; ++row) {
    double t = 0.0;
    for (int col = 0; col < 3; ++col) {
      t -= static_cast<double>(inv.rotation[row * 3 + col]) * translation[col];
    }
    inv.translation[row] = static_cast<float>(t);
  }
  return inv;
}

// The pointer refers into this object and is valid only as long as the Calibration is.
const CameraCalibration* Calibration::Camera(CalibrationType type) const {
  switch (type) {
    case CalibrationType::Depth: return &depthCameraCalibration;
    case CalibrationType::Color: return &colorCameraCalibration;
    default: return nullptr;
  }
}

const Extrinsics* Calibration::SensorExtrinsics(CalibrationType type) const {
  switch (type) {
    case CalibrationType::Depth: return &depthCameraCalibration.extrinsics;
    case CalibrationType::Color: return &colorCameraCalibration.extrinsics;
    case CalibrationType::Gyro: return &gyroExtrinsics;
    case CalibrationType::Accel: return &accelExtrinsics;
    default: return nullptr;
  }
}

bool Calibration::SourceToTarget(CalibrationType from, CalibrationType to, Extrinsics& out) const {
  const Extrinsics* src = SensorExtrinsics(from);
  const Extrinsics* dst = SensorExtrinsics(to);
  if (src == nullptr || dst == nullptr) return false;
  out = Extrinsics{};
  // Gives the exact identity instead of R R^T with its rounding. It comes after the null checks,
  // so Unknown to Unknown still fails.
  if (from == to) return true;
  // to <- depth <- from: R = Rdst Rsrc^T, t = tdst - R tsrc.
  double r[9];
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      double v = 0.0;
      // Indexing the source by [col * 3 + k] reads its transpose, which undoes the source
      // rotation.
      for (int k = 0; k < 3; ++k) v += static_cast<double>(dst->rotation[row * 3 + k]) * src->rotation[col * 3 + k];
      r[row * 3 + col] = v;
      out.rotation[row * 3 + col] = static_cast<float>(v);
    }
  }
  for (int row = 0; row < 3; ++row) {
    // Works from the double matrix, not from the rounded out.rotation. Without rotation, tdst = 5
    // and tsrc = 2 give t = 3.
    double t = dst->translation[row];
    for (int col = 0; col < 3; ++col) t -= r[row * 3 + col] * src->translation[col];
    out.translation[row] = static_cast<float>(t);
  }
  return true;
}

// Guards the rest of the file: the two accepted models share the formula in Lens, all 15
// parameters must have been supplied, and non-zero focal lengths keep PixelTarget from dividing by
// zero.
bool IntrinsicsUsable(const Intrinsics& intr) {
  if (intr.model != LensModel::BrownConrady && intr.model != LensModel::Rational6KT) return false;
  if (intr.parameterCount < kIntrinsicParamCount) return false;
  for (float p : intr.parameters) {
    if (!std::isfinite(p)) return false;
  }
  return intr[kFx] != 0.0f && intr[kFy] != 0.0f;
}

ConversionResult ProjectToPixel(const Intrinsics& intr, const Float3& point, Float2& pixel) {
  pixel = {};
  if (!IntrinsicsUsable(intr)) return ConversionResult::Failed;
  if (!(point.z > 0.0f) || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
    return ConversionResult::Invalid;
  }
  const double codx = intr[kCodx];
  const double cody = intr[kCody];
  const double x = static_cast<double>(point.x) / point.z - codx;
  const double y = static_cast<double>(point.y) / point.z - cody;
  // Tested before distorting, because beyond the radius the polynomial can fold back and put a
  // far-off point on a plausible pixel.
  if (!WithinRadius(intr, x, y)) return ConversionResult::Invalid;
  double xd = 0.0;
  double yd = 0.0;
  if (!Lens(intr).Distort(x, y, xd, yd)) return ConversionResult::Invalid;
  const double u = (xd + codx) * intr[kFx] + intr[kCx];
  const double v = (yd + cody) * intr[kFy] + intr[kCy];
  if (!std::isfinite(u) || !std::isfinite(v)) return ConversionResult::Invalid;
  pixel = {static_cast<float>(u), static_cast<float>(v)};
  return ConversionResult::Valid;
}

ConversionResult UnprojectFromPixel(const Intrinsics& intr, const Float2& pixel, float depth, Float3& point) {
  point = Zero3();
  if (!IntrinsicsUsable(intr)) return ConversionResult::Failed;
  if (!(depth > 0.0f) || !std::isfinite(depth) || !std::isfinite(pixel.x) || !std::isfinite(pixel.y)) {
    return ConversionResult::Invalid;
  }
  const Target t = PixelTarget(intr, pixel);
  // The distorted position is the starting guess, close to the solution where distortion is mild.
  double x = t.tx;
  double y = t.ty;
  double jac[4];
  if (!Undistort(Lens(intr), t.tx, t.ty, x, y, jac)) return ConversionResult::Invalid;
  // Newton may converge to a root of the polynomial beyond the radius, which is no real view ray.
  if (!WithinRadius(intr, x, y)) return ConversionResult::Invalid;
  const double codx = intr[kCodx];
  const double cody = intr[kCody];
  // `depth` is the Z coordinate, not the distance along the ray: a normalised x of 0.2 at depth
  // 1000 gives X = 200.
  point = {static_cast<float>((x + codx) * depth), static_cast<float>((y + cody) * depth), depth};
  return ConversionResult::Valid;
}

ConversionResult UnprojectPixelRow(const Intrinsics& intr, float pixelY, int count, float depth, Float3* points,
                                   bool* valid) {
  // Clears the whole row first, so the early returns and the skipped pixels below need no
  // clean-up.
  for (int i = 0; i < count; ++i) {
    points[i] = Zero3();
    if (valid != nullptr) valid[i] = false;
  }
  if (!IntrinsicsUsable(intr)) return ConversionResult::Failed;
  if (!(depth > 0.0f) || !std::isfinite(depth) || !std::isfinite(pixelY)) return ConversionResult::Invalid;
  const Lens lens(intr);
  const double codx = intr[kCodx];
  const double cody = intr[kCody];
  // The previous pixel's solution and the inverse of the Jacobian there; the first order step
  // from it to this pixel's target leaves an error of the order of a pixel squared, which one or
  // two Newton steps remove.
  bool seeded = false;
  double px = 0.0, py = 0.0, ptx = 0.0, pty = 0.0, inv[4] = {};
  for (int i = 0; i < count; ++i) {
    const Target t = PixelTarget(intr, {static_cast<float>(i), pixelY});
    double x = t.tx;
    double y = t.ty;
    double jac[4];
    bool solved = false;
    if (seeded) {
      const double dtx = t.tx - ptx;
      const double dty = t.ty - pty;
      x = px + inv[0] * dtx + inv[1] * dty;
      y = py + inv[2] * dtx + inv[3] * dty;
      solved = Undistort(lens, t.tx, t.ty, x, y, jac);
      // A failed solve leaves x and y at its last accepted step, so the cold start has to be
      // restored.
      if (!solved) x = t.tx, y = t.ty;
    }
    // Without a seed, or where the seeded solve fails, solve as a single pixel does.
    if (!solved) solved = Undistort(lens, t.tx, t.ty, x, y, jac);
    // Drops the old seed, so that after an unsolved or singular pixel the next one starts cold.
    seeded = false;
    if (!solved) continue;
    const double det = jac[0] * jac[3] - jac[1] * jac[2];
    if (std::isfinite(det) && std::fabs(det) >= 1e-12) {
      inv[0] = jac[3] / det, inv[1] = -jac[1] / det, inv[2] = -jac[2] / det, inv[3] = jac[0] / det;
      px = x, py = y, ptx = t.tx, pty = t.ty;
      seeded = true;
    }
    // Comes after the seed is stored: a pixel beyond the radius is reported as invalid but can
    // still seed its right neighbour.
    if (!WithinRadius(intr, x, y)) continue;
    points[i] = {static_cast<float>((x + codx) * depth), static_cast<float>((y + cody) * depth), depth};
    if (valid != nullptr) valid[i] = true;
  }
  return ConversionResult::Valid;
}

ConversionResult Calibration::Convert3DTo3D(const Float3& source, CalibrationType from, CalibrationType to,
                                            Float3& target) const {
  // Cleared before `source` is read, so the two must be separate objects.
  target = Zero3();
  Extrinsics e;
  if (!SourceToTarget(from, to, e)) return ConversionResult::Failed;
  target = from == to ? source : e.Apply(source);
  return ConversionResult::Valid;
}

ConversionResult Calibration::Convert3DTo2D(const Float3& source, CalibrationType from, CalibrationType to,
                                            Float2& target) const {
  target = {};
  const CameraCalibration* cam = Camera(to);
  Float3 p;
  if (cam == nullptr || Convert3DTo3D(source, from, to, p) != ConversionResult::Valid) {
    return ConversionResult::Failed;
  }
  return ProjectToPixel(cam->intrinsics, p, target);
}

ConversionResult Calibration::Convert2DTo3D(const Float2& source, float depth, CalibrationType from,
                                            CalibrationType to, Float3& target) const {
  target = Zero3();
  const CameraCalibration* cam = Camera(from);
  Extrinsics e;
  // Sensors are checked before the pixel, so a bad sensor gives Failed whatever the pixel. `to`
  // may be the gyro or accelerometer, as only `from` needs a lens.
  if (cam == nullptr || !SourceToTarget(from, to, e)) return ConversionResult::Failed;
  Float3 p;
  const ConversionResult r = UnprojectFromPixel(cam->intrinsics, source, depth, p);
  if (r != ConversionResult::Valid) return r;
  target = from == to ? p : e.Apply(p);
  return ConversionResult::Valid;
}

ConversionResult Calibration::Convert2DTo2D(const Float2& source, float depthMm, CalibrationType from,
                                            CalibrationType to, Float2& target) const {
  target = {};
  // Checked first so that a target without a lens gives Failed even where the source pixel has no
  // inverse.
  if (Camera(to) == nullptr) return ConversionResult::Failed;
  Float3 p;
  const ConversionResult r = Convert2DTo3D(source, depthMm, from, to, p);
  if (r != ConversionResult::Valid) return r;
  // The point is already in the target's frame, so passing `to` twice leaves only the projection.
  return Convert3DTo2D(p, to, to, target);
}

}  // namespace orvane::k4a
