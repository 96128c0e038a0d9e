// DepthSensorBase: sensor images, point-cloud passes and transformed frames on the graphics device.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorImages.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {

using SensorImages::Pixels;
using SensorImages::ToTextureFormat;

namespace {

// The space buffer is created with a stride of 12 bytes. Padding in Vector3 would shift the data
// further with every pixel.
static_assert(sizeof(Vector3) == 12, "space tables are uploaded as three floats per pixel");

GraphicsDevice& Device() { return GraphicsDevice::Current(); }

// Elements of a buffer holding `pixels` values packed `perElement` to a 32-bit element (rounded up,
// so that an odd pixel count keeps its last value).
int PackedCount(std::size_t pixels, int perElement) {
  // Five 16-bit depths at two per element give (5 + 1) / 2 = 3 elements; plain division would give
  // 2 and lose the fifth.
  return static_cast<int>((pixels + perElement - 1) / perElement);
}

// Frees the device buffer first and then the object. A null pointer is accepted, so the Dispose
// methods can run on a pass that was only partly created.
void ReleaseBuffer(std::unique_ptr<ComputeBuffer>& b) {
  if (b) b->Release();
  b.reset();
}

template <class T>
void ReleaseBuffer(std::shared_ptr<T>& b) {
  // Release acts on the buffer itself, however many others still share the pointer. Call this only
  // for a buffer the caller owns; see pointCloudOwnsColorBodyIndexBuffer.
  if (b) b->Release();
  b.reset();
}

void ReleaseTexture(std::unique_ptr<RenderTexture>& t) {
  if (t) t->Release();
  t.reset();
}

// Uploads a frame into a buffer made (or remade) to hold it packed.
template <class T>
bool UploadPacked(std::unique_ptr<ComputeBuffer>& buffer, const std::vector<T>& frame, int perElement) {
  // An empty frame returns false and leaves the buffer as it was. A buffer that is already large
  // enough is kept, so it only ever grows.
  const int count = PackedCount(frame.size(), perElement);
  if (count <= 0) return false;
  if (!buffer || buffer->Count() < count) KinectInterop::CreateComputeBuffer(buffer, count, 4);
  return KinectInterop::SetComputeBufferData(buffer.get(), frame);
}

// Cuts off the fraction instead of rounding: 1.2345 m gives 1234.
int Millimetres(float metres) { return static_cast<int>(metres * 1000.0f); }

}  // namespace

// ---- Sensor images ----

