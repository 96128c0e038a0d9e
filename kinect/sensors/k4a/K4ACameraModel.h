#pragma once
// Camera model of the Azure Kinect calibration on the sensor records: the lens model of
// platform/k4a applied to CameraIntrinsics and CameraExtrinsics. Shared by the Azure Kinect
// interface and the dummy sensor, whose calibration has the same form.
#include <cstdint>
#include <memory>

#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorData.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "platform/k4a/K4ACalibration.h"

namespace orvane::K4ACameraModel {

// The record's lens parameters in the platform's order (ppx, ppy, fx, fy, k1..k6, codx, cody,
// p2, p1, maxRadius). Lens models the platform cannot convert come out as Unknown.
k4a::Intrinsics ToK4AIntrinsics(const KinectInterop::CameraIntrinsics& intr);
// R and t of the record; false when it has fewer than 9 rotation or 3 translation values.
bool ToK4AExtrinsics(const KinectInterop::CameraExtrinsics& extr, k4a::Extrinsics& out);
// A calibration of the two cameras from the records (the depth camera is the reference).
// False when either intrinsics record or the depth-to-color extrinsics is missing or malformed.
bool ToK4ACalibration(const KinectInterop::CameraIntrinsics* depthIntr, const KinectInterop::CameraIntrinsics* colorIntr,
                      const KinectInterop::CameraExtrinsics* depth2ColorExtr, k4a::Calibration& out);

// Pixel seen at `depth` (any unit; the result is in the same unit) into a point of the camera;
// zero for depth <= 0 and for a pixel outside the lens model.
Vector3 UnprojectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector2& pixel, float depth);
// UnprojectPoint for the pixels (0, y) .. (width - 1, y) into out[0..width), each inversion of the
// lens model seeded from its neighbour's.
void UnprojectRow(const KinectInterop::CameraIntrinsics& intr, int y, int width, float depth, Vector3* out);
// Point of the camera into its pixels; zero for the zero point and for a point outside the model.
Vector2 ProjectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector3& point);
// R p + t with R row-major; zero for a malformed record.
Vector3 TransformPoint(const KinectInterop::CameraExtrinsics& extr, const Vector3& point);

// Depth pixel at depthVal millimetres into a color pixel: unprojected in millimetres so that the
// millimetre translation of depth2ColorExtr applies. Zero without the three records, without a
// reading and for a pixel outside either lens model.
Vector2 MapDepthPointToColorCoords(const KinectInterop::SensorData& sensorData, const Vector2& depthPos,
                                   uint16_t depthVal);
// A color-camera point (mm) in the depth camera: the inverse of depth2ColorExtr (color2DepthExtr,
// the depth camera's own extrinsics, is the identity on this device). Falls back to
// color2DepthExtr without a usable depth2ColorExtr.
Vector3 ColorToDepthSpace(const KinectInterop::SensorData& sensorData, const Vector3& colorPointMm);

// Intrinsics record of a calibrated camera (camType 0 depth, 1 color); hFOV and vFOV estimated
// from the size and focal lengths. Throws std::runtime_error "Intrinsics length is less than
// expected: " + count when the calibration has fewer than 15 parameters.
std::shared_ptr<KinectInterop::CameraIntrinsics> GetCameraIntrinsics(int camType, const k4a::CameraCalibration& camParams);
// Rotation (9) and translation (3, millimetres) of the camera's extrinsics.
std::shared_ptr<KinectInterop::CameraExtrinsics> GetCameraExtrinsics(const k4a::Extrinsics& camExtr);

}  // namespace orvane::K4ACameraModel

namespace orvane {

// Sensor base whose camera model is the Azure Kinect calibration above: the Azure Kinect
// interface and the dummy sensor.
class K4ACameraSensor : public DepthSensorBase {
 public:
  Vector3 UnprojectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector2& pixel, float depth) override {
    return K4ACameraModel::UnprojectPoint(intr, pixel, depth);
  }
  void UnprojectRow(const KinectInterop::CameraIntrinsics& intr, int y, int width, float depth, Vector3* out) override {
    K4ACameraModel::UnprojectRow(intr, y, width, depth, out);
  }
  Vector2 ProjectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector3& point) override {
    return K4ACameraModel::ProjectPoint(intr, point);
  }
  Vector3 TransformPoint(const KinectInterop::CameraExtrinsics& extr, const Vector3& point) override {
    return K4ACameraModel::TransformPoint(extr, point);
  }
  // Depth in millimetres, so that the millimetre translation of depth2ColorExtr applies.
  Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) override {
    return sensorData ? K4ACameraModel::MapDepthPointToColorCoords(*sensorData, depthPos, depthVal) : Vector2::zero;
  }

 protected:
  Vector3 ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm) override {
    return K4ACameraModel::ColorToDepthSpace(*sensorData, colorPointMm);
  }
};

}  // namespace orvane
