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
#include "kinect/KinectManager.h"
#include "kinect/KinectUserManager.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {

using KinectInterop::ColorImageFormat;

namespace {

static_assert(sizeof(Vector3) == 12, "space tables are uploaded as three floats per pixel");

GraphicsDevice& Device() { return GraphicsDevice::Current(); }

std::size_t Pixels(int w, int h) {
  return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
}

// Elements of a buffer holding `pixels` values packed `perElement` to a 32-bit element (rounded up,
// so that an odd pixel count keeps its last value).
int PackedCount(std::size_t pixels, int perElement) {
  return static_cast<int>((pixels + perElement - 1) / perElement);
}

TextureFormat ToTextureFormat(ColorImageFormat f) {
  return f == ColorImageFormat::BGRA32 ? TextureFormat::BGRA32 : TextureFormat::RGBA32;
}

void ReleaseBuffer(std::unique_ptr<ComputeBuffer>& b) {
  if (b) b->Release();
  b.reset();
}

template <class T>
void ReleaseBuffer(std::shared_ptr<T>& b) {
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
  const int count = PackedCount(frame.size(), perElement);
  if (count <= 0) return false;
  if (!buffer || buffer->Count() < count) KinectInterop::CreateComputeBuffer(buffer, count, 4);
  return KinectInterop::SetComputeBufferData(buffer.get(), frame);
}

int Millimetres(float metres) { return static_cast<int>(metres * 1000.0f); }

}  // namespace

// ---- Sensor images ----

bool DepthSensorBase::UpdateSensorTextures(SensorData* sensorData, KinectManager* kinectManager,
                                           uint64_t prevDepthFrameTime, uint64_t prevIrFrameTime) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  if (sd.lastDepthFrameTime == prevDepthFrameTime && sd.lastInfraredFrameTime == prevIrFrameTime) return true;
  const int w = sd.depthImageWidth;
  const int h = sd.depthImageHeight;
  const int minDepth = Millimetres(minDistance);
  const int maxDepth = Millimetres(maxDistance);
  // The depth and infrared buffers feed more than one pass: each frame is uploaded once per call.
  bool depthUploaded = false;
  bool infraredUploaded = false;
  const auto uploadDepth = [&] {
    if (!depthUploaded) depthUploaded = UploadPacked(sd.depthImageBuffer, sd.depthImage, 2);
  };
  const auto uploadInfrared = [&] {
    if (!infraredUploaded) infraredUploaded = UploadPacked(sd.infraredImageBuffer, sd.infraredImage, 2);
  };

  if (sd.depthImageTexture && sd.depthImageMaterial && !sd.depthImage.empty() &&
      sd.lastDepthImageTime != sd.lastDepthFrameTime) {
    Material& m = *sd.depthImageMaterial;
    uploadDepth();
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
    m.SetFloat("_MinValue", minInfraredValue);
    m.SetFloat("_MaxValue", maxInfraredValue);
    m.SetBuffer("_InfraredMap", sd.infraredImageBuffer.get());
    Device().Blit(nullptr, *sd.infraredImageTexture, m);
    sd.lastInfraredImageTime = sd.lastInfraredFrameTime;
  }

  if (sd.bodyImageTexture && sd.bodyImageMaterial && sd.lastBodyImageTime != sd.lastBodyIndexFrameTime) {
    Material& m = *sd.bodyImageMaterial;
    if (!sd.bodyIndexImage.empty()) {
      UploadPacked(sd.bodyIndexBuffer, sd.bodyIndexImage, 4);
    } else {
      std::lock_guard lock(bodyTrackerLock);
      UploadPacked(sd.bodyIndexBuffer, rawBodyIndexImage, 4);
    }
    if (!sd.bodyHistBufferData.empty()) UploadPacked(sd.bodyHistBuffer, sd.bodyHistBufferData, 1);
    float minUser = kinectManager ? kinectManager->minUserDistance : 0.0f;
    float maxUser = kinectManager ? kinectManager->maxUserDistance : 0.0f;
    if (minUser == 0.0f) minUser = minDistance;
    if (maxUser == 0.0f) maxUser = maxDistance;
    m.SetInt("_TexResX", w);
    m.SetInt("_TexResY", h);
    m.SetInt("_MinDepth", Millimetres(minUser));
    m.SetInt("_MaxDepth", Millimetres(maxUser));
    m.SetBuffer("_BodyIndexMap", sd.bodyIndexBuffer.get());
    if (m.ProgramName() == KinectShaders::kUserHistImageShader) {
      if (!sd.depthImage.empty()) uploadDepth();
      m.SetBuffer("_DepthMap", sd.depthImageBuffer.get());
      m.SetBuffer("_HistMap", sd.bodyHistBuffer.get());
      m.SetInt("_TotalPoints", sd.bodyHistTotalPoints);
      if (kinectManager) m.SetColorArray("_BodyIndexColors", kinectManager->GetBodyIndexColors());
    }
    Device().Blit(nullptr, *sd.bodyImageTexture, m);
    sd.lastBodyImageTime = sd.lastBodyIndexFrameTime;
  }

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