bool DepthSensorBase::UpdateSensorTextures(SensorData* sensorData, SensorHost* host,
                                           uint64_t prevDepthFrameTime, uint64_t prevIrFrameTime) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  // Each image below also compares its own last time with its source frame, so it is drawn once
  // per frame even if this check lets the call through for another stream.
  if (sd.lastDepthFrameTime == prevDepthFrameTime && sd.lastInfraredFrameTime == prevIrFrameTime) return true;
  const int w = sd.depthImageWidth;
  const int h = sd.depthImageHeight;
  const int minDepth = Millimetres(minDistance);
  const int maxDepth = Millimetres(maxDistance);
  // The depth and infrared buffers feed more than one pass: each frame is uploaded once per call.
  bool depthUploaded = false;
  bool infraredUploaded = false;
  const auto uploadDepth = [&] {
    // The flag takes the result of the upload, so after a failed upload the next pass that needs
    // the buffer tries again.
    if (!depthUploaded) depthUploaded = UploadPacked(sd.depthImageBuffer, sd.depthImage, 2);
  };
  const auto uploadInfrared = [&] {
    if (!infraredUploaded) infraredUploaded = UploadPacked(sd.infraredImageBuffer, sd.infraredImage, 2);
  };

  // Needs a target, a material and a depth frame not drawn yet. The time is recorded after the
  // blit, which ends the work for this frame.
  if (sd.depthImageTexture && sd.depthImageMaterial && !sd.depthImage.empty() &&
      sd.lastDepthImageTime != sd.lastDepthFrameTime) {
    Material& m = *sd.depthImageMaterial;
    uploadDepth();
    // The histogram holds one 32-bit count per element, hence 1. When it is empty the buffer keeps
    // what it had.
    if (!sd.depthHistBufferData.empty()) UploadPacked(sd.depthHistBuffer, sd.depthHistBufferData, 1);
    m.SetInt("_TexResX", w);
    m.SetInt("_TexResY", h);
    m.SetInt("_MinDepth", minDepth);
    m.SetInt("_MaxDepth", maxDepth);
    m.SetInt("_TotalPoints", sd.depthHistTotalPoints);
    m.SetBuffer("_DepthMap", sd.depthImageBuffer.get());
    m.SetBuffer("_HistMap", sd.depthHistBuffer.get());
    Device().Blit(nullptr, *sd.depthImageTexture, m);
    sd.lastDepthImageTime = sd.lastDepthFrameTime;
  }

  if (sd.infraredImageTexture && sd.infraredImageMaterial && !sd.infraredImage.empty() &&
      sd.lastInfraredImageTime != sd.lastInfraredFrameTime) {
    Material& m = *sd.infraredImageMaterial;
    uploadInfrared();
    m.SetInt("_TexResX", w);
    m.SetInt("_TexResY", h);
    // The infrared range goes in as floats in the sensor's own units, without the conversion to
    // millimetres that the depth range gets.
    m.SetFloat("_MinValue", minInfraredValue);
    m.SetFloat("_MaxValue", maxInfraredValue);
    m.SetBuffer("_InfraredMap", sd.infraredImageBuffer.get());
    Device().Blit(nullptr, *sd.infraredImageTexture, m);
    sd.lastInfraredImageTime = sd.lastInfraredFrameTime;
  }

  // Follows the time of the body index, not of the depth, because the two can arrive in different
  // ticks.
  if (sd.bodyImageTexture && sd.bodyImageMaterial && sd.lastBodyImageTime != sd.lastBodyIndexFrameTime) {
    Material& m = *sd.bodyImageMaterial;
    if (!sd.bodyIndexImage.empty()) {
      // Body indices are single bytes, four to an element.
      UploadPacked(sd.bodyIndexBuffer, sd.bodyIndexImage, 4);
    } else {
      // Without an image in the record, the raw image is uploaded from inside the slot's callback,
      // so the poll thread can't replace it halfway.
      rawBodyIndexImage.With(
          [&](const std::vector<uint8_t>& raw, uint64_t) { UploadPacked(sd.bodyIndexBuffer, raw, 4); });
    }
    if (!sd.bodyHistBufferData.empty()) UploadPacked(sd.bodyHistBuffer, sd.bodyHistBufferData, 1);
    const SensorHostSettings hostSettings = host ? host->GetSensorHostSettings() : SensorHostSettings{};
    float minUser = host ? hostSettings.minUserDistance : 0.0f;
    float maxUser = host ? hostSettings.maxUserDistance : 0.0f;
    // A host distance of 0 stands for not set and falls back to the sensor's own limit. With
    // minUserDistance 0 and minDistance 0.5 the shader gets 500.
    if (minUser == 0.0f) minUser = minDistance;
    if (maxUser == 0.0f) maxUser = maxDistance;
    m.SetInt("_TexResX", w);
    m.SetInt("_TexResY", h);
    m.SetInt("_MinDepth", Millimetres(minUser));
    m.SetInt("_MaxDepth", Millimetres(maxUser));
    m.SetBuffer("_BodyIndexMap", sd.bodyIndexBuffer.get());
    // Only the histogram program reads depth, histogram and user colors, so other materials are
    // spared the upload. The depth goes through uploadDepth, which does nothing if the depth image
    // pass has already sent this frame.
    if (m.ProgramName() == KinectShaders::kUserHistImageShader) {
      if (!sd.depthImage.empty()) uploadDepth();
      m.SetBuffer("_DepthMap", sd.depthImageBuffer.get());
      m.SetBuffer("_HistMap", sd.bodyHistBuffer.get());
      m.SetInt("_TotalPoints", sd.bodyHistTotalPoints);
      if (host) m.SetColorArray("_BodyIndexColors", host->GetUserBodyIndexColors());
    }
    Device().Blit(nullptr, *sd.bodyImageTexture, m);
    sd.lastBodyImageTime = sd.lastBodyIndexFrameTime;
  }

  // Same depth buffer as the depth image, but with a time of its own, so either output can be
  // switched on without the other.
  if (sd.depthTexMaterial && sd.depthTexTexture && !sd.depthImage.empty() &&
      sd.lastDepthTexTime != sd.lastDepthFrameTime) {
    Material& m = *sd.depthTexMaterial;
    uploadDepth();
    m.SetBuffer("_DepthMap", sd.depthImageBuffer.get());
    m.SetInt("_TexResX", w);
    m.SetInt("_TexResY", h);
    m.SetInt("_MinDepth", minDepth);
    m.SetInt("_MaxDepth", maxDepth);
    Device().Blit(nullptr, *sd.depthTexTexture, m);
    sd.lastDepthTexTime = sd.lastDepthFrameTime;
  }

  if (sd.infraredTexMaterial && sd.infraredTexTexture && !sd.infraredImage.empty() &&
      sd.lastInfraredTexTime != sd.lastInfraredFrameTime) {
    Material& m = *sd.infraredTexMaterial;
    uploadInfrared();
    // The infrared texture is drawn with the depth program, so the infrared data and range go in
    // under the depth names. The range is cut to whole numbers because that program takes
    // integers.
    m.SetBuffer("_DepthMap", sd.infraredImageBuffer.get());
    m.SetInt("_TexResX", w);
    m.SetInt("_TexResY", h);
    m.SetInt("_MinDepth", static_cast<int>(minInfraredValue));
    m.SetInt("_MaxDepth", static_cast<int>(maxInfraredValue));
    Device().Blit(nullptr, *sd.infraredTexTexture, m);
    sd.lastInfraredTexTime = sd.lastInfraredFrameTime;
  }
  return true;
}

