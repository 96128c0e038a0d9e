#pragma once
// The four compute programs of the floor detector, run on the CPU: per-pixel points and their
// offsets along the up direction, the offset range, a histogram of the offsets, and a plane
// fitted to the points of the lowest well-populated group of bins.
#include <cstdint>
#include <span>
#include <string_view>

#include "math/Vector3.h"

namespace orvane {

class ProgramRegistry;

namespace FloorShaders {

inline constexpr std::string_view kOffsetEstShader = "FloorDetectionOffsetEstShader";
inline constexpr std::string_view kOffsetEstKernel = "EstimatePointCloudPosOfs";
inline constexpr std::string_view kOffsetMinMaxShader = "FloorDetectionOffsetMinMaxShader";
inline constexpr std::string_view kOffsetMinMaxKernel = "EstimateOffsetMinMax";
inline constexpr std::string_view kOffsetHistShader = "FloorDetectionOffsetHistShader";
inline constexpr std::string_view kOffsetHistKernel = "EstimateOffsetHist";
inline constexpr std::string_view kPlanePointsShader = "FloorDetectionPlanePointsShader";
inline constexpr std::string_view kPlanePointsKernel = "EstimatePlanePoints";

// Floats of the "PlanePosNorm" buffer: point 0..2, normal 3..5 (zero: no floor), then the
// number of points fitted and the offset of the group's lower edge.
inline constexpr int kPlanePosNormLength = 12;

void RegisterPrograms(ProgramRegistry& registry);

// Least-squares plane through the points: centroid and unit normal (zero for fewer than three
// points or points on a line). The normal's sign is arbitrary.
struct PlaneFit {
  Vector3 point;
  Vector3 normal;
};
PlaneFit FitPlane(double sumX, double sumY, double sumZ, double sxx, double sxy, double sxz, double syy,
                  double syz, double szz, std::size_t count);

}  // namespace FloorShaders
}  // namespace orvane
