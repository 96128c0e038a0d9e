#pragma once
// Body tracker records: the 32 joints in the tracker's order, a joint (position in millimetres
// in the depth camera's space, absolute orientation stored w, x, y, z, confidence level) and
// the tracker configuration.
#include <array>
#include <cstdint>

#include "platform/k4a/K4ACalibration.h"

namespace orvane::k4abt {

enum JointId : int {
  kPelvis = 0,
  kSpineNavel = 1,
  kSpineChest = 2,
  kNeck = 3,
  kClavicleLeft = 4,
  kShoulderLeft = 5,
  kElbowLeft = 6,
  kWristLeft = 7,
  kHandLeft = 8,
  kHandtipLeft = 9,
  kThumbLeft = 10,
  kClavicleRight = 11,
  kShoulderRight = 12,
  kElbowRight = 13,
  kWristRight = 14,
  kHandRight = 15,
  kHandtipRight = 16,
  kThumbRight = 17,
  kHipLeft = 18,
  kKneeLeft = 19,
  kAnkleLeft = 20,
  kFootLeft = 21,
  kHipRight = 22,
  kKneeRight = 23,
  kAnkleRight = 24,
  kFootRight = 25,
  kHead = 26,
  kNose = 27,
  kEyeLeft = 28,
  kEarLeft = 29,
  kEyeRight = 30,
  kEarRight = 31,
  kJointCount = 32
};

// Parent of each joint (the pelvis is its own root: -1).
inline constexpr std::array<int, kJointCount> kJointParent = {
    -1, 0, 1, 2, 2, 4, 5, 6, 7, 8, 7, 2, 11, 12, 13, 14, 15, 14, 0, 18, 19, 20, 0, 22, 23, 24, 3, 26, 26, 26, 26, 26};

enum class ConfidenceLevel : int { None = 0, Low = 1, Medium = 2, High = 3 };

// Quaternion in the tracker's storage order.
struct QuaternionWxyz {
  float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Joint {
  k4a::Float3 position;  // millimetres, depth camera space
  QuaternionWxyz orientation;
  ConfidenceLevel confidenceLevel = ConfidenceLevel::None;
};

struct Skeleton {
  std::array<Joint, kJointCount> joints{};
};

inline constexpr uint32_t kInvalidBodyId = 0xFFFFFFFFu;
inline constexpr uint8_t kBodyIndexMapBackground = 255;

enum class SensorOrientation : int { Default = 0, Clockwise90 = 1, CounterClockwise90 = 2, Flip180 = 3 };
enum class ProcessingMode : int { Gpu = 0, Cpu = 1, GpuCuda = 2, GpuTensorRt = 3, GpuDirectMl = 4 };

struct TrackerConfiguration {
  SensorOrientation sensorOrientation = SensorOrientation::Default;
  ProcessingMode processingMode = ProcessingMode::Gpu;
  int32_t gpuDeviceId = 0;
};

}  // namespace orvane::k4abt