// ---- Transformed frames and point cloud ----

bool DepthSensorBase::UpdateTransformedFrameTextures(SensorData* sensorData, SensorHost* host) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  SensorData* const d = sensorData;
  const auto nothing = [] {};  // the raw texture passes run in UpdateSensorTextures
  // GetPointCloudTexResolution throws from inside the Create callbacks. The try block holds just
  // the two point-cloud passes, so the passes after it run in any case.
  try {
    pointCloudVertexPass.Tick(
        pointCloudVertexTexture != nullptr, [&] { return CreatePointCloudVertexShader(d); },
        [&] { UpdatePointCloudVertexShader(d, host); }, [&] { DisposePointCloudVertexShader(d); });
    // Two consumers share this pass: the vertex colors and the color image in the depth camera. It
    // stays on while either is wanted.
    pointCloudColorPass.Tick(
        pointCloudColorTexture || sd.depthCamColorImageTexture, [&] { return CreatePointCloudColorShader(d); },
        [&] { UpdatePointCloudColorShader(d); }, [&] { DisposePointCloudColorShader(d); });
  } catch (const std::exception& e) {
    // An unsupported point-cloud resolution stops only the point-cloud passes.
    Log::Error(e.what());
  }
  // A consumer asks for the frame by giving the record a buffer, for use on the graphics device,
  // or a non-empty image, for use on the CPU.
  colorDepthPass.Tick(
      sd.colorDepthBuffer || !sd.colorCamDepthImage.empty(), [&] { return CreateColorDepthShader(d); },
      [&] { UpdateColorDepthShader(d); }, [&] { DisposeColorDepthShader(d); });
  colorBodyIndexPass.Tick(
      sd.colorBodyIndexBuffer || !sd.colorCamBodyIndexImage.empty(), [&] { return CreateColorBodyIndexShader(d); },
      [&] { UpdateColorBodyIndexShader(d); }, [&] { DisposeColorBodyIndexShader(d); });
  depthTexPass.Tick(
      sd.depthTexTexture != nullptr, [&] { return CreateDepthTexShader(d); }, nothing,
      [&] { DisposeDepthTexShader(d); });
  infraredTexPass.Tick(
      sd.infraredTexTexture != nullptr, [&] { return CreateInfraredTexShader(d); }, nothing,
      [&] { DisposeInfraredTexShader(d); });
  return true;
}

Vector2Int DepthSensorBase::GetPointCloudTexResolution(SensorData* sensorData) {
  Vector2Int res;
  if (sensorData) {
    if (pointCloudResolution == PointCloudResolution::ColorCameraResolution)
      res = {sensorData->colorImageWidth, sensorData->colorImageHeight};
    else if (pointCloudResolution == PointCloudResolution::DepthCameraResolution)
      res = {sensorData->depthImageWidth, sensorData->depthImageHeight};
  }
  // Checked after the choice, so a supported setting whose camera has no image yet also throws,
  // instead of leading to an empty texture.
  if (res.x <= 0 || res.y <= 0) {
    const std::string name = pointCloudResolution == PointCloudResolution::ColorCameraResolution ? "ColorCameraResolution"
                             : pointCloudResolution == PointCloudResolution::DepthCameraResolution
                                 ? "DepthCameraResolution"
                                 : std::to_string(static_cast<int>(pointCloudResolution));
    throw std::runtime_error("Unsupported point cloud resolution: " + name +
                             " or the respective image is not available.");
  }
  return res;
}

