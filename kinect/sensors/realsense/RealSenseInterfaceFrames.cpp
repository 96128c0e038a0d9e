// RealSenseInterface on the poll thread (frames, pose, the re-projected frames) and its frame
// tick (the camera model from the stream profiles).
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/realsense/RealSenseInterface.h"
#include "platform/realsense/RsCameraModel.h"

namespace orvane {

using namespace KinectInterop;

namespace {

// Rows handed to one parallel task. The size affects only how work is split, since each band
// writes nothing but its own rows of the output or its own rectangle entries.
constexpr int kRowBand = 16;

// body(y0, y1) over bands of rows, in parallel.
void ForRowBands(int rows, const std::function<void(int, int)>& body) {
  // Rounded up so that a short last band is still covered: 100 rows give (100 + 15) / 16 = 7
  // bands, the last being rows 96 to 99.
  const int bands = (rows + kRowBand - 1) / kRowBand;
  ParallelFor(0, bands, [&](int b) { body(b * kRowBand, std::min(rows, (b + 1) * kRowBand)); });
}

// A frame's pixels of `bpp` bytes, when it has the size and the bytes for it.
bool VideoFits(const rs::Frame& f, int w, int h, int bpp) {
  // The last row needs only its pixels, not its padding: 4 x 3 one-byte pixels with a stride of 8
  // need 8 * 2 + 4 = 20 bytes. The w and h tests come before the size sum, so h - 1 is never
  // negative there.
  return f.width == w && f.height == h && f.bytesPerPixel == bpp && f.stride >= w * bpp && w > 0 && h > 0 &&
         f.data.size() >= static_cast<std::size_t>(f.stride) * static_cast<std::size_t>(h - 1) +
                              static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp);
}

// A projected coordinate as the nearest whole pixel; false for one far outside any image.
bool NearestPixel(float v, int& out) {
  // Written as a negated range so that NaN fails too; the limit also keeps the value well within
  // int for the cast below.
  if (!(v > -1e6f && v < 1e6f)) return false;
  // lround takes halves away from zero, so -0.4 becomes column 0 and can still be used, while -0.5
  // becomes -1 and is later rejected as outside the image.
  out = static_cast<int>(std::lround(v));
  return true;
}

}  // namespace

// Takes at most one frame set per call and returns at once when none is waiting. Exceptions from
// the library or from storing a frame end here, so they do not leave the poll; the rest of that
// frame set is then skipped.
void RealSenseInterface::PollSensorFrames(SensorData* sensorData) {
  if (!m_pipeline || !sensorData) return;
  try {
    rs::FrameSet frames;
    if (!m_pipeline->PollForFrames(frames)) return;
    const uint64_t deviceTimestamp = TimestampUsec(frames.timestampMs);
    // With depth and colour in sync, a set lacking either one is dropped whole, including any
    // infrared or pose frame it carries.
    if (!isSyncDepthAndColor || (frames.Color() && frames.Depth())) ProcessCameraFrames(sensorData, frames, deviceTimestamp);
  } catch (const std::exception& e) {
    // Once per kind of failure: the poll runs a hundred times a second.
    if (lastPollError != e.what()) Log::Error(std::string("RealSenseInterface: ") + e.what());
    lastPollError = e.what();
  }
}

