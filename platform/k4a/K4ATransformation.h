#pragma once
// Image transformations between the device's cameras on the camera model: depth (and a custom
// image aligned with it) into the colour camera, colour into the depth camera, depth into a
// point cloud. The per-pixel rays are built on first use and reused; one object per thread.
#include <cstdint>
#include <vector>

#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"
#include "platform/k4a/K4APixelRays.h"

namespace orvane::k4a {

enum class Interpolation : int { Nearest = 0, Linear = 1 };

class Transformation {
 public:
  explicit Transformation(const Calibration& calibration);

  const Calibration& GetCalibration() const { return calibration_; }

  // DEPTH16 of the depth camera's size into DEPTH16 of the colour camera's size: every output
  // pixel the depth surface covers gets its depth as the colour camera sees it, the nearest where
  // surfaces overlap, 0 elsewhere. False for wrong formats or sizes.
  bool DepthImageToColorCamera(const Image& depth, Image& outDepth);
  // The same, carrying a CUSTOM8 or CUSTOM16 image of depth size along: each covered output
  // pixel gets the custom value of the nearest surface (nearest vertex, or the weighted mean of
  // the vertices that are not `invalidValue`); `invalidValue` where nothing is.
  bool DepthImageToColorCameraCustom(const Image& depth, const Image& custom, Image& outDepth, Image& outCustom,
                                     Interpolation interpolation, uint32_t invalidValue);
  // BGRA32 colour into a BGRA32 image of depth size: the colour seen at each depth pixel's 3-D
  // point, zero where there is no depth, the point leaves the colour image or is hidden from it.
  bool ColorImageToDepthCamera(const Image& depth, const Image& color, Image& outColor);
  // DEPTH16 of camera `camera` (depth or colour, at that camera's size) into 3 x int16 (x, y, z
  // millimetres) per pixel in that camera's space; zero where there is no depth.
  bool DepthImageToPointCloud(const Image& depth, CalibrationType camera, Image& outXyz);

 private:
  const PixelRays& DepthRays();
  const PixelRays& ColorRays();
  // Colour pixel (u, v) and colour-camera depth of every depth pixel (u < 0 when none).
  void ProjectDepthToColor(const Image& depth);
  template <typename Custom>
  void Rasterize(const Image& depth, Image& outDepth, const Custom& custom);

  Calibration calibration_;
  Extrinsics depthToColor_;
  PixelRays depthRays_, colorRays_;
  std::vector<Float3> projected_;  // u, v, z per depth pixel
};

}  // namespace orvane::k4a
