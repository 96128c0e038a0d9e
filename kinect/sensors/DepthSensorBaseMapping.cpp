// DepthSensorBase: space tables and the mapping between depth pixels, color pixels and sensor space.
#include <cmath>
#include <cstddef>

#include "engine/graphics/Texture.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

// Converts between depth pixels, color pixels and points in metres, and builds the per-pixel ray
// tables that the point cloud uploads. Each mapping chains the lens functions UnprojectPoint and
// ProjectPoint with TransformPoint for the step between the cameras. The versions of those three
// defined here return zero, and a zero vector serves throughout as "no result", also when a
// calibration record is absent. Depth values come in as millimetres and are turned into metres
// before the lens functions see them.
DepthSensorInterface::SpaceTable DepthSensorBase::GetDepthCameraSpaceTable(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  return GetCameraSpaceTable(sensorData, false, sensorData->depthImageWidth, sensorData->depthImageHeight);
}

DepthSensorInterface::SpaceTable DepthSensorBase::GetColorCameraSpaceTable(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  return GetCameraSpaceTable(sensorData, true, sensorData->colorImageWidth, sensorData->colorImageHeight);
}

DepthSensorInterface::SpaceTable DepthSensorBase::GetCameraSpaceTable(SensorData* sensorData, bool colorCamera,
                                                                      int width, int height) {
  using KinectInterop::DepthSensorPlatform;
  if (!sensorData || sensorPlatform == DepthSensorPlatform::None || sensorDeviceId.empty()) return nullptr;
  // Image sizes may come from a network peer: no table for a camera larger than any texture.
  if (width > Texture::MaxSize || height > Texture::MaxSize) return nullptr;
  // The table is looked for in three places in turn: this cache, the file on disk if saving is
  // switched on, and last the lens model. Each camera has its own cache.
  SpaceTable& cache = colorCamera ? color2SpaceTable : depth2SpaceTable;
  // The casts come before the product so that it is not computed in int. A zero or negative side
  // gives count 0, and the result is then an empty table rather than null.
  const std::size_t count =
      width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  if (cache && cache->size() == count) return cache;

  const std::string path = KinectInterop::GetSpaceTablePath(sensorPlatform, sensorDeviceId, colorCamera, width, height);
  std::vector<Vector3> table;
  if (KinectInterop::SAVE_SPACE_TABLES_TO_DISK) table = KinectInterop::LoadSpaceTable(path, count);
  // A loaded table is accepted only if it has one ray per pixel; a file of another length is
  // ignored, and the table is computed and saved again.
  if (table.size() != count) {
    table.assign(count, Vector3::zero);
    // Rays at 1 m; rows are independent, the camera model is a pure function of the record.
    const auto& intr = colorCamera ? sensorData->colorCamIntr : sensorData->depthCamIntr;
    if (intr) {
      // Every row writes its own slice, so the workers need no lock: with a width of 640, row 2
      // starts at element 1280.
      ParallelFor(0, height,
                  [&](int y) { UnprojectRow(*intr, y, width, 1.0f, &table[static_cast<std::size_t>(y) * width]); });
    }
    if (KinectInterop::SAVE_SPACE_TABLES_TO_DISK) KinectInterop::SaveSpaceTable(path, table);
  }
  // The table is shared as const, so a caller that still holds an older one keeps it intact when
  // the cache is replaced.
  cache = std::make_shared<const std::vector<Vector3>>(std::move(table));
  return cache;
}

Vector3 DepthSensorBase::MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos,
                                                    uint16_t depthVal) {
  if (!sensorData || !sensorData->depthCamIntr) return Vector3::zero;
  // The float divisor keeps the fraction: a reading of 1500 becomes 1.5 m, where integer division
  // would give 1.
  return UnprojectPoint(*sensorData->depthCamIntr, depthPos, depthVal / 1000.0f);
}

Vector2 DepthSensorBase::MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->depthCamIntr) return Vector2::zero;
  return ProjectPoint(*sensorData->depthCamIntr, spacePos);
}

Vector3 DepthSensorBase::MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos,
                                                    uint16_t depthVal) {
  if (!sensorData || !sensorData->colorCamIntr) return Vector3::zero;
  return UnprojectPoint(*sensorData->colorCamIntr, colorPos, depthVal / 1000.0f);
}

Vector2 DepthSensorBase::MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->colorCamIntr) return Vector2::zero;
  return ProjectPoint(*sensorData->colorCamIntr, spacePos);
}

Vector2 DepthSensorBase::MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos,
                                                    uint16_t depthVal) {
  // The path runs from depth pixel to depth space to color space to color pixel, so both lens
  // models and the depth-to-color transform are needed.
  if (!sensorData || !sensorData->depthCamIntr || !sensorData->colorCamIntr || !sensorData->depth2ColorExtr)
    return Vector2::zero;
  const Vector3 depthSpace = UnprojectPoint(*sensorData->depthCamIntr, depthPos, depthVal / 1000.0f);
  // No reading or a pixel outside the lens model: the translation alone is no color point.
  if (depthSpace == Vector3::zero) return Vector2::zero;
  const Vector3 colorSpace = TransformPoint(*sensorData->depth2ColorExtr, depthSpace);
  return ProjectPoint(*sensorData->colorCamIntr, colorSpace);
}

