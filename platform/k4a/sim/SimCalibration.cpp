/*
 * Turns lens parameters given as fractions of the full sensor image into pixel intrinsics for one
 * depth mode and one colour resolution, and adds the rigid transforms between the sensors.
 * MakeCalibration looks up the geometry of both cameras first and touches its result only when
 * both are known; MakeCamera then scales and crops the fractions. The extrinsics take depth camera
 * coordinates as their source, with translations in millimetres, and the IMU rotations are chained
 * through the colour camera.
 */
#include "platform/k4a/sim/SimCalibration.h"

#include <cmath>

namespace orvane::k4a::sim {
namespace {

// Lens parameters normalised by the full sensor image (depth 1024 x 1024, colour 4:3).
struct RawIntrinsics {
  float cx, cy, fx, fy;
  float k[6];
  float p2, p1;
  float metricRadius;
};

constexpr RawIntrinsics kRawDepth{0.49945f, 0.51416f, 0.49325f, 0.49337f,
                                  {0.45812f, -0.09587f, -0.00829f, 0.79994f, -0.01725f, -0.03864f},
                                  -0.0000732f, -0.000158f, 1.74f};
constexpr RawIntrinsics kRawColor{0.49697f, 0.50999f, 0.47041f, 0.62737f,
                                  {0.83023f, -2.98026f, 1.65837f, 0.70717f, -2.81500f, 1.59195f},
                                  -0.000170f, 0.000769f, 1.7f};

// Size of the image before cropping, the crop's top left corner in it, and the size delivered.
// Binned NFOV holds half the unbinned numbers (512, 96, 90, 320, 288 against 1024, 192, 180, 640,
// 576), so both see the same field of view.
struct ModeGeometry {
  int baseWidth, baseHeight, cropX, cropY, width, height;
};

bool DepthGeometry(DepthMode mode, ModeGeometry& g) {
  switch (mode) {
    case DepthMode::Off: g = {1024, 1024, 0, 0, 0, 0}; return true;
    case DepthMode::Nfov2x2Binned: g = {512, 512, 96, 90, 320, 288}; return true;
    case DepthMode::NfovUnbinned: g = {1024, 1024, 192, 180, 640, 576}; return true;
    case DepthMode::Wfov2x2Binned: g = {512, 512, 0, 0, 512, 512}; return true;
    case DepthMode::WfovUnbinned:
    case DepthMode::PassiveIr: g = {1024, 1024, 0, 0, 1024, 1024}; return true;
  }
  return false;
}

bool ColorGeometry(ColorResolution res, ModeGeometry& g) {
  switch (res) {
    case ColorResolution::Off: g = {1280, 960, 0, 0, 0, 0}; return true;
    case ColorResolution::R720p: g = {1280, 960, 0, 120, 1280, 720}; return true;
    case ColorResolution::R1080p: g = {1920, 1440, 0, 180, 1920, 1080}; return true;
    case ColorResolution::R1440p: g = {2560, 1920, 0, 240, 2560, 1440}; return true;
    case ColorResolution::R1536p: g = {2048, 1536, 0, 0, 2048, 1536}; return true;
    case ColorResolution::R2160p: g = {3840, 2880, 0, 360, 3840, 2160}; return true;
    case ColorResolution::R3072p: g = {4096, 3072, 0, 0, 4096, 3072}; return true;
  }
  return false;
}

CameraCalibration MakeCamera(const RawIntrinsics& raw, const ModeGeometry& g) {
  CameraCalibration cam;
  Intrinsics& in = cam.intrinsics;
  in.model = LensModel::BrownConrady;
  in.parameterCount = kIntrinsicParamCount;
  // Scale to the base image, subtract the crop, then half a pixel so that whole numbers fall on
  // pixel centres. NfovUnbinned gives 0.49945 * 1024 - 192 - 0.5 = 318.94.
  in[kCx] = raw.cx * g.baseWidth - g.cropX - 0.5f;
  in[kCy] = raw.cy * g.baseHeight - g.cropY - 0.5f;
  // Fractions of width and height respectively: at 1280 x 960 the colour values 0.47041 and
  // 0.62737 both come to about 602 pixels.
  in[kFx] = raw.fx * g.baseWidth;
  in[kFy] = raw.fy * g.baseHeight;
  for (int i = 0; i < 6; ++i) in.parameters[kK1 + i] = raw.k[i];
  in[kP2] = raw.p2;
  in[kP1] = raw.p1;
  in[kMetricRadius] = raw.metricRadius;
  cam.resolutionWidth = g.width;
  cam.resolutionHeight = g.height;
  return cam;
}

// Rotation about the camera x axis that turns the depth camera's view `deg` further down.
std::array<float, 9> TiltAboutX(float deg) {
  const float a = deg * 3.14159265f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, c, s, 0, -s, c};
}

std::array<float, 9> Multiply(const std::array<float, 9>& a, const std::array<float, 9>& b) {
  // Zeroed because the loop accumulates into it. Matrices are row-major and the product applies b
  // first.
  std::array<float, 9> m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
  return m;
}

}  // namespace

bool MakeCalibration(DepthMode depthMode, ColorResolution colorResolution, Calibration& out) {
  ModeGeometry dg, cg;
  if (!DepthGeometry(depthMode, dg) || !ColorGeometry(colorResolution, cg)) return false;
  out = Calibration{};
  out.depthCameraCalibration = MakeCamera(kRawDepth, dg);
  out.colorCameraCalibration = MakeCamera(kRawColor, cg);
  // Depth camera into colour camera: 6 degrees of tilt, the lenses 32 mm apart.
  Extrinsics& color = out.colorCameraCalibration.extrinsics;
  color.rotation = TiltAboutX(kDepthCameraTiltDeg);
  color.translation = {-32.0f, -2.2f, 4.0f};
  // IMU axes against the colour camera: x backward, y left, z down.
  const std::array<float, 9> imuFromColor{0, 0, -1, -1, 0, 0, 0, 1, 0};
  // Depth to colour, then colour to IMU, so the result turns depth camera vectors into IMU axes;
  // the renderer relies on that for gravity.
  out.accelExtrinsics.rotation = Multiply(imuFromColor, color.rotation);
  out.accelExtrinsics.translation = {-51.0f, 3.4f, 1.2f};
  out.gyroExtrinsics.rotation = out.accelExtrinsics.rotation;
  out.gyroExtrinsics.translation = {-50.6f, 3.0f, 0.9f};
  return true;
}

}  // namespace orvane::k4a::sim