// Splits at the commas and keeps one entry per item, so positions match the list. " 0, 2,x" gives
// 0, 2, -1, and "1," gives 1, -1 because the text after the last comma counts as an item.
std::vector<int> DepthSensorBase::GetPointCloudPlayerIndices() {
  std::vector<int> indices;
  if (pointCloudPlayerList.empty()) return indices;
  std::string_view rest = pointCloudPlayerList;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    const auto first = item.find_first_not_of(" \t\r\n");
    item = first == std::string_view::npos ? std::string_view{} : item.substr(first);
    // For an empty item find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
    // again an empty view.
    item = item.substr(0, item.find_last_not_of(" \t\r\n") + 1);
    int value = -1;
    const auto r = std::from_chars(item.data(), item.data() + item.size(), value);
    // from_chars stops at the first character it can't use, so the end pointer is checked too:
    // "3a" would otherwise pass as 3. A number too large for int sets an error and also becomes
    // -1.
    if (item.empty() || r.ec != std::errc{} || r.ptr != item.data() + item.size()) value = -1;
    indices.push_back(value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return indices;
}

void DepthSensorBase::GetPointCloudBodyIndices(SensorData* sensorData, SensorHost* host,
                                               const std::vector<int>& playerIndices, std::vector<int>& bodyIndices) {
  // One result per player, in the same order. If slot 0 holds user 7 and slot 2 is empty, players
  // {0, 2} give {3, -1} when the body with tracking ID 7 has body index 3.
  bodyIndices.assign(playerIndices.size(), -1);
  if (!sensorData || !host) return;
  // The list may be longer than the number of valid bodies, or shorter, so the smaller of the two
  // bounds the search.
  const uint32_t count =
      std::min<uint32_t>(sensorData->trackedBodiesCount, static_cast<uint32_t>(sensorData->alTrackedBodies.size()));
  for (std::size_t k = 0; k < playerIndices.size(); ++k) {
    const uint64_t userId = host->GetUserIdInSlot(playerIndices[k]);
    if (userId == 0) continue;
    for (uint32_t j = 0; j < count; ++j) {
      const auto& body = sensorData->alTrackedBodies[j];
      if (body.bIsTracked && body.liTrackingID == userId) {
        bodyIndices[k] = body.iBodyIndex;
        break;
      }
    }
  }
}

bool DepthSensorBase::CreatePointCloudVertexShader(SensorData* sensorData) {
  if (!sensorData || !sensorData->depthCamIntr ||
      sensorData->depthCamIntr->distType == KinectInterop::DistortionType::None)
    return false;
  // May throw, and so comes before the pass has created anything that would need cleaning up.
  const Vector2Int res = GetPointCloudTexResolution(sensorData);
  const bool colorRes = pointCloudResolution == PointCloudResolution::ColorCameraResolution;
  const std::size_t pixels = Pixels(res.x, res.y);

  // Parsed once here and kept until the pass is disposed. Whether the list is empty decides which
  // of the two programs is loaded, and so which inputs the update has to bind.
  pointCloudPlayerIndices = GetPointCloudPlayerIndices();
  const bool withBodies = !pointCloudPlayerIndices.empty();
  pointCloudVertexShader = Device().LoadComputeShader(withBodies ? KinectShaders::kPointCloudBodyVertexShader
                                                                 : KinectShaders::kPointCloudVertexShader);
  pointCloudVertexKernel =
      pointCloudVertexShader ? pointCloudVertexShader->FindKernel(KinectShaders::kBakeVertexTexKernel) : -1;
  if (!pointCloudVertexShader || pointCloudVertexKernel < 0) {
    // No program: the pass stays off.
    pointCloudVertexShader.reset();
    pointCloudVertexKernel = -1;
    return false;
  }
  // From here on the pass holds resources, so a failure goes through
  // DisposePointCloudVertexShader, which clears the flag again.
  pointCloudVertexPass.SetLive(true);
  pointCloudVertexRes = res;
  if (!KinectInterop::CreateRenderTexture(pointCloudVertexRT, res.x, res.y, TextureFormat::RGBAHalf)) {
    DisposePointCloudVertexShader(sensorData);
    return false;
  }

  // The table holds one vector per pixel of the chosen camera, so table, depth buffer and output
  // texture must all have the same resolution.
  const SpaceTable table = colorRes ? GetColorCameraSpaceTable(sensorData) : GetDepthCameraSpaceTable(sensorData);
  KinectInterop::CreateComputeBuffer(pointCloudSpaceBuffer, static_cast<int>(pixels), 12);
  if (table) KinectInterop::SetComputeBufferData(pointCloudSpaceBuffer.get(), *table);
  depth2SpaceTable.reset();  // the buffer holds it now

  // Two 16-bit depths share a 4-byte element: 640 x 576 pixels need 184,320 elements.
  KinectInterop::CreateComputeBuffer(pointCloudDepthBuffer, PackedCount(pixels, 2), 4);
  // At color resolution the depth comes from the transformed frame that the poll thread stores,
  // and that frame needs storage first.
  if (colorRes) colorCamDepthDataFrame.Allocate(pixels, 0);
  if (withBodies) {
    if (colorRes) {
      // One owner: a buffer another consumer made (background removal) is used, not replaced.
      if (!sensorData->colorBodyIndexBuffer) {
        sensorData->colorBodyIndexBuffer = std::make_shared<ComputeBuffer>(PackedCount(pixels, 4), 4);
        // Remembers that this pass made the shared buffer. Without the flag, disposing the pass
        // would release a buffer that another consumer still uses.
        pointCloudOwnsColorBodyIndexBuffer = true;
      }
    } else {
      KinectInterop::CreateComputeBuffer(pointCloudBodyIndexBuffer, PackedCount(pixels, 4), 4);
    }
  }
  return true;
}

void DepthSensorBase::UpdatePointCloudVertexShader(SensorData* sensorData, SensorHost* host) {
  if (!sensorData || !pointCloudVertexShader || pointCloudVertexKernel < 0 || !pointCloudVertexRT) return;
  SensorData& sd = *sensorData;
  const bool colorRes = pointCloudResolution == PointCloudResolution::ColorCameraResolution;
  const int w = pointCloudVertexRes.x;
  const int h = pointCloudVertexRes.y;

  // 1. Depth.
  if (colorRes) {
    // The time test, the upload and the new time all happen inside the slot's callback, so the
    // time recorded belongs to the data uploaded.
    const bool taken = colorCamDepthDataFrame.With([&](const std::vector<uint16_t>& frame, uint64_t time) {
      if (frame.empty() || sd.lastDepth2SpaceFrameTime == time) return false;
      KinectInterop::SetComputeBufferData(pointCloudDepthBuffer.get(), frame);
      sd.lastDepth2SpaceFrameTime = time;
      return true;
    });
    if (!taken) return;
  } else {
    // Without a new depth frame the vertices would come out the same, so the whole dispatch is
    // skipped and the output keeps its last contents.
    if (sd.depthImage.empty() || sd.lastDepth2SpaceFrameTime == sd.lastDepthFrameTime) return;
    KinectInterop::SetComputeBufferData(pointCloudDepthBuffer.get(), sd.depthImage);
    sd.lastDepth2SpaceFrameTime = sd.lastDepthFrameTime;
  }

  ComputeShader& cs = *pointCloudVertexShader;
  const int k = pointCloudVertexKernel;

  // 2. Body filter.
  if (!pointCloudPlayerIndices.empty()) {
    // Looked up again for every frame, since users can change slots and bodies can change index
    // while the list stays the same.
    GetPointCloudBodyIndices(sensorData, host, pointCloudPlayerIndices, pointCloudBodyIndices);
    ComputeBuffer* bodyBuffer = nullptr;
    if (colorRes) {
      bodyBuffer = sd.colorBodyIndexBuffer.get();
    } else {
      // The depth-resolution buffer belongs to this pass, so it is filled here. The
      // color-resolution one is filled by UpdateColorBodyIndexShader.
      if (!sd.bodyIndexImage.empty()) KinectInterop::SetComputeBufferData(pointCloudBodyIndexBuffer.get(), sd.bodyIndexImage);
      bodyBuffer = pointCloudBodyIndexBuffer.get();
    }
    cs.SetBuffer(k, "BodyIndexMap", bodyBuffer);
    const auto trimmed = [](std::string_view s) {
      const auto a = s.find_first_not_of(" \t");
      return a == std::string_view::npos ? std::string_view{} : s.substr(a, s.find_last_not_of(" \t") - a + 1);
    };
    // A list of just -1 selects every body. It has to be told apart from the -1 that marks an
    // entry without a body, hence the separate switch.
    cs.SetInt("BodyIndexAll", trimmed(pointCloudPlayerList) == "-1" ? 1 : 0);
    // All five inputs are set each time, with -1 for the unused ones, so no index from an earlier
    // frame stays behind. Entries after the fifth are not passed on.
    for (int i = 0; i < 5; ++i) {
      const int bi = i < static_cast<int>(pointCloudBodyIndices.size()) ? pointCloudBodyIndices[i] : -1;
      cs.SetInt("BodyIndex" + std::to_string(i), bi);
    }
  }

  // 3. Parameters.
  cs.SetInts("PointCloudRes", {w, h});
  cs.SetFloats("SpaceScale", {sd.sensorSpaceScale.x, sd.sensorSpaceScale.y});
  // Set on every run, so a change to the distances takes effect with the next depth frame.
  cs.SetInt("MinDepth", Millimetres(minDistance));
  cs.SetInt("MaxDepth", Millimetres(maxDistance));
  cs.SetBuffer(k, "SpaceTable", pointCloudSpaceBuffer.get());
  cs.SetBuffer(k, "DepthMap", pointCloudDepthBuffer.get());
  cs.SetTexture(k, "PointCloudVertexTex", pointCloudVertexRT.get());

  // 4. Dispatch over 8 x 8 groups (the kernel clips the last partial group).
  if (!cs.Dispatch(k, (w + 7) / 8, (h + 7) / 8, 1)) {
    Log::Error("Point-cloud vertex pass failed: " + cs.LastError());
    return;
  }
  // The kernel writes to the pass's own texture and the result is copied out, so the caller's
  // texture may differ in size or format. After a failed dispatch it keeps its last picture.
  if (pointCloudVertexTexture) Device().Blit(pointCloudVertexRT.get(), *pointCloudVertexTexture);
}

// Also the cleanup for a creation that failed halfway, so each step copes with a resource that was
// never made.
void DepthSensorBase::DisposePointCloudVertexShader(SensorData* sensorData) {
  ReleaseBuffer(pointCloudSpaceBuffer);
  ReleaseBuffer(pointCloudDepthBuffer);
  if (sensorData && pointCloudOwnsColorBodyIndexBuffer) ReleaseBuffer(sensorData->colorBodyIndexBuffer);
  pointCloudOwnsColorBodyIndexBuffer = false;
  ReleaseBuffer(pointCloudBodyIndexBuffer);
  ReleaseTexture(pointCloudVertexRT);
  pointCloudVertexShader.reset();
  pointCloudVertexKernel = -1;
  // Must come before the call at the end: ColorCamDepthFrameInUse reads this flag and would
  // otherwise count this pass as a user of the frame.
  pointCloudVertexPass.SetLive(false);
  pointCloudPlayerIndices.clear();
  pointCloudBodyIndices.clear();
  ReleaseColorCamDepthFrameIfUnused(sensorData);
}

bool DepthSensorBase::ColorCamDepthFrameInUse(SensorData* sensorData) const {
  // At depth resolution the vertex pass reads the record's depth image, so it counts as a user
  // only at color resolution.
  const bool vertexPass =
      pointCloudVertexPass.Live() && pointCloudResolution == PointCloudResolution::ColorCameraResolution;
  const bool colorDepthPassLive = colorDepthPass.Live() && sensorData &&
                              (sensorData->colorDepthBuffer || !sensorData->colorCamDepthImage.empty());
  return vertexPass || colorDepthPassLive;
}

void DepthSensorBase::ReleaseColorCamDepthFrameIfUnused(SensorData* sensorData) {
  // Both passes that use the frame call this when they are disposed, so whichever ends last frees
  // it.
  if (!ColorCamDepthFrameInUse(sensorData)) colorCamDepthDataFrame.Release();
}

bool DepthSensorBase::CreatePointCloudColorShader(SensorData* sensorData) {
  if (!sensorData) return false;
  pointCloudColorRes = GetPointCloudTexResolution(sensorData);
  // Only the depth camera needs a color image aligned to it. At color resolution the sensor's
  // color texture already matches the vertices pixel for pixel.
  if (pointCloudResolution == PointCloudResolution::DepthCameraResolution) {
    const int w = pointCloudColorRes.x;
    const int h = pointCloudColorRes.y;
    pointCloudAlignedColorTex = std::make_unique<Texture2D>(w, h, ToTextureFormat(sensorData->colorImageFormat));
    // Depth pixels times the bytes of a color pixel: 640 x 576 at a stride of 4 is 1,474,560
    // bytes. The lower bound of 0 keeps a negative stride from becoming a huge unsigned size.
    depthCamColorDataFrame.Assign(Pixels(w, h) * static_cast<std::size_t>(std::max(sensorData->colorImageStride, 0)),
                                  0);
  }
  pointCloudColorPass.SetLive(true);
  return true;
}

bool DepthSensorBase::UpdatePointCloudColorShader(SensorData* sensorData) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  const Texture* source = nullptr;
  if (pointCloudResolution == PointCloudResolution::ColorCameraResolution) {
    source = sd.colorImageTexture.get();
  } else if (pointCloudAlignedColorTex) {
    // Runs only for a frame newer than the record's time, so the upload happens once per frame.
    depthCamColorDataFrame.TakeIfNewer(sd.lastDepthCamColorFrameTime, [&](const std::vector<uint8_t>& frame, uint64_t) {
      // Raw texture data must fill the texture exactly, so a frame of another size is not loaded.
      if (frame.size() == pointCloudAlignedColorTex->ByteSize()) {
        pointCloudAlignedColorTex->LoadRawTextureData(frame);
        pointCloudAlignedColorTex->Apply();
      }
      if (sd.depthCamColorImageTexture) CopyTexture(*pointCloudAlignedColorTex, *sd.depthCamColorImageTexture);
    });
    // Set whether or not a new frame came, so the output below is drawn from the last aligned
    // image.
    source = pointCloudAlignedColorTex.get();
  }
  if (!source) return false;
  if (pointCloudColorTexture) Device().Blit(source, *pointCloudColorTexture);
  return true;
}

