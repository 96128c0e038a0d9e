#include "kinect/shaders/SensorImageKernels.h"

#include <algorithm>
#include <cmath>

namespace orvane::KinectShaders {
namespace {

constexpr int kHistLength = 10001;

// Near-to-far ramp of the depth image: warm white to dark blue.
constexpr float kNear[3] = {1.0f, 0.94f, 0.78f};
constexpr float kFar[3] = {0.04f, 0.10f, 0.32f};

// Body colours of the plain body image, by body index modulo the table.
constexpr uint8_t kBodyColors[6][3] = {{255, 64, 64},  {64, 200, 64},  {64, 96, 255},
                                       {255, 64, 255}, {255, 200, 32}, {32, 220, 220}};

inline uint8_t ToByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

inline void Put(uint8_t* px, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  px[0] = r;
  px[1] = g;
  px[2] = b;
  px[3] = a;
}

// Share of the in-range points nearer than `depth`, turned into brightness (1 nearest).
inline float Nearness(int depth, int totalPoints, std::span<const int32_t> histMap) {
  if (totalPoints <= 0 || depth < 0 || depth >= kHistLength || static_cast<std::size_t>(depth) >= histMap.size()) {
    return 1.0f;
  }
  return 1.0f - std::clamp(static_cast<float>(histMap[depth]) / static_cast<float>(totalPoints), 0.0f, 1.0f);
}

inline bool InRange(int d, int minDepth, int maxDepth) { return d != 0 && d >= minDepth && d <= maxDepth; }

void ClampRows(ImageSize size, int& y0, int& y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, std::max(size.texResY, 0));
}

}  // namespace

void DepthHistImageRows(ImageSize size, int minDepth, int maxDepth, int totalPoints,
                        std::span<const uint32_t> depthMap, std::span<const int32_t> histMap, uint8_t* rgba,
                        int y0, int y1) {
  ClampRows(size, y0, y1);
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
    for (int x = 0; x < size.texResX; ++x) {
      const std::size_t i = row + x;
      uint8_t* px = rgba + i * 4;
      const int d = UnpackUShort(depthMap, i);
      if (!InRange(d, minDepth, maxDepth)) {
        Put(px, 0, 0, 0, 0);
        continue;
      }
      const float t = Nearness(d, totalPoints, histMap);
      Put(px, ToByte(kFar[0] + (kNear[0] - kFar[0]) * t), ToByte(kFar[1] + (kNear[1] - kFar[1]) * t),
          ToByte(kFar[2] + (kNear[2] - kFar[2]) * t), 255);
    }
  }
}

void InfraredImageRows(ImageSize size, float minValue, float maxValue, std::span<const uint32_t> infraredMap,
                       uint8_t* rgba, int y0, int y1) {
  ClampRows(size, y0, y1);
  const float range = maxValue - minValue;
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
    for (int x = 0; x < size.texResX; ++x) {
      const std::size_t i = row + x;
      const float v = static_cast<float>(UnpackUShort(infraredMap, i));
      const float g = range > 0.0f ? (v - minValue) / range : (v > minValue ? 1.0f : 0.0f);
      const uint8_t b = ToByte(g);
      Put(rgba + i * 4, b, b, b, 255);
    }
  }
}

void UserBodyImageRows(ImageSize size, std::span<const uint32_t> bodyIndexMap, uint8_t* rgba, int y0, int y1) {
  ClampRows(size, y0, y1);
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
    for (int x = 0; x < size.texResX; ++x) {
      const std::size_t i = row + x;
      const uint8_t bi = UnpackByte(bodyIndexMap, i);
      uint8_t* px = rgba + i * 4;
      if (bi == 255) {
        Put(px, 0, 0, 0, 0);
      } else {
        const uint8_t* c = kBodyColors[bi % 6];
        Put(px, c[0], c[1], c[2], 255);
      }
    }
  }
}

void UserHistImageRows(ImageSize size, int minDepth, int maxDepth, int totalPoints,
                       std::span<const uint32_t> bodyIndexMap, std::span<const uint32_t> depthMap,
                       std::span<const int32_t> histMap, std::span<const Color> bodyIndexColors, uint8_t* rgba,
                       int y0, int y1) {
  ClampRows(size, y0, y1);
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
    for (int x = 0; x < size.texResX; ++x) {
      const std::size_t i = row + x;
      uint8_t* px = rgba + i * 4;
      const uint8_t bi = UnpackByte(bodyIndexMap, i);
      const int d = UnpackUShort(depthMap, i);
      if (bi == 255 || bi >= bodyIndexColors.size() || !InRange(d, minDepth, maxDepth)) {
        Put(px, 0, 0, 0, 0);
        continue;
      }
      const Color& c = bodyIndexColors[bi];
      const float shade = 0.35f + 0.65f * Nearness(d, totalPoints, histMap);
      Put(px, ToByte(c.r * shade), ToByte(c.g * shade), ToByte(c.b * shade), ToByte(c.a));
    }
  }
}

void DepthTexRows(ImageSize size, int minDepth, int maxDepth, std::span<const uint32_t> depthMap, Color* out,
                  int y0, int y1) {
  ClampRows(size, y0, y1);
  const float range = static_cast<float>(maxDepth - minDepth);
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
    for (int x = 0; x < size.texResX; ++x) {
      const std::size_t i = row + x;
      const int d = UnpackUShort(depthMap, i);
      if (!InRange(d, minDepth, maxDepth)) {
        out[i] = Color{0.0f, 0.0f, 0.0f, 0.0f};
        continue;
      }
      const float v = range > 0.0f ? static_cast<float>(d - minDepth) / range : 0.0f;
      out[i] = Color{v, v, v, 1.0f};
    }
  }
}

bool BodyFilter::Accepts(uint8_t bodyIndex) const {
  if (!enabled) return true;
  if (bodyIndex == 255) return false;
  if (all) return true;
  for (int idx : indices) {
    if (idx >= 0 && idx == bodyIndex) return true;
  }
  return false;
}

void PointCloudVertexBlock(int width, int height, float scaleX, float scaleY, int minDepth, int maxDepth,
                           std::span<const float> spaceTable, std::span<const uint32_t> depthMap,
                           std::span<const uint32_t> bodyIndexMap, const BodyFilter& filter, float* xyzw, int x0,
                           int x1, int y0, int y1) {
  const int bx0 = x0;
  const int blockWidth = x1 - x0;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, std::max(width, 0));
  y0 = std::max(y0, 0);
  y1 = std::min(y1, std::max(height, 0));
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = row + x;
      float* v = xyzw + (static_cast<std::size_t>(y - y0) * blockWidth + (x - bx0)) * 4;
      const int d = UnpackUShort(depthMap, i);
      const bool keep = InRange(d, minDepth, maxDepth) && i * 3 + 2 < spaceTable.size() &&
                        (!filter.enabled || filter.Accepts(UnpackByte(bodyIndexMap, i)));
      if (!keep) {
        v[0] = v[1] = v[2] = v[3] = 0.0f;
        continue;
      }
      const float m = static_cast<float>(d) * 0.001f;
      v[0] = spaceTable[i * 3] * m * scaleX;
      v[1] = spaceTable[i * 3 + 1] * m * scaleY;
      v[2] = spaceTable[i * 3 + 2] * m;
      v[3] = 1.0f;
    }
  }
}

}  // namespace orvane::KinectShaders