Vector3 DepthSensorBase::ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm) {
  // Takes millimetres and returns metres. The transform is dereferenced unchecked, so the caller
  // must have tested color2DepthExtr, as MapColorPointToDepthCoords does.
  return TransformPoint(*sensorData->color2DepthExtr, colorPointMm * 0.001f);
}

Vector2 DepthSensorBase::MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist,
                                                    int maxDist) {
  if (!sensorData || !sensorData->depthCamIntr || !sensorData->colorCamIntr || !sensorData->color2DepthExtr ||
      sensorData->depthImage.empty())
    return Vector2::zero;
  const int w = sensorData->depthImageWidth;
  const int h = sensorData->depthImageHeight;
  // Guards the indexing in the loop: the image must hold at least w * h values, since it is
  // addressed by the record's size and not by its own.
  if (w <= 0 || h <= 0 || sensorData->depthImage.size() < static_cast<std::size_t>(w) * h) return Vector2::zero;
  // The ray is taken at a depth of 1 m, so multiplying it by d gives the point at d millimetres. A
  // ray of (0.2, 0, 1) at d = 1500 gives (300, 0, 1500) mm, which is (0.3, 0, 1.5) m after
  // scaling.
  const Vector3 ray = UnprojectPoint(*sensorData->colorCamIntr, colorPos, 1.0f);
  if (ray == Vector3::zero) return Vector2::zero;
  // A limit of zero or less means the sensor's own range: a minDistance of 0.5 m starts the walk
  // at 500. The upper limit is not itself tried.
  if (minDist <= 0) minDist = static_cast<int>(minDistance * 1000.0f);
  if (maxDist <= 0) maxDist = static_cast<int>(maxDistance * 1000.0f);
  // Walk the color pixel's ray in millimetre steps until it reaches the depth the depth camera
  // saw at the matching depth pixel.
  for (int d = minDist; d < maxDist; ++d) {
    const Vector3 p = ColorSpaceToDepthSpace(sensorData, ray * static_cast<float>(d));
    const Vector2 q = ProjectPoint(*sensorData->depthCamIntr, p);
    if (q == Vector2::zero) continue;  // outside the depth camera's lens model
    // Rounds to the nearest pixel, so 10.6 becomes 11. The range test works on the floats before
    // any cast, because a negative or huge value cannot be converted to an index.
    const float fx = std::floor(q.x + 0.5f);
    const float fy = std::floor(q.y + 0.5f);
    if (fx < 0.0f || fy < 0.0f || fx >= static_cast<float>(w) || fy >= static_cast<float>(h)) continue;
    const uint16_t v = sensorData->depthImage[static_cast<std::size_t>(fy) * w + static_cast<std::size_t>(fx)];
    // Zero is a pixel without a reading and cannot stop the walk. With v = 1200 the first step
    // with d >= 1200 that lands on that pixel ends it, and the unrounded position is returned.
    if (v != 0 && d >= v) return q;
  }
  return Vector2::zero;
}

void DepthSensorBase::EstimateFOV(KinectInterop::CameraIntrinsics& intr) {
  constexpr float kRadToDeg = 57.29578f;
  // Half the image over the focal length is the tangent of half the angle: a width of 640 with fx
  // = 320 gives 45 degrees, doubled to 90.
  intr.hFOV = 2.0f * std::atan2(intr.width * 0.5f, intr.fx) * kRadToDeg;
  intr.vFOV = 2.0f * std::atan2(intr.height * 0.5f, intr.fy) * kRadToDeg;
}

Vector3 DepthSensorBase::UnprojectPoint(const KinectInterop::CameraIntrinsics&, const Vector2&, float) {
  // Zero tells the mapping methods that there is no point for this pixel, and they give up on it.
  return Vector3::zero;
}

void DepthSensorBase::UnprojectRow(const KinectInterop::CameraIntrinsics& intr, int y, int width, float depth,
                                   Vector3* out) {
  // Fills out[0] to out[width - 1]; the caller provides room for a full row.
  for (int x = 0; x < width; ++x) {
    out[x] = UnprojectPoint(intr, Vector2(static_cast<float>(x), static_cast<float>(y)), depth);
  }
}

// Here zero means "no pixel"; the ray walk in MapColorPointToDepthCoords skips such steps.
Vector2 DepthSensorBase::ProjectPoint(const KinectInterop::CameraIntrinsics&, const Vector3&) { return Vector2::zero; }
Vector3 DepthSensorBase::TransformPoint(const KinectInterop::CameraExtrinsics&, const Vector3&) {
  return Vector3::zero;
}

}  // namespace orvane
