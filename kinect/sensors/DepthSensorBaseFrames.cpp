// DepthSensorBase: the frames re-projected between the cameras, their switches and accessors
// (frame thread) and their producers (poll thread).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorImages.h"

namespace orvane {

using SensorImages::Pixels;
using SensorImages::ToTextureFormat;

// Hands out the frames that show one camera's data in the other camera's view, and switches them
// on and off. Producers on the poll thread store raw frames into the locked frame holders. The
// passes run by UpdateTransformedFrameTextures copy them into the sensor record, and the getters
// return the record's copy. An allocated texture or non-empty image is itself the "enabled" mark
// that the passes and getters test, so enabling means allocating and disabling means emptying.
// Each getter compares the caller's frameTime with the record's time to decide whether to copy.
void DepthSensorBase::EnableDepthCameraColorFrame(SensorData* sensorData, bool isEnable) {
  if (!sensorData) return;
  const int w = sensorData->depthImageWidth;
  const int h = sensorData->depthImageHeight;
  if (isEnable) {
    if (!pointCloudColorTexture && IsValidTextureSize(w, h, TextureFormat::RGBA32)) {
      pointCloudColorTexture = std::make_shared<RenderTexture>(w, h, TextureFormat::RGBA32);
    }
    const TextureFormat format = ToTextureFormat(sensorData->colorImageFormat);
    if (!sensorData->depthCamColorImageTexture && IsValidTextureSize(w, h, format)) {
      sensorData->depthCamColorImageTexture = std::make_shared<Texture2D>(w, h, format);
    }
  } else {
    if (pointCloudColorTexture) pointCloudColorTexture->Release();
    pointCloudColorTexture.reset();
    sensorData->depthCamColorImageTexture.reset();
  }
}

Texture2D* DepthSensorBase::GetDepthCameraColorFrameTexture(SensorData* sensorData, Texture2D* copyToTex2D,
                                                            uint64_t& frameTime) {
  if (!sensorData || !sensorData->depthCamColorImageTexture) return nullptr;
  // The record's copy is refreshed under the frame's lock.
  depthCamColorDataFrame.With([&](const std::vector<uint8_t>&, uint64_t) {
    // Any difference in time counts as new, not just a later time. Since frameTime is then set to
    // the record's time, a caller that passes the same variable again gets no second copy until
    // another frame arrives.
    if (copyToTex2D && frameTime != sensorData->lastDepthCamColorFrameTime) {
      CopyTexture(*sensorData->depthCamColorImageTexture, *copyToTex2D);
    }
    frameTime = sensorData->lastDepthCamColorFrameTime;
  });
  return sensorData->depthCamColorImageTexture.get();
}

void DepthSensorBase::EnableColorCameraDepthFrame(SensorData* sensorData, bool isEnable) {
  if (!sensorData) return;
  const std::size_t pixels = Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight);
  // Frame and image change under the frame's lock, because the poll thread may be storing into the
  // same frame.
  const bool enabled = colorCamDepthDataFrame.With([&](std::vector<uint16_t>& frame, uint64_t&) {
    auto& image = sensorData->colorCamDepthImage;
    if (isEnable) {
      // Filling happens just when the vector is empty, so enabling twice does not wipe a depth
      // frame that has already arrived. Zero stands for "no reading".
      if (frame.empty()) frame.assign(pixels, 0);
      if (image.empty()) image.assign(pixels, 0);
    } else {
      image.clear();
      image.shrink_to_fit();
    }
    return isEnable;
  });
  // The release has to come after the image was emptied above: ColorCamDepthFrameInUse treats a
  // non-empty image as a reader and would keep the frame.
  if (enabled) return;
  // The colour-resolution point cloud may still read the frame.
  ReleaseColorCamDepthFrameIfUnused(sensorData);
}

void DepthSensorBase::EnableColorCameraBodyIndexFrame(SensorData* sensorData, bool isEnable) {
  if (!sensorData) return;
  const std::size_t pixels = Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight);
  // The frame stays while its pass still fills the point cloud's body-index buffer.
  const bool keepFrame = colorBodyIndexPass.Live() && sensorData->colorBodyIndexBuffer;
  colorCamBodyIndexFrame.With([&](std::vector<uint8_t>& frame, uint64_t&) {
    auto& image = sensorData->colorCamBodyIndexImage;
    if (isEnable) {
      // 255 is the Kinect value for a pixel that belongs to no body; 0 would claim the pixel for
      // the first body.
      if (frame.empty()) frame.assign(pixels, 255);
      if (image.empty()) image.assign(pixels, 255);
      return;
    }
    image.clear();
    image.shrink_to_fit();
    // With the image emptied the getter already returns null, yet the frame must survive here, or
    // UpdateColorBodyIndexShader would find it empty and stop filling the buffer.
    if (keepFrame) return;
    frame.clear();
    frame.shrink_to_fit();
  });
}

