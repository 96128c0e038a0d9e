/*
 * Converts camera records to and from the k4a calibration types and maps points between pixels,
 * depth space and color space. A mapping chains three steps: unproject a pixel with its depth,
 * move the point by the extrinsics, then project it into the other camera. Zero vectors stand for
 * "no result" throughout, so each step checks for them before going on. Lengths are in
 * millimetres, the unit of the depth values and translations.
 */
#include "kinect/sensors/k4a/K4ACameraModel.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "kinect/sensors/DepthSensorBase.h"

namespace orvane::K4ACameraModel {

using KinectInterop::CameraExtrinsics;
using KinectInterop::CameraIntrinsics;
using KinectInterop::DistortionType;

namespace {

// Types without a case, None among them, become Unknown, so a conversion there and back need not
// return the same type.
k4a::LensModel ToLensModel(DistortionType type) {
  switch (type) {
    case DistortionType::BrownConrady: return k4a::LensModel::BrownConrady;
    case DistortionType::Rational6KT: return k4a::LensModel::Rational6KT;
    case DistortionType::Theta: return k4a::LensModel::Theta;
    case DistortionType::Polynomial3K: return k4a::LensModel::Polynomial3K;
    default: return k4a::LensModel::Unknown;
  }
}

DistortionType FromLensModel(k4a::LensModel model) {
  switch (model) {
    case k4a::LensModel::Theta: return DistortionType::Theta;
    case k4a::LensModel::Polynomial3K: return DistortionType::Polynomial3K;
    case k4a::LensModel::Rational6KT: return DistortionType::Rational6KT;
    // Passes the number through, which relies on both enums using the same values for the models
    // not listed above.
    default: return static_cast<DistortionType>(static_cast<int>(model));  // 4 BrownConrady, 0 None
  }
}

}  // namespace

k4a::Intrinsics ToK4AIntrinsics(const CameraIntrinsics& intr) {
  k4a::Intrinsics out;
  out.model = ToLensModel(intr.distType);
  // The count is all or nothing: with five coefficients it is 0, even though the loop below still
  // copies those five.
  out.parameterCount = intr.distCoeffs.size() >= 6 ? k4a::kIntrinsicParamCount : 0;
  out[k4a::kCx] = intr.ppx;
  out[k4a::kCy] = intr.ppy;
  out[k4a::kFx] = intr.fx;
  out[k4a::kFy] = intr.fy;
  // Relies on the indices kK1 to kK6 being consecutive; coefficients beyond the sixth are ignored.
  for (size_t k = 0; k < 6 && k < intr.distCoeffs.size(); ++k) {
    out.parameters[k4a::kK1 + k] = intr.distCoeffs[k];
  }
  out[k4a::kCodx] = intr.codx;
  out[k4a::kCody] = intr.cody;
  out[k4a::kP2] = intr.p2;
  out[k4a::kP1] = intr.p1;
  out[k4a::kMetricRadius] = intr.maxRadius;
  return out;
}

// Nine rotation and three translation values are required. Both sizes are checked before anything
// is written, so a false result leaves the output unchanged.
bool ToK4AExtrinsics(const CameraExtrinsics& extr, k4a::Extrinsics& out) {
  if (extr.rotation.size() < 9 || extr.translation.size() < 3) return false;
  for (int i = 0; i < 9; ++i) out.rotation[i] = extr.rotation[i];
  for (int i = 0; i < 3; ++i) out.translation[i] = extr.translation[i];
  return true;
}

// Null input leaves the output untouched, but extrinsics that are too short fail only at the end,
// after the intrinsics were filled in. Use the output only when this returns true.
bool ToK4ACalibration(const CameraIntrinsics* depthIntr, const CameraIntrinsics* colorIntr,
                      const CameraExtrinsics* depth2ColorExtr, k4a::Calibration& out) {
  if (depthIntr == nullptr || colorIntr == nullptr || depth2ColorExtr == nullptr) return false;
  out = k4a::Calibration{};
  out.depthCameraCalibration.intrinsics = ToK4AIntrinsics(*depthIntr);
  out.depthCameraCalibration.resolutionWidth = depthIntr->width;
  out.depthCameraCalibration.resolutionHeight = depthIntr->height;
  out.colorCameraCalibration.intrinsics = ToK4AIntrinsics(*colorIntr);
  out.colorCameraCalibration.resolutionWidth = colorIntr->width;
  out.colorCameraCalibration.resolutionHeight = colorIntr->height;
  // The depth-to-color transform is stored with the color camera; the depth camera, as the
  // reference, keeps default extrinsics.
  return ToK4AExtrinsics(*depth2ColorExtr, out.colorCameraCalibration.extrinsics);
}

Vector3 UnprojectPoint(const CameraIntrinsics& intr, const Vector2& pixel, float depth) {
  // Written as a negation so that NaN is rejected along with zero and negative depths.
  if (!(depth > 0.0f)) return Vector3::zero;
  k4a::Float3 p;
  if (k4a::UnprojectFromPixel(ToK4AIntrinsics(intr), {pixel.x, pixel.y}, depth, p) != k4a::ConversionResult::Valid) {
    return Vector3::zero;
  }
  return {p.x, p.y, p.z};
}

// Unprojects pixels 0 to width - 1 of row y at a single depth; the output must have room for width
// points. The intrinsics are converted once for the row, where calling UnprojectPoint would
// convert them for every pixel.
void UnprojectRow(const CameraIntrinsics& intr, int y, int width, float depth, Vector3* out) {
  if (width <= 0) return;
  std::vector<k4a::Float3> points(static_cast<std::size_t>(width));
  k4a::UnprojectPixelRow(ToK4AIntrinsics(intr), static_cast<float>(y), width, depth, points.data());
  for (int x = 0; x < width; ++x) out[x] = {points[x].x, points[x].y, points[x].z};
}

Vector2 ProjectPoint(const CameraIntrinsics& intr, const Vector3& point) {
  // The origin is how UnprojectPoint and TransformPoint report failure, and it has no direction to
  // project. The zero returned here looks the same as the corner pixel (0, 0).
  if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f) return Vector2::zero;
  k4a::Float2 uv;
  if (k4a::ProjectToPixel(ToK4AIntrinsics(intr), {point.x, point.y, point.z}, uv) != k4a::ConversionResult::Valid) {
    return Vector2::zero;
  }
  return {uv.x, uv.y};
}

