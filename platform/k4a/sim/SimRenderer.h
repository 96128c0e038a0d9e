#pragma once
// Renders the simulated scene through the device's camera model: 16-bit depth with noise and
// the device's invalid pixels, infrared, BGRA colour (visitors as shaded figures in clothes over
// the room) and the visitors' true skeletons with their body-index map.
#include <cstdint>
#include <memory>
#include <vector>

#include "math/Quaternion.h"
#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"
#include "platform/k4a/K4APixelRays.h"
#include "platform/k4a/K4ATypes.h"
#include "platform/sim/SimScene.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4a::sim {

// World (metres) to camera (metres, x right, y down, z forward): p' = R p + t.
struct RigidTransform {
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vector3 t;
  Vector3 Apply(const Vector3& p) const {
    return {r[0] * p.x + r[1] * p.y + r[2] * p.z + t.x, r[3] * p.x + r[4] * p.y + r[5] * p.z + t.y,
            r[6] * p.x + r[7] * p.y + r[8] * p.z + t.z};
  }
  Vector3 Rotate(const Vector3& d) const {
    return {r[0] * d.x + r[1] * d.y + r[2] * d.z, r[3] * d.x + r[4] * d.y + r[5] * d.z,
            r[6] * d.x + r[7] * d.y + r[8] * d.z};
  }
};

class CaptureRenderer {
 public:
  CaptureRenderer(const orvane::sim::SceneModel& scene, const Calibration& calibration, const DeviceConfiguration& config);

  // The capture at scene time `seconds` with device time stamp `timestampUsec`.
  std::shared_ptr<Capture> Render(double seconds, uint64_t timestampUsec, uint64_t frameIndex);

  // World rotation of the depth camera (the device tilted down plus the depth camera's own tilt).
  const Quaternion& DepthCameraRotation() const { return depthRotation_; }
  // Accelerometer reading at rest (IMU axes, m/s^2).
  Float3 RestAcceleration() const { return restAcceleration_; }
  const RigidTransform& WorldToDepth() const { return worldToDepth_; }

 private:
  struct Surface;  // per-pixel hit of one camera
  struct View {
    PixelRays rays;
    RigidTransform worldToCamera;
    int width = 0, height = 0;
    std::vector<float> roomZ;         // room depth along the camera's z, metres (0 = none)
    std::vector<float> roomAlbedo;    // infrared albedo of the room
    std::vector<uint32_t> roomColor;  // BGRA of the room
  };
  struct Primitive;

  void BuildRoom(View& view, bool withColor);
  // Draws the primitives into rows [rowBegin, rowEnd) of the buffers (z-tested).
  void Rasterize(const View& view, const std::vector<Primitive>& prims, int rowBegin, int rowEnd,
                 std::vector<float>& z, std::vector<uint8_t>* owner, std::vector<float>* albedo, uint32_t* color,
                 int colorStride) const;
  std::vector<Primitive> Primitives(const std::vector<orvane::sim::SceneModel::PlacedBody>& bodies, const View& view) const;

  const orvane::sim::SceneModel& scene_;
  Calibration calibration_;
  DeviceConfiguration config_;
  Quaternion depthRotation_;
  RigidTransform worldToDepth_;
  Float3 restAcceleration_;
  View depth_, color_;
  bool depthOn_ = false, irOn_ = false, colorOn_ = false, passive_ = false;
  float minRange_ = 0.25f, maxRange_ = 5.0f;
  std::vector<float> noise_;
  std::vector<uint8_t> fieldOfView_;  // per depth pixel: 1 inside the mode's field of view
  // Scratch reused between frames.
  std::vector<float> z_, albedo_, colorZ_;
  std::vector<uint8_t> owner_, colorOwner_;
};

}  // namespace orvane::k4a::sim