bool DepthSensorBase::UpdateTransformedFrameTextures(SensorData* sensorData, KinectManager* kinectManager) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  try {
    if (pointCloudVertexTexture) {
      if (pointCloudVertexShader || CreatePointCloudVertexShader(sensorData)) {
        UpdatePointCloudVertexShader(sensorData, kinectManager);
      }
    } else if (pointCloudVertexShader) {
      DisposePointCloudVertexShader(sensorData);
    }

    if (pointCloudColorTexture || sd.depthCamColorImageTexture) {
      if (pointCloudColorShaderInited || pointCloudAlignedColorTex || CreatePointCloudColorShader(sensorData)) {
        UpdatePointCloudColorShader(sensorData);
      }
    } else if (pointCloudColorShaderInited || pointCloudAlignedColorTex) {
      DisposePointCloudColorShader(sensorData);
    }
  } catch (const std::exception& e) {
    // An unsupported point-cloud resolution stops only the point-cloud passes.
    Log::Error(e.what());
  }

  if (sd.colorDepthBuffer || !sd.colorCamDepthImage.empty()) {
    if (colorDepthShaderInited || CreateColorDepthShader(sensorData)) UpdateColorDepthShader(sensorData);
  } else if (colorDepthShaderInited) {
    DisposeColorDepthShader(sensorData);
  }

  if (sd.colorBodyIndexBuffer || !sd.colorCamBodyIndexImage.empty()) {
    if (colorBodyIndexShaderInited || CreateColorBodyIndexShader(sensorData)) UpdateColorBodyIndexShader(sensorData);
  } else if (colorBodyIndexShaderInited) {
    DisposeColorBodyIndexShader(sensorData);
  }

  if (sd.depthTexTexture) {
    if (!sd.depthTexMaterial) CreateDepthTexShader(sensorData);
  } else if (sd.depthTexMaterial) {
    DisposeDepthTexShader(sensorData);
  }

  if (sd.infraredTexTexture) {
    if (!sd.infraredTexMaterial) CreateInfraredTexShader(sensorData);
  } else if (sd.infraredTexMaterial) {
    DisposeInfraredTexShader(sensorData);
  }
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

std::vector<int> DepthSensorBase::GetPointCloudPlayerIndices() {
  std::vector<int> indices;
  if (pointCloudPlayerList.empty()) return indices;
  std::string_view rest = pointCloudPlayerList;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    const auto first = item.find_first_not_of(" \t\r\n");
    item = first == std::string_view::npos ? std::string_view{} : item.substr(first);
    item = item.substr(0, item.find_last_not_of(" \t\r\n") + 1);
    int value = -1;
    const auto r = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || r.ec != std::errc{} || r.ptr != item.data() + item.size()) value = -1;
    indices.push_back(value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return indices;
}