void DepthSensorBase::DisposePointCloudColorShader(SensorData*) {
  pointCloudAlignedColorTex.reset();
  // Without storage the poll thread has nowhere to put aligned color, so dropping the frame also
  // ends that copying.
  depthCamColorDataFrame.Release();
  pointCloudColorPass.SetLive(false);
}

bool DepthSensorBase::CreateColorDepthShader(SensorData* sensorData) {
  if (!sensorData) return false;
  // Gives the poll thread storage at color resolution. The vertex pass may use the same frame,
  // which is why its release goes through ReleaseColorCamDepthFrameIfUnused.
  colorCamDepthDataFrame.Allocate(Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight), 0);
  KinectInterop::CreateRenderTexture(sensorData->colorDepthTexture, sensorData->colorImageWidth,
                                     sensorData->colorImageHeight, TextureFormat::RGBA32);
  colorDepthPass.SetLive(true);
  return true;
}

bool DepthSensorBase::UpdateColorDepthShader(SensorData* sensorData) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  // The body runs inside the slot's callback, so frame and time belong together. It returns false
  // only while there is no frame, and true when this one was already handled.
  return colorCamDepthDataFrame.With([&](const std::vector<uint16_t>& frame, uint64_t time) {
    if (frame.empty()) return false;
    if (sd.lastColorDepthBufferTime == time) return true;
    sd.lastColorDepthBufferTime = time;
    if (sd.colorImageTexture && sd.colorDepthTexture) Device().Blit(sd.colorImageTexture.get(), *sd.colorDepthTexture);
    // Each output is served only if its consumer has set it up; buffer and CPU image are
    // independent of each other.
    if (sd.colorDepthBuffer) KinectInterop::SetComputeBufferData(sd.colorDepthBuffer.get(), frame);
    if (!sd.colorCamDepthImage.empty()) {
      CopyOverlap(frame, sd.colorCamDepthImage);
      // Moves only together with the CPU image, so this time describes that image and not the
      // buffer, which has its own.
      sd.lastColorCamDepthFrameTime = time;
    }
    return true;
  });
}