// Copies each kind of frame independently: one that is absent, has no storage waiting or has an
// unexpected size or pixel width is skipped without affecting the others. Rows are copied one at a
// time because the camera's stride may include padding, while the stored images are packed.
void RealSenseInterface::ProcessCameraFrames(SensorData* sensorData, const rs::FrameSet& frames, uint64_t deviceTimestamp) {
  const rs::FramePtr depth = frames.Depth(), color = frames.Color(), infrared = frames.Infrared(), pose = frames.PoseFrame();
  const uint64_t ts = isSyncDepthAndColor && depth ? deviceTimestamp : 0;
  const uint64_t otherTs = ts != 0 ? ts : deviceTimestamp;
  const int dw = sensorData->depthImageWidth, dh = sensorData->depthImageHeight;
  const int cw = sensorData->colorImageWidth, ch = sensorData->colorImageHeight;

  if (depth && rawDepthImage.HasStorage() && VideoFits(*depth, dw, dh, 2)) {
    // Kept as a member as well as being stored, because the re-projection functions read this copy
    // later on the same thread.
    pollDepth.resize(static_cast<std::size_t>(dw) * dh);
    // Millimetres, whatever the camera's depth units.
    const float toMm = depth->depthUnits > 0.0f ? depth->depthUnits * 1000.0f : 1.0f;
    for (int y = 0; y < dh; ++y) {
      const uint8_t* row = depth->data.data() + static_cast<std::size_t>(y) * depth->stride;
      uint16_t* out = pollDepth.data() + static_cast<std::size_t>(y) * dw;
      // Units of 0.001 m give a factor of 1 and a plain copy. With units of 0.0001 m the factor is
      // 0.1, so a raw 12344 becomes 1234.4 + 0.5, cut to 1234 mm.
      if (toMm == 1.0f) std::copy_n(reinterpret_cast<const uint16_t*>(row), dw, out);
      else
        for (int x = 0; x < dw; ++x) {
          const float mm = static_cast<float>(reinterpret_cast<const uint16_t*>(row)[x]) * toMm + 0.5f;
          // The limit must come before the cast, since converting a float beyond the uint16_t
          // range is undefined.
          out[x] = static_cast<uint16_t>(std::min(mm, 65535.0f));
        }
    }
    // The time marks these pixels as new for PollCoordTransformFrames, which skips a time of 0 or
    // one it has already handled.
    pollDepthW = dw, pollDepthH = dh, pollDepthTime = deviceTimestamp;
    StoreRawDepthFrame(sensorData, pollDepth.data(), pollDepth.size(), deviceTimestamp);
  }
  if (color && rawColorImage.HasStorage() && VideoFits(*color, cw, ch, 3)) {
    pollColor.resize(static_cast<std::size_t>(cw) * ch * 3);
    for (int y = 0; y < ch; ++y)
      std::copy_n(color->data.data() + static_cast<std::size_t>(y) * color->stride, static_cast<std::size_t>(cw) * 3,
                  pollColor.data() + static_cast<std::size_t>(y) * cw * 3);
    pollColorW = cw, pollColorH = ch;
    StoreRawColorFrame(sensorData, pollColor.data(), pollColor.size(), otherTs);
  }
  // Infrared shares the depth image's size. The 8-bit buffer is not sized here, so it must already
  // hold one byte per depth pixel or the frame is passed over.
  if (infrared && rawInfraredImage.HasStorage() && VideoFits(*infrared, dw, dh, 1) &&
      rawInfraredImage1.size() == static_cast<std::size_t>(dw) * dh) {
    for (int y = 0; y < dh; ++y)
      std::copy_n(infrared->data.data() + static_cast<std::size_t>(y) * infrared->stride, dw,
                  rawInfraredImage1.data() + static_cast<std::size_t>(y) * dw);
    infraredWide.resize(rawInfraredImage1.size());
    // Widens 8 bits to a 12-bit range by multiplying by 16: 200 becomes 3200 and 255 becomes 4080.
    for (std::size_t i = 0; i < rawInfraredImage1.size(); ++i) infraredWide[i] = static_cast<uint16_t>(rawInfraredImage1[i] << 4);
    StoreRawInfraredFrame(sensorData, infraredWide.data(), infraredWide.size(), otherTs);
  }
  if (color || depth) {
    // The frame thread reads these profiles in UpdateSensorData. They are recorded even when the
    // pixels above were skipped, because the camera model depends on the profile alone.
    std::lock_guard lock(cameraLock);
    if (color) colorStreamProfile = color->profile;
    if (depth) depthStreamProfile = depth->profile;
  }
  if (pose) {
    const rs::Pose& p = pose->pose;
    // One lock covers position, rotation, time and the raw pose, so a reader holding it cannot see
    // parts of two different poses. rsPoseData keeps the library's own axes.
    std::lock_guard lock(poseFrameLock);
    rsPoseData = p;
    // Into the scene's left-handed axes: z mirrored.
    rawPosePosition = Vector3(p.translation.x, p.translation.y, -p.translation.z);
    // Mirroring z reverses turns about x and y but leaves turns about z alone, hence the two
    // changed signs. It must stay matched with the negated z of the position.
    rawPoseRotation = Quaternion(-p.rotation.x, -p.rotation.y, p.rotation.z, p.rotation.w);
    rawPoseTimestamp = deviceTimestamp;
  }
}

rs::Pose RealSenseInterface::GetPoseData() {
  std::lock_guard lock(poseFrameLock);
  return rsPoseData;
}