void DepthSensorBase::GetPointCloudBodyIndices(SensorData* sensorData, KinectManager* kinectManager,
                                               const std::vector<int>& playerIndices, std::vector<int>& bodyIndices) {
  bodyIndices.assign(playerIndices.size(), -1);
  if (!sensorData || !kinectManager) return;
  const uint32_t count =
      std::min<uint32_t>(sensorData->trackedBodiesCount, static_cast<uint32_t>(sensorData->alTrackedBodies.size()));
  for (std::size_t k = 0; k < playerIndices.size(); ++k) {
    const uint64_t userId = kinectManager->GetUserIdByIndex(playerIndices[k]);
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
  const Vector2Int res = GetPointCloudTexResolution(sensorData);
  const bool colorRes = pointCloudResolution == PointCloudResolution::ColorCameraResolution;
  const std::size_t pixels = Pixels(res.x, res.y);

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
  pointCloudVertexRes = res;
  if (!KinectInterop::CreateRenderTexture(pointCloudVertexRT, res.x, res.y, TextureFormat::RGBAHalf)) {
    DisposePointCloudVertexShader(sensorData);
    return false;
  }

  const SpaceTable table = colorRes ? GetColorCameraSpaceTable(sensorData) : GetDepthCameraSpaceTable(sensorData);
  KinectInterop::CreateComputeBuffer(pointCloudSpaceBuffer, static_cast<int>(pixels), 12);
  if (table) KinectInterop::SetComputeBufferData(pointCloudSpaceBuffer.get(), *table);
  depth2SpaceTable.reset();  // the buffer holds it now

  KinectInterop::CreateComputeBuffer(pointCloudDepthBuffer, PackedCount(pixels, 2), 4);
  if (colorRes) {
    std::lock_guard lock(colorCamDepthFrameLock);
    if (colorCamDepthDataFrame.empty()) colorCamDepthDataFrame.assign(pixels, 0);
  }
  if (withBodies) {
    if (colorRes) {
      sensorData->colorBodyIndexBuffer = std::make_shared<ComputeBuffer>(PackedCount(pixels, 4), 4);
    } else {
      KinectInterop::CreateComputeBuffer(pointCloudBodyIndexBuffer, PackedCount(pixels, 4), 4);
    }
  }
  return true;
}

void DepthSensorBase::UpdatePointCloudVertexShader(SensorData* sensorData, KinectManager* kinectManager) {
  if (!sensorData || !pointCloudVertexShader || pointCloudVertexKernel < 0 || !pointCloudVertexRT) return;
  SensorData& sd = *sensorData;
  const bool colorRes = pointCloudResolution == PointCloudResolution::ColorCameraResolution;
  const int w = pointCloudVertexRes.x;
  const int h = pointCloudVertexRes.y;

  // 1. Depth.
  if (colorRes) {
    std::lock_guard lock(colorCamDepthFrameLock);
    if (colorCamDepthDataFrame.empty() || sd.lastDepth2SpaceFrameTime == lastColorCamDepthFrameTime) return;
    KinectInterop::SetComputeBufferData(pointCloudDepthBuffer.get(), colorCamDepthDataFrame);
    sd.lastDepth2SpaceFrameTime = lastColorCamDepthFrameTime;
  } else {
    if (sd.depthImage.empty() || sd.lastDepth2SpaceFrameTime == sd.lastDepthFrameTime) return;
    KinectInterop::SetComputeBufferData(pointCloudDepthBuffer.get(), sd.depthImage);
    sd.lastDepth2SpaceFrameTime = sd.lastDepthFrameTime;
  }

  ComputeShader& cs = *pointCloudVertexShader;
  const int k = pointCloudVertexKernel;

  // 2. Body filter.
  if (!pointCloudPlayerIndices.empty()) {
    GetPointCloudBodyIndices(sensorData, kinectManager, pointCloudPlayerIndices, pointCloudBodyIndices);
    ComputeBuffer* bodyBuffer = nullptr;
    if (colorRes) {
      bodyBuffer = sd.colorBodyIndexBuffer.get();
    } else {
      if (!sd.bodyIndexImage.empty()) KinectInterop::SetComputeBufferData(pointCloudBodyIndexBuffer.get(), sd.bodyIndexImage);
      bodyBuffer = pointCloudBodyIndexBuffer.get();
    }
    cs.SetBuffer(k, "BodyIndexMap", bodyBuffer);
    const auto trimmed = [](std::string_view s) {
      const auto a = s.find_first_not_of(" \t");
      return a == std::string_view::npos ? std::string_view{} : s.substr(a, s.find_last_not_of(" \t") - a + 1);
    };
    cs.SetInt("BodyIndexAll", trimmed(pointCloudPlayerList) == "-1" ? 1 : 0);
    for (int i = 0; i < 5; ++i) {
      const int bi = i < static_cast<int>(pointCloudBodyIndices.size()) ? pointCloudBodyIndices[i] : -1;
      cs.SetInt("BodyIndex" + std::to_string(i), bi);
    }
  }

  // 3. Parameters.
  cs.SetInts("PointCloudRes", {w, h});
  cs.SetFloats("SpaceScale", {sd.sensorSpaceScale.x, sd.sensorSpaceScale.y});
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
  if (pointCloudVertexTexture) Device().Blit(pointCloudVertexRT.get(), *pointCloudVertexTexture);
}

void DepthSensorBase::DisposePointCloudVertexShader(SensorData* sensorData) {
  ReleaseBuffer(pointCloudSpaceBuffer);
  ReleaseBuffer(pointCloudDepthBuffer);
  if (sensorData && pointCloudResolution == PointCloudResolution::ColorCameraResolution) {
    ReleaseBuffer(sensorData->colorBodyIndexBuffer);
  }
  ReleaseBuffer(pointCloudBodyIndexBuffer);
  ReleaseTexture(pointCloudVertexRT);
  pointCloudVertexShader.reset();
  pointCloudVertexKernel = -1;
  pointCloudPlayerIndices.clear();
  pointCloudBodyIndices.clear();
  ReleaseColorCamDepthFrameIfUnused(sensorData);
}

bool DepthSensorBase::ColorCamDepthFrameInUse(SensorData* sensorData) const {
  const bool vertexPass =
      pointCloudVertexShader && pointCloudResolution == PointCloudResolution::ColorCameraResolution;
  const bool colorDepthPass = colorDepthShaderInited && sensorData &&
                              (sensorData->colorDepthBuffer || !sensorData->colorCamDepthImage.empty());
  return vertexPass || colorDepthPass;
}

void DepthSensorBase::ReleaseColorCamDepthFrameIfUnused(SensorData* sensorData) {
  if (ColorCamDepthFrameInUse(sensorData)) return;
  std::lock_guard lock(colorCamDepthFrameLock);
  colorCamDepthDataFrame.clear();
  colorCamDepthDataFrame.shrink_to_fit();
}

bool DepthSensorBase::CreatePointCloudColorShader(SensorData* sensorData) {
  if (!sensorData) return false;
  pointCloudColorRes = GetPointCloudTexResolution(sensorData);
  if (pointCloudResolution == PointCloudResolution::DepthCameraResolution) {
    const int w = pointCloudColorRes.x;
    const int h = pointCloudColorRes.y;
    pointCloudAlignedColorTex = std::make_unique<Texture2D>(w, h, ToTextureFormat(sensorData->colorImageFormat));
    std::lock_guard lock(depthCamColorFrameLock);
    depthCamColorDataFrame.assign(Pixels(w, h) * static_cast<std::size_t>(std::max(sensorData->colorImageStride, 0)),
                                  0);
  }
  pointCloudColorShaderInited = true;
  return true;
}

bool DepthSensorBase::UpdatePointCloudColorShader(SensorData* sensorData) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  const Texture* source = nullptr;
  if (pointCloudResolution == PointCloudResolution::ColorCameraResolution) {
    source = sd.colorImageTexture.get();
  } else if (pointCloudAlignedColorTex) {
    std::lock_guard lock(depthCamColorFrameLock);
    if (sd.lastDepthCamColorFrameTime != lastDepthCamColorFrameTime) {
      sd.lastDepthCamColorFrameTime = lastDepthCamColorFrameTime;
      if (depthCamColorDataFrame.size() == pointCloudAlignedColorTex->ByteSize()) {
        pointCloudAlignedColorTex->LoadRawTextureData(depthCamColorDataFrame);
        pointCloudAlignedColorTex->Apply();
      }
      if (sd.depthCamColorImageTexture) CopyTexture(*pointCloudAlignedColorTex, *sd.depthCamColorImageTexture);
    }
    source = pointCloudAlignedColorTex.get();
  }
  if (!source) return false;
  if (pointCloudColorTexture) Device().Blit(source, *pointCloudColorTexture);
  return true;
}

