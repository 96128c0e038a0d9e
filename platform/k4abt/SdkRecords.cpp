/*
 * Converts between the fixed-layout records of the C interface and the program's own types, in
 * both directions. Fields are copied one by one, so the two sides may differ in layout.
 * Enumerations are cast by number, which requires equal values on both sides. Calibration is the
 * one conversion that restructures data: the record holds a transform for each pair of sensors,
 * while our model keeps one per sensor, so one direction picks entries and the other computes
 * them.
 */
#include "platform/k4abt/SdkRecords.h"

#include <algorithm>

namespace orvane::k4abt::sdk {
namespace {

k4a::CameraCalibration CameraFrom(const CalibrationCamera& c) {
  k4a::CameraCalibration out;
  out.intrinsics.model = static_cast<k4a::LensModel>(c.intrinsics.type);
  // Clamped while still unsigned, so a huge count cannot turn negative in the cast: 20 becomes 15,
  // the length of the array. All 15 values are copied below whatever the count is.
  out.intrinsics.parameterCount = static_cast<int>(std::min(c.intrinsics.parameterCount, 15u));
  std::copy_n(c.intrinsics.parameters, 15, out.intrinsics.parameters.begin());
  std::copy_n(c.extrinsics.rotation, 9, out.extrinsics.rotation.begin());
  std::copy_n(c.extrinsics.translation, 3, out.extrinsics.translation.begin());
  out.resolutionWidth = c.resolutionWidth;
  out.resolutionHeight = c.resolutionHeight;
  return out;
}

CalibrationCamera CameraTo(const k4a::CameraCalibration& c) {
  CalibrationCamera out{};
  out.intrinsics.type = static_cast<int>(c.intrinsics.model);
  out.intrinsics.parameterCount = static_cast<unsigned>(c.intrinsics.parameterCount);
  std::copy_n(c.intrinsics.parameters.begin(), 15, out.intrinsics.parameters);
  std::copy_n(c.extrinsics.rotation.begin(), 9, out.extrinsics.rotation);
  std::copy_n(c.extrinsics.translation.begin(), 3, out.extrinsics.translation);
  out.resolutionWidth = c.resolutionWidth;
  out.resolutionHeight = c.resolutionHeight;
  // The record stores the radius twice, as a lens parameter and as a field of its own. Both are
  // filled from the same parameter, and CameraFrom reads back only the parameter.
  out.metricRadius = c.intrinsics[k4a::kMetricRadius];
  return out;
}

k4a::Extrinsics ExtrinsicsFrom(const CalibrationExtrinsics& e) {
  k4a::Extrinsics out;
  std::copy_n(e.rotation, 9, out.rotation.begin());
  std::copy_n(e.translation, 3, out.translation.begin());
  return out;
}

CalibrationExtrinsics ExtrinsicsTo(const k4a::Extrinsics& e) {
  CalibrationExtrinsics out{};
  std::copy_n(e.rotation.begin(), 9, out.rotation);
  std::copy_n(e.translation.begin(), 3, out.translation);
  return out;
}

// Finds the depth mode number from the image size, for example 640 x 576 gives 2. A size outside
// the list gives 0.
int DepthModeOf(int w, int h) {
  if (w == 320 && h == 288) return 1;
  if (w == 640 && h == 576) return 2;
  if (w == 512 && h == 512) return 3;
  if (w == 1024 && h == 1024) return 4;
  return 0;
}

// Tries the resolutions 1 to 6 and returns the first whose size matches exactly, or 0 when none
// does, as for a camera without an image size.
int ColorResolutionOf(int w, int h) {
  for (int r = 1; r <= 6; ++r) {
    const auto size = k4a::ColorResolutionSize(static_cast<k4a::ColorResolution>(r));
    if (size.width == w && size.height == h) return r;
  }
  return 0;
}

}  // namespace

k4a::Calibration FromRecord(const Calibration& in) {
  k4a::Calibration out;
  out.depthCameraCalibration = CameraFrom(in.depthCameraCalibration);
  out.colorCameraCalibration = CameraFrom(in.colorCameraCalibration);
  // Our model keeps each sensor's extrinsics from the depth camera.
  out.colorCameraCalibration.extrinsics = ExtrinsicsFrom(in.extrinsics[0][1]);
  out.depthCameraCalibration.extrinsics = k4a::Extrinsics{};
  out.gyroExtrinsics = ExtrinsicsFrom(in.extrinsics[0][2]);
  out.accelExtrinsics = ExtrinsicsFrom(in.extrinsics[0][3]);
  return out;
}

Calibration ToRecord(const k4a::Calibration& in) {
  Calibration out{};
  out.depthCameraCalibration = CameraTo(in.depthCameraCalibration);
  out.colorCameraCalibration = CameraTo(in.colorCameraCalibration);
  // Rebuilds all 16 source and target pairs from the model. Row 0 holds the entries that
  // FromRecord reads, and the other rows serve library code that starts from another sensor.
  for (int s = 0; s < 4; ++s) {
    for (int t = 0; t < 4; ++t) {
      k4a::Extrinsics e;
      in.SourceToTarget(static_cast<k4a::CalibrationType>(s), static_cast<k4a::CalibrationType>(t), e);
      out.extrinsics[s][t] = ExtrinsicsTo(e);
    }
  }
  // The mode numbers are worked out from the camera sizes, so a calibration with an unlisted size
  // is passed on with mode 0.
  out.depthMode = DepthModeOf(in.depthCameraCalibration.resolutionWidth, in.depthCameraCalibration.resolutionHeight);
  out.colorResolution =
      ColorResolutionOf(in.colorCameraCalibration.resolutionWidth, in.colorCameraCalibration.resolutionHeight);
  return out;
}

// Enumerations go across as plain ints, with no range check in either direction. A new field has
// to be added here and in the reverse function below.
DeviceConfiguration ToRecord(const k4a::DeviceConfiguration& in) {
  DeviceConfiguration out{};
  out.colorFormat = static_cast<int>(in.colorFormat);
  out.colorResolution = static_cast<int>(in.colorResolution);
  out.depthMode = static_cast<int>(in.depthMode);
  out.cameraFps = static_cast<int>(in.cameraFps);
  out.synchronizedImagesOnly = in.synchronizedImagesOnly;
  out.depthDelayOffColorUsec = in.depthDelayOffColorUsec;
  out.wiredSyncMode = static_cast<int>(in.wiredSyncMode);
  out.subordinateDelayOffMasterUsec = in.subordinateDelayOffMasterUsec;
  out.disableStreamingIndicator = in.disableStreamingIndicator;
  return out;
}

k4a::DeviceConfiguration FromRecord(const DeviceConfiguration& in) {
  k4a::DeviceConfiguration out;
  out.colorFormat = static_cast<k4a::ImageFormat>(in.colorFormat);
  out.colorResolution = static_cast<k4a::ColorResolution>(in.colorResolution);
  out.depthMode = static_cast<k4a::DepthMode>(in.depthMode);
  out.cameraFps = static_cast<k4a::Fps>(in.cameraFps);
  out.synchronizedImagesOnly = in.synchronizedImagesOnly;
  out.depthDelayOffColorUsec = in.depthDelayOffColorUsec;
  out.wiredSyncMode = static_cast<k4a::WiredSyncMode>(in.wiredSyncMode);
  out.subordinateDelayOffMasterUsec = in.subordinateDelayOffMasterUsec;
  out.disableStreamingIndicator = in.disableStreamingIndicator;
  return out;
}

// Built by position, so the order must stay temperature, accelerometer, its time, gyroscope, its
// time. Swapping the two vectors or the two times would still compile.
k4a::ImuSample FromRecord(const ImuSample& in) {
  return {in.temperature, {in.accSample.x, in.accSample.y, in.accSample.z}, in.accTimestampUsec,
          {in.gyroSample.x, in.gyroSample.y, in.gyroSample.z}, in.gyroTimestampUsec};
}

ImuSample ToRecord(const k4a::ImuSample& in) {
  return {in.temperature, {in.accSample.x, in.accSample.y, in.accSample.z}, in.accTimestampUsec,
          {in.gyroSample.x, in.gyroSample.y, in.gyroSample.z}, in.gyroTimestampUsec};
}

// Inside this namespace the plain names Skeleton and Joint mean the C records, so our own types
// need the k4abt:: prefix.
k4abt::Skeleton FromRecord(const Skeleton& in) {
  k4abt::Skeleton out;
  for (int j = 0; j < kJointCount; ++j) {
    const Joint& s = in.joints[j];
    out.joints[j].position = {s.position.x, s.position.y, s.position.z};
    // Both sides store w first, so the components are copied without reordering.
    out.joints[j].orientation = {s.orientation.w, s.orientation.x, s.orientation.y, s.orientation.z};
    out.joints[j].confidenceLevel = static_cast<ConfidenceLevel>(s.confidenceLevel);
  }
  return out;
}

// The reverse of the function above. Positions stay in millimetres and the joint order is
// unchanged, so index j means the same joint on both sides.
Skeleton ToRecord(const k4abt::Skeleton& in) {
  Skeleton out{};
  for (int j = 0; j < kJointCount; ++j) {
    const k4abt::Joint& s = in.joints[j];
    out.joints[j].position = {s.position.x, s.position.y, s.position.z};
    out.joints[j].orientation = {s.orientation.w, s.orientation.x, s.orientation.y, s.orientation.z};
    out.joints[j].confidenceLevel = static_cast<int>(s.confidenceLevel);
  }
  return out;
}

}  // namespace orvane::k4abt::sdk