void DepthSensorBase::DisposeColorDepthShader(SensorData* sensorData) {
  // The point-cloud buffers stay: the vertex pass may still run on them, and on the frame.
  if (sensorData) ReleaseTexture(sensorData->colorDepthTexture);
  // Cleared before the check on the next line, which would otherwise still see this pass as a user
  // of the depth frame.
  colorDepthPass.SetLive(false);
  ReleaseColorCamDepthFrameIfUnused(sensorData);
}

bool DepthSensorBase::CreateColorBodyIndexShader(SensorData* sensorData) {
  if (!sensorData) return false;
  // Filled with 255 like the other body-index images, not with 0 like the depth frame, since 0 is
  // itself a valid body index.
  colorCamBodyIndexFrame.Allocate(Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight), 255);
  KinectInterop::CreateRenderTexture(sensorData->colorBodyIndexTexture, sensorData->colorImageWidth,
                                     sensorData->colorImageHeight, TextureFormat::RGBA32);
  colorBodyIndexPass.SetLive(true);
  return true;
}

bool DepthSensorBase::UpdateColorBodyIndexShader(SensorData* sensorData) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  // Same course as UpdateColorDepthShader: one run per stored frame, with separate times for the
  // buffer and the CPU image.
  return colorCamBodyIndexFrame.With([&](const std::vector<uint8_t>& frame, uint64_t time) {
    if (frame.empty()) return false;
    if (sd.lastColorBodyIndexBufferTime == time) return true;
    sd.lastColorBodyIndexBufferTime = time;
    if (sd.colorImageTexture && sd.colorBodyIndexTexture)
      Device().Blit(sd.colorImageTexture.get(), *sd.colorBodyIndexTexture);
    // This may be the buffer that the vertex pass made for its body filter. Its existence is also
    // what keeps this pass wanted in UpdateTransformedFrameTextures.
    if (sd.colorBodyIndexBuffer) KinectInterop::SetComputeBufferData(sd.colorBodyIndexBuffer.get(), frame);
    if (!sd.colorCamBodyIndexImage.empty()) {
      CopyOverlap(frame, sd.colorCamBodyIndexImage);
      sd.lastColorCamBodyIndexFrameTime = time;
    }
    return true;
  });
}

