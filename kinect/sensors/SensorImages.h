#pragma once
// Small helpers shared by the sensor image passes.
#include <cstddef>

#include "engine/graphics/Texture.h"
#include "kinect/sensors/SensorData.h"

namespace orvane::SensorImages {

// Pixels of a w x h image; 0 for a non-positive size.
inline std::size_t Pixels(int w, int h) {
  return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
}

inline TextureFormat ToTextureFormat(KinectInterop::ColorImageFormat f) {
  switch (f) {
    case KinectInterop::ColorImageFormat::BGRA32: return TextureFormat::BGRA32;
    case KinectInterop::ColorImageFormat::RGB24: return TextureFormat::RGB24;
    default: return TextureFormat::RGBA32;
  }
}

}  // namespace orvane::SensorImages
