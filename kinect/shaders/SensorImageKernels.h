#pragma once
// CPU kernels behind the sensor image programs and the point-cloud vertex programs. Each works
// on the packed buffers the sensor side uploads (two 16-bit values or four bytes per 32-bit
// element, low half first) and writes one output row range, so that callers may split rows
// across threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "math/Color.h"

namespace orvane::KinectShaders {

inline uint16_t UnpackUShort(std::span<const uint32_t> packed, std::size_t i) {
  const std::size_t e = i >> 1;
  if (e >= packed.size()) return 0;
  return static_cast<uint16_t>((packed[e] >> ((i & 1) * 16)) & 0xFFFFu);
}

inline uint8_t UnpackByte(std::span<const uint32_t> packed, std::size_t i) {
  const std::size_t e = i >> 2;
  if (e >= packed.size()) return 255;
  return static_cast<uint8_t>((packed[e] >> ((i & 3) * 8)) & 0xFFu);
}

// Values first .. first + count - 1 of a packed buffer into out; past its end 0 (16-bit) or 255
// (bytes), as the single reads above.
void UnpackUShorts(std::span<const uint32_t> packed, std::size_t first, int count, uint16_t* out);
void UnpackBytes(std::span<const uint32_t> packed, std::size_t first, int count, uint8_t* out);

// Length of the cumulative depth histogram (readings 0 .. 10000 mm).
inline constexpr int kHistLength = 10001;
// Counts the readings d with lo <= d <= hi (no reading, 0, and readings of kHistLength or more
// never count) into counts[d], which is cleared first (its first kHistLength entries); answers
// how many were counted.
int CountDepths(std::span<const uint16_t> depth, int lo, int hi, std::span<int> counts);

// Near-to-far ramp of the depth image: warm white to dark blue.
inline constexpr float kDepthNearColor[3] = {1.0f, 0.94f, 0.78f};
inline constexpr float kDepthFarColor[3] = {0.04f, 0.10f, 0.32f};
// Body colours of the plain body image, by body index modulo the table.
inline constexpr uint8_t kBodyColors[6][3] = {{255, 64, 64},  {64, 200, 64},  {64, 96, 255},
                                              {255, 64, 255}, {255, 200, 32}, {32, 220, 220}};

struct ImageSize {
  int texResX = 0;
  int texResY = 0;
  std::size_t Pixels() const {
    return texResX > 0 && texResY > 0 ? static_cast<std::size_t>(texResX) * static_cast<std::size_t>(texResY) : 0;
  }
};

// Image kernels write rows y0..y1-1 of a texResX x texResY image, row-major: `rgba` gets four
// bytes (r, g, b, a) per pixel, `out` one Color per pixel.

// Depth image coloured by the cumulative histogram: near points light and warm, far points
// dark and blue; no reading or outside [minDepth, maxDepth] is transparent.
void DepthHistImageRows(ImageSize size, int minDepth, int maxDepth, int totalPoints,
                        std::span<const uint32_t> depthMap, std::span<const int32_t> histMap, uint8_t* rgba,
                        int y0, int y1);

// The colour of every depth reading of the depth image above, made once per image so that
// its rows only look colours up.
class DepthHistPalette {
 public:
  DepthHistPalette(int minDepth, int maxDepth, int totalPoints, std::span<const int32_t> histMap);
  void Rows(ImageSize size, std::span<const uint32_t> depthMap, uint8_t* rgba, int y0, int y1) const;

 private:
  int minDepth_, maxDepth_;
  // r, g, b, a bytes by depth; then one entry for every deeper reading and one clear entry
  std::vector<uint32_t> colors_;
};

// Infrared grey level (value - min) / (max - min), clamped; opaque. With a whole min from 0 to
// 65535 and a range of 256 or more (the sensors' case) the grey byte is in 16-bit fixed point:
// ((d + h) x K) / 65536, at most 255, with d = value - min between 0 and range + 1 (and
// 65535 - h),
// K = round(255 x 65536 / range) and h = round(32768 / K), half a grey level
// (InfraredFixedGrey); otherwise (value - min) x (255 / range) clamped and rounded, and with
// max <= min every value above min is white.
void InfraredImageRows(ImageSize size, float minValue, float maxValue, std::span<const uint32_t> infraredMap,
                       uint8_t* rgba, int y0, int y1);
bool InfraredFixedPoint(float minValue, float range);
uint32_t InfraredFixedGrey(int value, float minValue, float range);
int InfraredFixedHalf(int fixed);
int InfraredFixedCap(float range, int fixed);

// Body silhouettes in a fixed colour per body index; pixels without a body are transparent.
void UserBodyImageRows(ImageSize size, std::span<const uint32_t> bodyIndexMap, uint8_t* rgba, int y0, int y1);

// Body silhouettes in the colour given for their body index, shaded by depth through the
// histogram; pixels without a body or outside the depth range are transparent.
void UserHistImageRows(ImageSize size, int minDepth, int maxDepth, int totalPoints,
                       std::span<const uint32_t> bodyIndexMap, std::span<const uint32_t> depthMap,
                       std::span<const int32_t> histMap, std::span<const Color> bodyIndexColors, uint8_t* rgba,
                       int y0, int y1);

// The body image above with the histogram shades made once per image.
class UserHistPalette {
 public:
  UserHistPalette(int minDepth, int maxDepth, int totalPoints, std::span<const int32_t> histMap,
                  std::span<const Color> bodyIndexColors);
  void Rows(ImageSize size, std::span<const uint32_t> bodyIndexMap, std::span<const uint32_t> depthMap, uint8_t* rgba,
            int y0, int y1) const;