void DepthSensorBase::DisposeColorBodyIndexShader(SensorData* sensorData) {
  // The body image's index buffer stays: the body image pass uses it.
  if (sensorData) ReleaseTexture(sensorData->colorBodyIndexTexture);
  colorBodyIndexPass.SetLive(false);
  // Released without a check for other users, unlike the depth frame: the vertex pass reads the
  // body index from the shared buffer and not from this frame.
  colorCamBodyIndexFrame.Release();
}

bool DepthSensorBase::CreateDepthTexShader(SensorData* sensorData) {
  // Without the program the pass stays off and nothing is created. The drawing itself is done by
  // UpdateSensorTextures, which looks for the material made here.
  if (!sensorData || !Device().HasImageProgram(KinectShaders::kDepthTexShader)) return false;
  sensorData->depthTexMaterial = std::make_unique<Material>(std::string(KinectShaders::kDepthTexShader));
  depthTexPass.SetLive(true);
  // The depth image pass may have made the buffer already, and then it is shared.
  if (!sensorData->depthImageBuffer) {
    KinectInterop::CreateComputeBuffer(sensorData->depthImageBuffer,
                                       PackedCount(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight), 2),
                                       4);
  }
  return true;
}

void DepthSensorBase::DisposeDepthTexShader(SensorData* sensorData) {
  // Comes before the null check, so the pass is marked off even when there is no record to clean
  // up.
  depthTexPass.SetLive(false);
  if (!sensorData) return;
  sensorData->depthTexMaterial.reset();
  // The depth image pass shares the depth buffer.
  if (!sensorData->depthImageMaterial && !sensorData->bodyImageMaterial) ReleaseBuffer(sensorData->depthImageBuffer);
}

bool DepthSensorBase::CreateInfraredTexShader(SensorData* sensorData) {
  if (!sensorData || !Device().HasImageProgram(KinectShaders::kDepthTexShader)) return false;
  // The depth program serves infrared too, with a material of its own so that the two sets of
  // inputs don't overwrite each other.
  sensorData->infraredTexMaterial = std::make_unique<Material>(std::string(KinectShaders::kDepthTexShader));
  infraredTexPass.SetLive(true);
  if (!sensorData->infraredImageBuffer) {
    KinectInterop::CreateComputeBuffer(sensorData->infraredImageBuffer,
                                       PackedCount(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight), 2),
                                       4);
  }
  return true;
}

void DepthSensorBase::DisposeInfraredTexShader(SensorData* sensorData) {
  infraredTexPass.SetLive(false);
  if (!sensorData) return;
  sensorData->infraredTexMaterial.reset();
  // Only the infrared image pass shares this buffer, so its material is the one to check; the body
  // image never reads infrared.
  if (!sensorData->infraredImageMaterial) ReleaseBuffer(sensorData->infraredImageBuffer);
}

}  // namespace orvane
