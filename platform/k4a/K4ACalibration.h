#pragma once
// Camera calibration of the Azure Kinect and its lens model: intrinsics and extrinsics per
// camera, conversion between pixels and 3-D points, and transforms between the cameras.
//
// Lens model (Brown-Conrady with rational radial distortion), in normalised coordinates
// (x, y) = (X / Z, Y / Z) taken relative to the centre of distortion (codx, cody):
//   r2     = x^2 + y^2
//   radial = (1 + k1 r2 + k2 r2^2 + k3 r2^3) / (1 + k4 r2 + k5 r2^2 + k6 r2^3)
//   xd     = x radial + 2 p1 x y + p2 (r2 + 2 x^2)
//   yd     = y radial + p1 (r2 + 2 y^2) + 2 p2 x y
//   u      = (xd + codx) fx + cx,   v = (yd + cody) fy + cy
// The model is valid within the metric radius (on r, relative to the centre of distortion);
// a metric radius of 0 sets no limit. Pixel to ray inverts the model iteratively.
#include <array>

namespace orvane::k4a {

struct Float2 {
  float x = 0.0f;
  float y = 0.0f;
};

struct Float3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Sensors of the device. The depth camera is the reference frame of the extrinsics.
enum class CalibrationType : int { Unknown = -1, Depth = 0, Color = 1, Gyro = 2, Accel = 3 };

enum class LensModel : int { Unknown = 0, Theta = 1, Polynomial3K = 2, Rational6KT = 3, BrownConrady = 4 };

// Index of each intrinsic parameter in Intrinsics::parameters.
enum IntrinsicParam : int {
  kCx = 0,
  kCy = 1,
  kFx = 2,
  kFy = 3,
  kK1 = 4,
  kK2 = 5,
  kK3 = 6,
  kK4 = 7,
  kK5 = 8,
  kK6 = 9,
  kCodx = 10,
  kCody = 11,
  kP2 = 12,
  kP1 = 13,
  kMetricRadius = 14,
  kIntrinsicParamCount = 15
};

struct Intrinsics {
  LensModel model = LensModel::Unknown;
  int parameterCount = 0;  // number of parameters the calibration supplied
  std::array<float, kIntrinsicParamCount> parameters{};

  float operator[](IntrinsicParam p) const { return parameters[p]; }
  float& operator[](IntrinsicParam p) { return parameters[p]; }
};

// Rigid transform from the depth camera into a sensor: p' = R p + t, R row-major 3x3,
// t in millimetres.
struct Extrinsics {
  std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 3> translation{0, 0, 0};

  Float3 Apply(const Float3& p) const;
  Extrinsics Inverse() const;
};

struct CameraCalibration {
  Intrinsics intrinsics;
  Extrinsics extrinsics;
  int resolutionWidth = 0;
  int resolutionHeight = 0;
};

enum class ConversionResult {
  Failed,   // bad arguments: unknown sensor, unusable intrinsics
  Invalid,  // the point lies outside the lens model (behind the camera, beyond the radius)
  Valid
};

struct Calibration {
  CameraCalibration depthCameraCalibration;
  CameraCalibration colorCameraCalibration;
  Extrinsics gyroExtrinsics;
  Extrinsics accelExtrinsics;

  // Camera calibration of the depth or colour camera, null for other sensors.
  const CameraCalibration* Camera(CalibrationType type) const;
  // Extrinsics of a sensor (depth camera to sensor), null for Unknown.
  const Extrinsics* SensorExtrinsics(CalibrationType type) const;
  // Transform that takes a point of sensor `from` into sensor `to`.
  bool SourceToTarget(CalibrationType from, CalibrationType to, Extrinsics& out) const;

  // 3-D point (mm) of sensor `from` into sensor `to`. Never Invalid.
  ConversionResult Convert3DTo3D(const Float3& source, CalibrationType from, CalibrationType to,
                                 Float3& target) const;
  // 3-D point of sensor `from` projected into the pixels of camera `to`. When from == to the
  // point may be in any unit; otherwise it is in millimetres.
  ConversionResult Convert3DTo2D(const Float3& source, CalibrationType from, CalibrationType to,
                                 Float2& target) const;
  // Pixel of camera `from` seen at `depth` into a 3-D point of sensor `to`. The result is in
  // the unit of `depth` when from == to; otherwise depth is in millimetres.
  ConversionResult Convert2DTo3D(const Float2& source, float depth, CalibrationType from, CalibrationType to,
                                 Float3& target) const;
  // Pixel of camera `from` at `depthMm` into the pixels of camera `to`.
  ConversionResult Convert2DTo2D(const Float2& source, float depthMm, CalibrationType from, CalibrationType to,
                                 Float2& target) const;
};

// Lens model of one camera alone (no extrinsics).
bool IntrinsicsUsable(const Intrinsics& intr);
ConversionResult ProjectToPixel(const Intrinsics& intr, const Float3& point, Float2& pixel);
ConversionResult UnprojectFromPixel(const Intrinsics& intr, const Float2& pixel, float depth, Float3& point);
// UnprojectFromPixel for the pixels (0, pixelY) .. (count - 1, pixelY) of one row into points[0..count),
// each Newton inverse seeded from its left neighbour's solution: the same points as pixel by
// pixel within the solver's tolerance. Points outside the model are zero and, when `valid` is
// given, flagged false there. Failed or Invalid (every point zero) as UnprojectFromPixel would
// answer for every pixel of the row; Valid otherwise.
ConversionResult UnprojectPixelRow(const Intrinsics& intr, float pixelY, int count, float depth, Float3* points,
                                   bool* valid = nullptr);

}  // namespace orvane::k4a
