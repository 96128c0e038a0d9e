#pragma once
// Our own types of the D-series and T-series camera library: stream kinds, formats, lens models
// (numbered as the library numbers them) and the intrinsics, extrinsics and pose records (laid
// out as the library's, so the run-time loaded path can copy them as they come).
#include <array>
#include <cstdint>

namespace orvane::rs {

enum class Stream : int32_t { Any = 0, Depth = 1, Color = 2, Infrared = 3, Fisheye = 4, Gyro = 5, Accel = 6, Gpio = 7, Pose = 8 };
enum class Format : int32_t { Any = 0, Z16 = 1, Yuyv = 4, Rgb8 = 5, Bgr8 = 6, Rgba8 = 7, Bgra8 = 8, Y8 = 9, Y16 = 10, SixDof = 18 };
enum class Distortion : int32_t {
  None = 0,
  ModifiedBrownConrady = 1,
  InverseBrownConrady = 2,
  FTheta = 3,
  BrownConrady = 4,
  KannalaBrandt4 = 5
};

struct Intrinsics {
  int32_t width = 0, height = 0;
  float ppx = 0.0f, ppy = 0.0f;  // principal point, pixels ((0, 0) = centre of the top-left pixel)
  float fx = 0.0f, fy = 0.0f;    // focal lengths, pixels
  Distortion model = Distortion::None;
  std::array<float, 5> coeffs{};
};

// p_to = R p_from + t; R column-major (element (row r, column c) = rotation[3c + r]), t in metres.
struct Extrinsics {
  std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 3> translation{0, 0, 0};
};

struct Vector {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// A tracking camera's pose: metres, m/s, m/s^2, rad/s, rad/s^2; its own axes (+Y up, looking along -Z).
struct Pose {
  Vector translation, velocity, acceleration;
  Quaternion rotation;
  Vector angularVelocity, angularAcceleration;
  uint32_t trackerConfidence = 0, mapperConfidence = 0;  // 0 failed, 1 low, 2 medium, 3 high
};

static_assert(sizeof(Intrinsics) == 48 && sizeof(Extrinsics) == 48 && sizeof(Pose) == 84);

}  // namespace orvane::rs