// Fills each camera record once, while it is still null, as profiles arrive from the poll thread.
// The base update runs before the lock is taken, so cameraLock is not held during it.
bool RealSenseInterface::UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) {
  const bool result = DepthSensorBase::UpdateSensorData(sensorData, host, isPlayMode);
  if (!sensorData) return result;
  std::lock_guard lock(cameraLock);
  // A colour profile whose distortion model is None is not accepted, so the record stays null and
  // the camera model stays unknown until another profile arrives.
  if (!sensorData->colorCamIntr && colorStreamProfile && colorStreamProfile->intrinsics.model != rs::Distortion::None) {
    sensorData->colorCamIntr = GetCameraIntrinsics(colorStreamProfile->intrinsics, 1);
    cameraModel.color = colorStreamProfile->intrinsics;
  }
  if (!sensorData->depthCamIntr && depthStreamProfile &&
      (depthStreamProfile->intrinsics.model != rs::Distortion::None || playingRecording)) {
    rs::Intrinsics intr = depthStreamProfile->intrinsics;
    // A recording's rectified depth says "none"; it is the zero-coefficient model.
    if (intr.model == rs::Distortion::None) intr.model = rs::Distortion::BrownConrady;
    sensorData->depthCamIntr = GetCameraIntrinsics(intr, 0);
    cameraModel.depth = intr;
    if (HasFlag(frameSourceFlags, FrameSource::TypeBody) && !bodyWarningLogged) {
      Log::Warning("Body tracking is not supported for RealSense sensors!");
      bodyWarningLogged = true;
    }
  }
  // Needs both profiles, so it may happen on a later tick than either set of intrinsics. Each
  // direction is asked for separately; the poll thread needs only depth to colour.
  if (!sensorData->depth2ColorExtr && depthStreamProfile && colorStreamProfile) {
    cameraModel.depthToColor = rs::ExtrinsicsBetween(*depthStreamProfile, *colorStreamProfile);
    sensorData->depth2ColorExtr = GetCameraExtrinsics(cameraModel.depthToColor);
    sensorData->color2DepthExtr = GetCameraExtrinsics(rs::ExtrinsicsBetween(*colorStreamProfile, *depthStreamProfile));
  }
  // Set only when all three records exist; both re-projection functions return false until then.
  cameraModel.known = sensorData->colorCamIntr && sensorData->depthCamIntr && sensorData->depth2ColorExtr;
  return result;
}

// Returns a copy, so the long per-pixel loops run without holding the lock and see one consistent
// model throughout.
RealSenseInterface::CameraModel RealSenseInterface::CameraSnapshot() {
  std::lock_guard lock(cameraLock);
  return cameraModel;
}

void RealSenseInterface::PollCoordTransformFrames(SensorData* sensorData) {
  if (!sensorData || pollDepthTime == 0 || pollDepthTime == lastDepthCoordFrameTime) return;
  // Marked as handled before any work, so a depth frame that fails or meets an unknown camera
  // model is not tried again; the next depth time is.
  lastDepthCoordFrameTime = pollDepthTime;
  const auto sizeOf = [](const auto& slot) {
    return slot.With([](const auto& frame, uint64_t) { return frame.size(); });
  };
  try {
    // A slot of size 0 means this image has no storage, and its re-projection is skipped.
    if (const std::size_t n = sizeOf(depthCamColorDataFrame); n != 0) {
      // The scratch buffer persists between calls, and resizing to the same length keeps its
      // contents. The transform relies on this where a pixel keeps its previous colour.
      d2cScratch.resize(n);
      if (TransformDepthFrameToColorFrame(sensorData, d2cScratch)) StoreDepthCamColorFrame(d2cScratch.data(), n, pollDepthTime);
    }
    if (const std::size_t n = sizeOf(colorCamDepthDataFrame); n != 0) {
      c2dScratch.resize(n);
      if (TransformColorFrameToDepthFrame(sensorData, c2dScratch)) StoreColorCamDepthFrame(c2dScratch.data(), n, pollDepthTime);
    }
  } catch (const std::exception& e) {
    if (lastPollError != e.what()) Log::Error(std::string("RealSenseInterface: ") + e.what());
    lastPollError = e.what();
  }
}