Vector3 TransformPoint(const CameraExtrinsics& extr, const Vector3& point) {
  k4a::Extrinsics e;
  if (!ToK4AExtrinsics(extr, e)) return Vector3::zero;
  const k4a::Float3 p = e.Apply({point.x, point.y, point.z});
  return {p.x, p.y, p.z};
}

Vector2 MapDepthPointToColorCoords(const KinectInterop::SensorData& sd, const Vector2& depthPos, uint16_t depthVal) {
  if (!sd.depthCamIntr || !sd.colorCamIntr || !sd.depth2ColorExtr) return Vector2::zero;
  const Vector3 depthSpace = UnprojectPoint(*sd.depthCamIntr, depthPos, static_cast<float>(depthVal));
  // Has to be tested before the transform. With the dummy camera's extrinsics, a zero point would
  // become the translation, about (-31.99, -2.30, 4.04), which ProjectPoint would no longer
  // recognise as missing.
  if (depthSpace == Vector3::zero) return Vector2::zero;
  return ProjectPoint(*sd.colorCamIntr, TransformPoint(*sd.depth2ColorExtr, depthSpace));
}

// Prefers inverting the depth-to-color extrinsics, which keeps both directions consistent. The
// stored color-to-depth record is a fallback: the dummy camera's is an identity and would leave
// out the shift of about 32 mm between the cameras.
Vector3 ColorToDepthSpace(const KinectInterop::SensorData& sd, const Vector3& colorPointMm) {
  k4a::Extrinsics e;
  if (sd.depth2ColorExtr && ToK4AExtrinsics(*sd.depth2ColorExtr, e)) {
    const k4a::Float3 p = e.Inverse().Apply({colorPointMm.x, colorPointMm.y, colorPointMm.z});
    return {p.x, p.y, p.z};
  }
  if (sd.color2DepthExtr) return TransformPoint(*sd.color2DepthExtr, colorPointMm);
  return Vector3::zero;
}

std::shared_ptr<CameraIntrinsics> GetCameraIntrinsics(int camType, const k4a::CameraCalibration& camParams) {
  const k4a::Intrinsics& in = camParams.intrinsics;
  // Throws instead of returning a partial record, because the reads below cover the whole
  // parameter set.
  if (in.parameterCount < k4a::kIntrinsicParamCount) {
    throw std::runtime_error("Intrinsics length is less than expected: " + std::to_string(in.parameterCount));
  }
  auto intr = std::make_shared<CameraIntrinsics>();
  intr->cameraType = camType;
  intr->width = camParams.resolutionWidth;
  intr->height = camParams.resolutionHeight;
  intr->ppx = in[k4a::kCx];
  intr->ppy = in[k4a::kCy];
  intr->fx = in[k4a::kFx];
  intr->fy = in[k4a::kFy];
  // The end of the range is exclusive, hence the + 1: this copies K1 to K6, the six values
  // ToK4AIntrinsics needs for a full parameter count.
  intr->distCoeffs.assign(in.parameters.begin() + k4a::kK1, in.parameters.begin() + k4a::kK6 + 1);
  intr->codx = in[k4a::kCodx];
  intr->cody = in[k4a::kCody];
  intr->p2 = in[k4a::kP2];
  intr->p1 = in[k4a::kP1];
  intr->maxRadius = in[k4a::kMetricRadius];
  intr->distType = FromLensModel(in.model);
  // Called last, once the image size and focal lengths are set, since the record is all it is
  // given.
  DepthSensorBase::EstimateFOV(*intr);
  return intr;
}

// Copies all rotation and translation values in their stored order, the same order ToK4AExtrinsics
// reads them back in.
std::shared_ptr<CameraExtrinsics> GetCameraExtrinsics(const k4a::Extrinsics& camExtr) {
  auto extr = std::make_shared<CameraExtrinsics>();
  extr->rotation.assign(camExtr.rotation.begin(), camExtr.rotation.end());
  extr->translation.assign(camExtr.translation.begin(), camExtr.translation.end());
  return extr;
}

}  // namespace orvane::K4ACameraModel