void DepthSensorBase::DisposePointCloudColorShader(SensorData*) {
  pointCloudAlignedColorTex.reset();
  {
    std::lock_guard lock(depthCamColorFrameLock);
    depthCamColorDataFrame.clear();
    depthCamColorDataFrame.shrink_to_fit();
  }
  pointCloudColorShaderInited = false;
}

bool DepthSensorBase::CreateColorDepthShader(SensorData* sensorData) {
  if (!sensorData) return false;
  const std::size_t pixels = Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight);
  {
    std::lock_guard lock(colorCamDepthFrameLock);
    if (colorCamDepthDataFrame.empty()) colorCamDepthDataFrame.assign(pixels, 0);
  }
  KinectInterop::CreateRenderTexture(sensorData->colorDepthTexture, sensorData->colorImageWidth,
                                     sensorData->colorImageHeight, TextureFormat::RGBA32);
  colorDepthShaderInited = true;
  return true;
}

bool DepthSensorBase::UpdateColorDepthShader(SensorData* sensorData) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  std::lock_guard lock(colorCamDepthFrameLock);
  if (colorCamDepthDataFrame.empty()) return false;
  if (sd.lastColorDepthBufferTime == lastColorCamDepthFrameTime) return true;
  sd.lastColorDepthBufferTime = lastColorCamDepthFrameTime;
  if (sd.colorImageTexture && sd.colorDepthTexture) Device().Blit(sd.colorImageTexture.get(), *sd.colorDepthTexture);
  if (sd.colorDepthBuffer) KinectInterop::SetComputeBufferData(sd.colorDepthBuffer.get(), colorCamDepthDataFrame);
  if (!sd.colorCamDepthImage.empty()) {
    std::copy_n(colorCamDepthDataFrame.begin(), std::min(colorCamDepthDataFrame.size(), sd.colorCamDepthImage.size()),
                sd.colorCamDepthImage.begin());
    sd.lastColorCamDepthFrameTime = lastColorCamDepthFrameTime;
  }
  return true;
}