// Walks the depth image and looks up one colour for each pixel: depth pixel to 3D point, point
// into the colour camera's space, then onto the colour image. It uses the newest polled depth and
// colour.
bool RealSenseInterface::TransformDepthFrameToColorFrame(SensorData*, std::vector<uint8_t>& d2cColorFrame) {
  const CameraModel cam = CameraSnapshot();
  if (!cam.known || pollDepth.empty() || pollColor.empty()) return false;
  const int dw = pollDepthW, dh = pollDepthH, cw = pollColorW, ch = pollColorH;
  constexpr int stride = 3;
  const std::size_t need = static_cast<std::size_t>(dw) * dh * stride;
  if (d2cColorFrame.size() < need)
    throw std::invalid_argument("d2cColorFrame is not big enough. Should be " + std::to_string(need) + " bytes.");
  ForRowBands(dh, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < dw; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * dw + x;
        uint8_t* out = d2cColorFrame.data() + i * stride;
        const uint16_t d = pollDepth[i];
        if (d == 0) {
          out[0] = out[1] = out[2] = 0;
          continue;
        }
        const float px[2] = {static_cast<float>(x), static_cast<float>(y)};
        float p[3], q[3], c[2];
        // Depth is in millimetres and the camera model in metres, so 1500 becomes 1.5.
        if (!rs::DeprojectPixel(cam.depth, px, d * 0.001f, p)) continue;
        rs::TransformPoint(cam.depthToColor, p, q);
        // Outside the colour image (or behind the camera) the pixel keeps its previous colour.
        if (!rs::ProjectPoint(cam.color, q, c) || !(c[0] >= 0.0f && c[0] < static_cast<float>(cw)) ||
            !(c[1] >= 0.0f && c[1] < static_cast<float>(ch)))
          continue;
        // The fraction is cut off, not rounded: (100.7, 50.2) in a 640-wide image reads pixel
        // (100, 50), at byte (50 * 640 + 100) * 3 = 96300. The range test above keeps this inside
        // pollColor and also rejects NaN.
        const std::size_t from = (static_cast<std::size_t>(c[1]) * cw + static_cast<std::size_t>(c[0])) * stride;
        std::copy_n(pollColor.data() + from, stride, out);
      }
    }
  });
  return true;
}

// Works from depth to colour, as the colour image has no depth of its own to project with. Each
// depth pixel is spread over the area it covers there, which avoids gaps where the colour image is
// finer.
bool RealSenseInterface::TransformColorFrameToDepthFrame(SensorData*, std::vector<uint16_t>& c2dDepthFrame) {
  const CameraModel cam = CameraSnapshot();
  if (!cam.known || pollDepth.empty() || pollColor.empty()) return false;
  const int dw = pollDepthW, dh = pollDepthH, cw = pollColorW, ch = pollColorH;
  const std::size_t need = static_cast<std::size_t>(cw) * ch;
  if (c2dDepthFrame.size() < need)
    throw std::invalid_argument("c2dDepthFrame is not big enough. Should be " + std::to_string(need) + " ushorts.");
  // Each depth pixel's rectangle in the colour image, in parallel; then drawn in pixel order, so
  // that where rectangles overlap the later pixel wins as it would drawn one by one.
  c2dRects.assign(static_cast<std::size_t>(dw) * dh * 4, -1);
  ForRowBands(dh, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < dw; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * dw + x;
        const uint16_t d = pollDepth[i];
        if (d == 0) continue;
        int corner[2][2];
        bool ok = true;
        for (int k = 0; k < 2 && ok; ++k) {
          // The two passes project the pixel's top-left and bottom-right corners, half a pixel
          // either side of its centre. Corners landing at (100.2, 50.1) and (101.7, 51.4) give
          // columns 100 to 102 and rows 50 to 51.
          const float off = k == 0 ? -0.5f : 0.5f;
          const float px[2] = {static_cast<float>(x) + off, static_cast<float>(y) + off};
          float p[3], q[3], c[2];
          ok = rs::DeprojectPixel(cam.depth, px, d * 0.001f, p);
          if (ok) rs::TransformPoint(cam.depthToColor, p, q);
          ok = ok && rs::ProjectPoint(cam.color, q, c) && NearestPixel(c[0], corner[k][0]) && NearestPixel(c[1], corner[k][1]);
        }
        if (!ok) continue;
        const int x0 = corner[0][0], y0c = corner[0][1], x1 = corner[1][0], y1c = corner[1][1];
        // A rectangle partly outside the colour image is dropped, not clipped. The drawing loop
        // has no bounds checks of its own and depends on this test.
        if (y1c < y0c || x0 < 0 || y0c < 0 || x1 >= cw || y1c >= ch || x1 < x0) continue;
        int32_t* r = c2dRects.data() + i * 4;
        r[0] = x0, r[1] = y0c, r[2] = x1, r[3] = y1c;
      }
    }
  });
  // Kept on one thread: rectangles of different depth rows can overlap, so parallel drawing would
  // race and lose the fixed order.
  for (std::size_t i = 0; i < pollDepth.size(); ++i) {
    const int32_t* r = c2dRects.data() + i * 4;
    if (r[0] < 0) continue;
    for (int y = r[1]; y <= r[3]; ++y)
      std::fill_n(c2dDepthFrame.data() + static_cast<std::size_t>(y) * cw + r[0], r[2] - r[0] + 1, pollDepth[i]);
  }
  return true;
}

}  // namespace orvane