const std::vector<uint16_t>* DepthSensorBase::GetColorCameraDepthFrame(SensorData* sensorData,
                                                                       std::vector<uint16_t>& copyToFrame,
                                                                       uint64_t& frameTime) {
  // An empty image means the frame is not enabled. Otherwise the result points at the record's own
  // vector, so its contents change with later updates and disabling empties it.
  if (!sensorData || sensorData->colorCamDepthImage.empty()) return nullptr;
  const auto& frame = sensorData->colorCamDepthImage;
  colorCamDepthDataFrame.With([&](const std::vector<uint16_t>&, uint64_t) {
    // An empty copyToFrame means that the caller wants no copy; the vector is not resized here, so
    // the caller sizes it beforehand.
    if (!copyToFrame.empty() && frameTime != sensorData->lastColorCamDepthFrameTime) CopyOverlap(frame, copyToFrame);
    frameTime = sensorData->lastColorCamDepthFrameTime;
  });
  return &frame;
}

const std::vector<uint8_t>* DepthSensorBase::GetColorCameraDepthFrameBytes(SensorData* sensorData,
                                                                           std::vector<uint8_t>& copyToFrame,
                                                                           uint64_t& frameTime) {
  if (!sensorData || sensorData->colorCamDepthImage.empty()) return nullptr;
  return colorCamDepthDataFrame.With([&](const std::vector<uint16_t>&, uint64_t) -> const std::vector<uint8_t>* {
    const auto& frame = sensorData->colorCamDepthImage;
    const auto toBytes = [&frame](std::vector<uint8_t>& out) {
      // Two bytes go to each pixel and a short target is filled as far as it reaches: 4 pixels
      // into 6 bytes give n = 3. An odd last byte is left alone.
      const std::size_t n = std::min(frame.size(), out.size() / 2);
      for (std::size_t i = 0; i < n; ++i) {
        // Low byte first, whatever the byte order of the machine: a depth of 0x1234 is written as
        // 0x34, 0x12.
        out[2 * i] = static_cast<uint8_t>(frame[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(frame[i] >> 8);
      }
    };
    // Must be worked out before the next line overwrites frameTime, otherwise the times would
    // always match and the caller's buffer would never be filled.
    const bool newer = frameTime != sensorData->lastColorCamDepthFrameTime;
    frameTime = sensorData->lastColorCamDepthFrameTime;
    if (!copyToFrame.empty() && newer) {
      toBytes(copyToFrame);
      return &copyToFrame;
    }
    // Reached when the caller gave no buffer or already has this frame. The result is then a
    // member buffer that the next such call rewrites, so it should be read or copied before that.
    colorCamDepthFrameBytes.assign(frame.size() * 2, 0);
    toBytes(colorCamDepthFrameBytes);
    return &colorCamDepthFrameBytes;
  });
}

const std::vector<uint8_t>* DepthSensorBase::GetColorCameraBodyIndexFrame(SensorData* sensorData,
                                                                          std::vector<uint8_t>& copyToFrame,
                                                                          uint64_t& frameTime) {
  if (!sensorData || sensorData->colorCamBodyIndexImage.empty()) return nullptr;
  const auto& frame = sensorData->colorCamBodyIndexImage;
  colorCamBodyIndexFrame.With([&](const std::vector<uint8_t>&, uint64_t) {
    // Image and time are read under the same lock that UpdateColorBodyIndexShader holds while
    // writing them, so the reported time belongs to the copied pixels.
    if (!copyToFrame.empty() && frameTime != sensorData->lastColorCamBodyIndexFrameTime) CopyOverlap(frame, copyToFrame);
    frameTime = sensorData->lastColorCamBodyIndexFrameTime;
  });
  return &frame;
}

// ---- Producers of the transformed frames (poll thread) ----

bool DepthSensorBase::StoreDepthCamColorFrame(const uint8_t* data, size_t count, uint64_t frameTime) {
  // Storing touches the frame holder alone. The record's texture follows when
  // UpdatePointCloudColorShader takes the frame on the frame thread, which keeps graphics calls
  // off the poll thread.
  return depthCamColorDataFrame.Store(data, count, frameTime);
}

bool DepthSensorBase::StoreColorCamDepthFrame(const uint16_t* data, size_t count, uint64_t frameTime) {
  // UpdateColorDepthShader and, at color resolution, the point-cloud vertex pass both read this
  // frame, and each remembers the last time it has handled, so one reader does not use the frame
  // up for the other.
  return colorCamDepthDataFrame.Store(data, count, frameTime);
}

bool DepthSensorBase::StoreColorCamBodyIndexFrame(const uint8_t* data, size_t count, uint64_t frameTime) {
  return colorCamBodyIndexFrame.Store(data, count, frameTime);
}

}  // namespace orvane