void DepthSensorBase::DisposeColorDepthShader(SensorData* sensorData) {
  // The point-cloud buffers stay: the vertex pass may still run on them, and on the frame.
  if (sensorData) ReleaseTexture(sensorData->colorDepthTexture);
  colorDepthShaderInited = false;
  ReleaseColorCamDepthFrameIfUnused(sensorData);
}

bool DepthSensorBase::CreateColorBodyIndexShader(SensorData* sensorData) {
  if (!sensorData) return false;
  const std::size_t pixels = Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight);
  {
    std::lock_guard lock(colorCamBodyIndexFrameLock);
    if (colorCamBodyIndexFrame.empty()) colorCamBodyIndexFrame.assign(pixels, 255);
  }
  KinectInterop::CreateRenderTexture(sensorData->colorBodyIndexTexture, sensorData->colorImageWidth,
                                     sensorData->colorImageHeight, TextureFormat::RGBA32);
  colorBodyIndexShaderInited = true;
  return true;
}

bool DepthSensorBase::UpdateColorBodyIndexShader(SensorData* sensorData) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  std::lock_guard lock(colorCamBodyIndexFrameLock);
  if (colorCamBodyIndexFrame.empty()) return false;
  if (sd.lastColorBodyIndexBufferTime == lastColorCamBodyIndexFrameTime) return true;
  sd.lastColorBodyIndexBufferTime = lastColorCamBodyIndexFrameTime;
  if (sd.colorImageTexture && sd.colorBodyIndexTexture)
    Device().Blit(sd.colorImageTexture.get(), *sd.colorBodyIndexTexture);
  if (sd.colorBodyIndexBuffer) KinectInterop::SetComputeBufferData(sd.colorBodyIndexBuffer.get(), colorCamBodyIndexFrame);
  if (!sd.colorCamBodyIndexImage.empty()) {
    std::copy_n(colorCamBodyIndexFrame.begin(),
                std::min(colorCamBodyIndexFrame.size(), sd.colorCamBodyIndexImage.size()),
                sd.colorCamBodyIndexImage.begin());
    sd.lastColorCamBodyIndexFrameTime = lastColorCamBodyIndexFrameTime;
  }
  return true;
}