  UserHistPalette(const UserHistPalette&) = delete;
  UserHistPalette& operator=(const UserHistPalette&) = delete;

  // The colour of a body index; not drawn without a colour and for 255 (no body).
  struct Body {
    float r = 0.0f, g = 0.0f, b = 0.0f;
    uint8_t alpha = 0;
    bool drawn = false;
  };

 private:
  // The pixel words of a body by palette index (min(depth, kHistLength), then one clear entry),
  // made when the body is first met in an image (by whichever row band meets it first).
  const uint32_t* Words(uint8_t bodyIndex) const;

  int minDepth_, maxDepth_;
  std::vector<float> shades_;  // by depth; the last entry for every deeper reading
  std::vector<Body> bodies_;   // by body index
  std::vector<uint32_t> clear_;  // the words of a body that is not drawn
  mutable std::array<std::atomic<const uint32_t*>, 256> words_{};
  mutable std::mutex wordsLock_;
  mutable std::deque<std::vector<uint32_t>> made_;
};

// Raw depth (or infrared) normalised to [minDepth, maxDepth] in every colour channel,
// (value - minDepth) x (1 / (maxDepth - minDepth)); alpha 1 where the value lies in that range,
// 0 elsewhere.
void DepthTexRows(ImageSize size, int minDepth, int maxDepth, std::span<const uint32_t> depthMap, Color* out,
                  int y0, int y1);
// The same for row y (inside the image) as four floats per pixel, r, g, b, a: texResX x 4 floats.
void DepthTexRowFloats(ImageSize size, int minDepth, int maxDepth, std::span<const uint32_t> depthMap, int y,
                       float* rgba);

// Body filter of the point-cloud vertex program.
struct BodyFilter {
  bool enabled = false;   // false: every depth point counts
  bool all = false;       // any body index counts
  int indices[5] = {-1, -1, -1, -1, -1};
  bool Accepts(uint8_t bodyIndex) const;
};

// Point-cloud vertex (x, y, z, 1) = space-table ray x depth in metres x (scaleX, scaleY, 1) for
// depth in [minDepth, maxDepth] (and a body the filter accepts), else (0, 0, 0, 0), for the
// pixels x0..x1-1 of rows y0..y1-1. Writes four floats per pixel into `xyzw`, which holds the
// block row-major (x1 - x0 pixels per row).
void PointCloudVertexBlock(int width, int height, float scaleX, float scaleY, int minDepth, int maxDepth,
                           std::span<const float> spaceTable, std::span<const uint32_t> depthMap,
                           std::span<const uint32_t> bodyIndexMap, const BodyFilter& filter, float* xyzw, int x0,
                           int x1, int y0, int y1);

// The vertex computation above with its parameters read once, for a pass that goes row by row.
class PointCloudVertexRows {
 public:
  PointCloudVertexRows(int width, int height, float scaleX, float scaleY, int minDepth, int maxDepth,
                       std::span<const float> spaceTable, std::span<const uint32_t> depthMap,
                       std::span<const uint32_t> bodyIndexMap, const BodyFilter& filter);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Vertices of the pixels x0..x1-1 of row y (inside the image) into xyzw, four floats each.
  void Row(int y, int x0, int x1, float* xyzw) const;

 private:
  int width_, height_;
  float scaleX_, scaleY_;
  int minDepth_, maxDepth_;
  std::span<const float> spaceTable_;
  std::span<const uint32_t> depthMap_, bodyIndexMap_;
  bool filtered_;
  bool accepts_[256];
};

}  // namespace orvane::KinectShaders
