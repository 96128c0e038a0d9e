#pragma once
// A synthetic depth frame for the image-pass benchmarks, packed as the sensor side uploads it,
// and a graphics device with the sensor programs.
#include <cstdint>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane::bench {

struct Frame {
  int w, h;
  std::vector<uint16_t> depths;     // millimetres
  std::vector<uint8_t> bodyValues;  // body index, 255 none
  std::vector<float> rays;          // three floats per pixel
  std::vector<int32_t> cumulative;  // cumulative depth histogram
  ComputeBuffer depth, bodies, hist, space;
  int total = 0;

  Frame(int width, int height)
      : w(width), h(height), depth(width * height / 2, 4), bodies(width * height / 4, 4), hist(10001, 4),
        space(width * height, 12) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    depths.resize(n);
    bodyValues.resize(n);
    rays.resize(n * 3);
    cumulative.assign(10001, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        depths[i] = static_cast<uint16_t>(800 + (x * 7 + y * 3) % 4000);
        bodyValues[i] = (x / 64 + y / 64) % 5 == 0 ? static_cast<uint8_t>(x % 3) : 255;
        ++cumulative[depths[i]];
        rays[i * 3] = (x - w * 0.5f) / w;
        rays[i * 3 + 1] = (y - h * 0.5f) / h;
        rays[i * 3 + 2] = 1.0f;
      }
    }
    for (int i = 1; i < 10001; ++i) cumulative[i] += cumulative[i - 1];
    total = cumulative[10000];
    depth.SetData(depths);
    bodies.SetData(bodyValues);
    hist.SetData(cumulative);
    space.SetData(rays);
  }
};

inline GraphicsDevice& Device() {
  static GraphicsDevice device;
  static bool registered = (KinectShaders::RegisterPrograms(device.Programs()), true);
  (void)registered;
  return device;
}

}  // namespace orvane::bench