void DepthSensorBase::DisposeColorBodyIndexShader(SensorData* sensorData) {
  // The body image's index buffer stays: the body image pass uses it.
  if (sensorData) ReleaseTexture(sensorData->colorBodyIndexTexture);
  colorBodyIndexShaderInited = false;
  std::lock_guard lock(colorCamBodyIndexFrameLock);
  colorCamBodyIndexFrame.clear();
  colorCamBodyIndexFrame.shrink_to_fit();
}

bool DepthSensorBase::CreateDepthTexShader(SensorData* sensorData) {
  if (!sensorData || !Device().HasImageProgram(KinectShaders::kDepthTexShader)) return false;
  sensorData->depthTexMaterial = std::make_unique<Material>(std::string(KinectShaders::kDepthTexShader));
  if (!sensorData->depthImageBuffer) {
    KinectInterop::CreateComputeBuffer(sensorData->depthImageBuffer,
                                       PackedCount(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight), 2),
                                       4);
  }
  return true;
}

void DepthSensorBase::DisposeDepthTexShader(SensorData* sensorData) {
  if (!sensorData) return;
  sensorData->depthTexMaterial.reset();
  // The depth image pass shares the depth buffer.
  if (!sensorData->depthImageMaterial && !sensorData->bodyImageMaterial) ReleaseBuffer(sensorData->depthImageBuffer);
}

bool DepthSensorBase::CreateInfraredTexShader(SensorData* sensorData) {
  if (!sensorData || !Device().HasImageProgram(KinectShaders::kDepthTexShader)) return false;
  sensorData->infraredTexMaterial = std::make_unique<Material>(std::string(KinectShaders::kDepthTexShader));
  if (!sensorData->infraredImageBuffer) {
    KinectInterop::CreateComputeBuffer(sensorData->infraredImageBuffer,
                                       PackedCount(Pixels(sensorData->depthImageWidth, sensorData->depthImageHeight), 2),
                                       4);
  }
  return true;
}

void DepthSensorBase::DisposeInfraredTexShader(SensorData* sensorData) {
  if (!sensorData) return;
  sensorData->infraredTexMaterial.reset();
  if (!sensorData->infraredImageMaterial) ReleaseBuffer(sensorData->infraredImageBuffer);
}

// ---- Transformed-frame accessors ----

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
  std::lock_guard lock(depthCamColorFrameLock);
  if (copyToTex2D && frameTime != sensorData->lastDepthCamColorFrameTime) {
    CopyTexture(*sensorData->depthCamColorImageTexture, *copyToTex2D);
  }
  frameTime = sensorData->lastDepthCamColorFrameTime;
  return sensorData->depthCamColorImageTexture.get();
}

void DepthSensorBase::EnableColorCameraDepthFrame(SensorData* sensorData, bool isEnable) {
  if (!sensorData) return;
  const std::size_t pixels = Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight);
  {
    std::lock_guard lock(colorCamDepthFrameLock);
    if (isEnable) {
      if (colorCamDepthDataFrame.empty()) colorCamDepthDataFrame.assign(pixels, 0);
      if (sensorData->colorCamDepthImage.empty()) sensorData->colorCamDepthImage.assign(pixels, 0);
      return;
    }
    sensorData->colorCamDepthImage.clear();
    sensorData->colorCamDepthImage.shrink_to_fit();
  }
  // The colour-resolution point cloud may still read the frame.
  ReleaseColorCamDepthFrameIfUnused(sensorData);
}

void DepthSensorBase::EnableColorCameraBodyIndexFrame(SensorData* sensorData, bool isEnable) {
  if (!sensorData) return;
  const std::size_t pixels = Pixels(sensorData->colorImageWidth, sensorData->colorImageHeight);
  std::lock_guard lock(colorCamBodyIndexFrameLock);
  if (isEnable) {
    if (colorCamBodyIndexFrame.empty()) colorCamBodyIndexFrame.assign(pixels, 255);
    if (sensorData->colorCamBodyIndexImage.empty()) sensorData->colorCamBodyIndexImage.assign(pixels, 255);
    return;
  }
  sensorData->colorCamBodyIndexImage.clear();
  sensorData->colorCamBodyIndexImage.shrink_to_fit();
  // The frame stays while its pass still fills the point cloud's body-index buffer.
  if (colorBodyIndexShaderInited && sensorData->colorBodyIndexBuffer) return;
  colorCamBodyIndexFrame.clear();
  colorCamBodyIndexFrame.shrink_to_fit();
}

const std::vector<uint16_t>* DepthSensorBase::GetColorCameraDepthFrame(SensorData* sensorData,
                                                                       std::vector<uint16_t>& copyToFrame,
                                                                       uint64_t& frameTime) {
  if (!sensorData || sensorData->colorCamDepthImage.empty()) return nullptr;
  std::lock_guard lock(colorCamDepthFrameLock);
  const auto& frame = sensorData->colorCamDepthImage;
  if (!copyToFrame.empty() && frameTime != sensorData->lastColorCamDepthFrameTime) {
    std::copy_n(frame.begin(), std::min(frame.size(), copyToFrame.size()), copyToFrame.begin());
  }
  frameTime = sensorData->lastColorCamDepthFrameTime;
  return &frame;
}

const std::vector<uint8_t>* DepthSensorBase::GetColorCameraDepthFrameBytes(SensorData* sensorData,
                                                                           std::vector<uint8_t>& copyToFrame,
                                                                           uint64_t& frameTime) {
  if (!sensorData || sensorData->colorCamDepthImage.empty()) return nullptr;
  std::lock_guard lock(colorCamDepthFrameLock);
  const auto& frame = sensorData->colorCamDepthImage;
  const auto toBytes = [&frame](std::vector<uint8_t>& out) {
    const std::size_t n = std::min(frame.size(), out.size() / 2);
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] = static_cast<uint8_t>(frame[i] & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(frame[i] >> 8);
    }
  };
  const bool newer = frameTime != sensorData->lastColorCamDepthFrameTime;
  frameTime = sensorData->lastColorCamDepthFrameTime;
  if (!copyToFrame.empty() && newer) {
    toBytes(copyToFrame);
    return &copyToFrame;
  }
  colorCamDepthFrameBytes.assign(frame.size() * 2, 0);
  toBytes(colorCamDepthFrameBytes);
  return &colorCamDepthFrameBytes;
}

const std::vector<uint8_t>* DepthSensorBase::GetColorCameraBodyIndexFrame(SensorData* sensorData,
                                                                          std::vector<uint8_t>& copyToFrame,
                                                                          uint64_t& frameTime) {
  if (!sensorData || sensorData->colorCamBodyIndexImage.empty()) return nullptr;
  std::lock_guard lock(colorCamBodyIndexFrameLock);
  const auto& frame = sensorData->colorCamBodyIndexImage;
  if (!copyToFrame.empty() && frameTime != sensorData->lastColorCamBodyIndexFrameTime) {
    std::copy_n(frame.begin(), std::min(frame.size(), copyToFrame.size()), copyToFrame.begin());
  }
  frameTime = sensorData->lastColorCamBodyIndexFrameTime;
  return &frame;
}

// ---- Producers of the transformed frames (poll thread) ----

namespace {

template <class T>
bool StoreFrame(std::mutex& lock, std::vector<T>& frame, uint64_t& frameTime, const T* data, std::size_t count,
                uint64_t time) {
  std::lock_guard guard(lock);
  if (frame.empty() || !data) return false;
  std::copy_n(data, std::min(count, frame.size()), frame.begin());
  frameTime = time;
  return true;
}

}  // namespace

bool DepthSensorBase::StoreDepthCamColorFrame(const uint8_t* data, size_t count, uint64_t frameTime) {
  return StoreFrame(depthCamColorFrameLock, depthCamColorDataFrame, lastDepthCamColorFrameTime, data, count, frameTime);
}

bool DepthSensorBase::StoreColorCamDepthFrame(const uint16_t* data, size_t count, uint64_t frameTime) {
  return StoreFrame(colorCamDepthFrameLock, colorCamDepthDataFrame, lastColorCamDepthFrameTime, data, count, frameTime);
}

bool DepthSensorBase::StoreColorCamBodyIndexFrame(const uint8_t* data, size_t count, uint64_t frameTime) {
  return StoreFrame(colorCamBodyIndexFrameLock, colorCamBodyIndexFrame, lastColorCamBodyIndexFrameTime, data, count,
                    frameTime);
}

}  // namespace orvane
