#include "kinect/sensors/DepthSensorBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/ThreadPool.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"

namespace orvane {

using KinectInterop::FrameSource;
using KinectInterop::HasFlag;

namespace {

// Local wall-clock time in 100-ns ticks.
uint64_t NowTicks() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
}

// Cumulative sum of `hist` into `equal`.
void Accumulate(const std::vector<int>& hist, std::vector<int>& equal) {
  equal[0] = hist[0];
  for (int i = 1; i < KinectInterop::kHistogramLength; ++i) equal[i] = equal[i - 1] + hist[i];
}

}  // namespace

DepthSensorBase::DepthSensorBase() = default;
DepthSensorBase::~DepthSensorBase() = default;

void DepthSensorBase::Awake() {
  std::lock_guard lock(poseFrameLock);
  rawPosePosition = Vector3::zero;
  rawPoseRotation = Quaternion::identity;
  rawPoseTimestamp = NowTicks();  // so that the first frame tick computes a pose
  Transform& t = GetTransform();
  initialPosePosition = sensorPosePosition = t.Position();
  initialPoseRotation = sensorPoseRotation = t.Rotation();
  matTransformPose = Matrix4x4::TRS(initialPosePosition, initialPoseRotation, Vector3::one);
}

void DepthSensorBase::CopySettingsTo(DepthSensorBase& other) const {
  other.SetEnabled(Enabled());
  other.deviceStreamingMode = deviceStreamingMode;
  other.deviceIndex = deviceIndex;
  other.recordingFile = recordingFile;
  other.minDistance = minDistance;
  other.maxDistance = maxDistance;
  other.pointCloudResolution = pointCloudResolution;
  other.pointCloudPlayerList = pointCloudPlayerList;
}

std::shared_ptr<BaseSensorSettings> DepthSensorBase::GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) {
  if (!settings) settings = std::make_shared<BaseSensorSettings>();
  settings->deviceStreamingMode = deviceStreamingMode;
  settings->deviceIndex = deviceIndex;
  settings->recordingFile = recordingFile;
  settings->minDistance = minDistance;
  settings->maxDistance = maxDistance;
  return settings;
}

void DepthSensorBase::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  if (!settings) return;
  deviceStreamingMode = settings->deviceStreamingMode;
  deviceIndex = settings->deviceIndex;
  recordingFile = settings->recordingFile;
  minDistance = settings->minDistance;
  maxDistance = settings->maxDistance;
}

std::unique_ptr<KinectInterop::SensorData> DepthSensorBase::OpenSensor(KinectManager* kinectManager,
                                                                       FrameSource dwFlags, bool bSyncDepthAndColor,
                                                                       bool bSyncBodyAndDepth) {
  frameSourceFlags = dwFlags;
  isSyncDepthAndColor =
      HasFlag(dwFlags, FrameSource::TypeColor) && HasFlag(dwFlags, FrameSource::TypeDepth) && bSyncDepthAndColor;
  isSyncBodyAndDepth =
      HasFlag(dwFlags, FrameSource::TypeDepth) && HasFlag(dwFlags, FrameSource::TypeBody) && bSyncBodyAndDepth;
  consoleLogMessages = kinectManager ? kinectManager->consoleLogMessages : false;
  return nullptr;
}

void DepthSensorBase::CloseSensor(SensorData* sensorData) {
  StopBodyTracking();
  DisposePointCloudVertexShader(sensorData);
  DisposePointCloudColorShader(sensorData);
  DisposeColorDepthShader(sensorData);
  DisposeColorBodyIndexShader(sensorData);
  DisposeDepthTexShader(sensorData);
  DisposeInfraredTexShader(sensorData);
}

void DepthSensorBase::EnablePoseStream(SensorData*, bool bEnable) {
  if (bEnable)
    frameSourceFlags |= FrameSource::TypePose;
  else
    frameSourceFlags &= ~FrameSource::TypePose;
}

void DepthSensorBase::SetMinMaxInfraredValues(float minValue, float maxValue) {
  minInfraredValue = minValue;
  maxInfraredValue = maxValue;
}

void DepthSensorBase::InitSensorData(SensorData* sensorData, KinectManager* kinectManager) {
  if (!sensorData || !kinectManager) return;
  {
    std::lock_guard lock(depthImageDataLock);
    if (kinectManager->getDepthFrames == KinectManager::DepthTextureType::DepthTexture) {
      depthHistBufferData.assign(KinectInterop::kHistogramLength, 0);
      equalHistBufferData.assign(KinectInterop::kHistogramLength, 0);
      sensorData->depthHistBufferData.assign(KinectInterop::kHistogramLength, 0);
    } else {
      depthHistBufferData.clear();
      equalHistBufferData.clear();
      sensorData->depthHistBufferData.clear();
    }
  }
  {
    std::lock_guard lock(bodyImageDataLock);
    if (kinectManager->getBodyFrames == KinectManager::BodyTextureType::UserTexture) {
      depthBodyBufferData.assign(KinectInterop::kHistogramLength, 0);
      equalBodyBufferData.assign(KinectInterop::kHistogramLength, 0);
      sensorData->bodyHistBufferData.assign(KinectInterop::kHistogramLength, 0);
    } else {
      depthBodyBufferData.clear();
      equalBodyBufferData.clear();
      sensorData->bodyHistBufferData.clear();
    }
  }
  std::lock_guard lock(bodyTrackerLock);
  bIgnoreZCoordinates = kinectManager->ignoreZCoordinates;
  bIgnoreInferredJoints = kinectManager->ignoreInferredJoints;
}

void DepthSensorBase::ProcessSensorDataInThread(SensorData*) {
  // The raw depth image is written only by this thread, so the histograms read it without its
  // frame lock; the timestamps (also set by other threads) are read under their locks.
  uint64_t depthTs, bodyIndexTs;
  {
    std::lock_guard lock(depthFrameLock);
    depthTs = rawDepthTimestamp;
  }
  bool haveBodyIndex;
  {
    std::lock_guard lock(bodyTrackerLock);
    bodyIndexTs = rawBodyIndexTimestamp;
    haveBodyIndex = !rawBodyIndexImage.empty();
  }

  {
    std::lock_guard lock(depthImageDataLock);
    if (lastDepthImageTimestamp != depthTs && !rawDepthImage.empty() && !depthHistBufferData.empty()) {
      std::fill(depthHistBufferData.begin(), depthHistBufferData.end(), 0);
      std::fill(equalHistBufferData.begin(), equalHistBufferData.end(), 0);
      histDataTotalPoints = 0;
      for (uint16_t d : rawDepthImage) {
        const int index = d < KinectInterop::kHistogramLength ? d : 0;
        if (index != 0) {
          ++depthHistBufferData[index];
          ++histDataTotalPoints;
        }
      }
      Accumulate(depthHistBufferData, equalHistBufferData);
      equalHistBufferData[0] = equalHistBufferData[KinectInterop::kHistogramLength - 1];  // the normaliser
      lastDepthImageTimestamp = depthTs;
    }
  }

  {
    std::lock_guard lock(bodyImageDataLock);
    if (lastBodyImageTimestamp != bodyIndexTs && !rawDepthImage.empty() && haveBodyIndex &&
        !depthBodyBufferData.empty()) {
      std::fill(depthBodyBufferData.begin(), depthBodyBufferData.end(), 0);
      std::fill(equalBodyBufferData.begin(), equalBodyBufferData.end(), 0);
      histBodyTotalPoints = 0;
      const int lo = static_cast<int>(minDistance * 1000.0f);
      const int hi = static_cast<int>(maxDistance * 1000.0f);
      for (uint16_t d : rawDepthImage) {
        if (d != 0 && d >= lo && d <= hi && d < KinectInterop::kHistogramLength) {
          ++depthBodyBufferData[d];
          ++histBodyTotalPoints;
        }
      }
      if (histBodyTotalPoints > 0) Accumulate(depthBodyBufferData, equalBodyBufferData);
      lastBodyImageTimestamp = bodyIndexTs;
    }
  }

  // Publish the raw timestamps; the frame tick compares only against these.
  uint64_t colorTs, irTs, poseTs, bodyTs;
  {
    std::lock_guard lock(colorFrameLock);
    colorTs = rawColorTimestamp;
  }
  {
    std::lock_guard lock(infraredFrameLock);
    irTs = rawInfraredTimestamp;
  }
  {
    std::lock_guard lock(poseFrameLock);
    poseTs = rawPoseTimestamp;
  }
  {
    std::lock_guard lock(bodyTrackerLock);
    bodyTs = rawBodyTimestamp;
  }
  auto publish = [](std::atomic<uint64_t>& current, uint64_t raw) {
    if (current.load(std::memory_order_relaxed) != raw) current.store(raw, std::memory_order_release);
  };
  publish(currentColorTimestamp, colorTs);
  publish(currentDepthTimestamp, depthTs);
  publish(currentInfraredTimestamp, irTs);
  publish(currentPoseTimestamp, poseTs);
  publish(currentBodyTimestamp, bodyTs);
  publish(currentBodyIndexTimestamp, bodyIndexTs);
}

bool DepthSensorBase::UpdateSensorData(SensorData* sensorData, KinectManager* kinectManager, bool isPlayMode) {
  if (!sensorData) return false;
  const uint64_t colorTs = currentColorTimestamp.load(std::memory_order_acquire);
  const uint64_t depthTs = currentDepthTimestamp.load(std::memory_order_acquire);
  const uint64_t irTs = currentInfraredTimestamp.load(std::memory_order_acquire);
  const uint64_t poseTs = currentPoseTimestamp.load(std::memory_order_acquire);
  const uint64_t bodyTs = currentBodyTimestamp.load(std::memory_order_acquire);
  const uint64_t bodyIndexTs = currentBodyIndexTimestamp.load(std::memory_order_acquire);

  {
    std::lock_guard lock(colorFrameLock);
    if (!rawColorImage.empty() && sensorData->lastColorFrameTime != colorTs && !isPlayMode) {
      // Raw bytes in the texture's own layout; a texture of another size is left as it is.
      if (sensorData->colorImageTexture) sensorData->colorImageTexture->LoadRawTextureData(rawColorImage);
      sensorData->lastColorFrameTime = colorTs;
    }
  }
  {
    std::lock_guard lock(depthFrameLock);
    if (!rawDepthImage.empty() && sensorData->lastDepthFrameTime != depthTs && !isPlayMode) {
      if (!sensorData->depthImage.empty()) {
        const size_t n = std::min(sensorData->depthImage.size(), rawDepthImage.size());
        std::copy_n(rawDepthImage.begin(), n, sensorData->depthImage.begin());
      }
      sensorData->lastDepthFrameTime = depthTs;
    }
  }
  {
    std::lock_guard lock(depthImageDataLock);
    if (!equalHistBufferData.empty() && sensorData->lastDepthHistTime != lastDepthImageTimestamp && !isPlayMode) {
      sensorData->depthHistBufferData = equalHistBufferData;
      sensorData->depthHistTotalPoints = histDataTotalPoints;
      sensorData->lastDepthHistTime = lastDepthImageTimestamp;
    }
  }
  {
    std::lock_guard lock(infraredFrameLock);
    if (!rawInfraredImage.empty() && sensorData->lastInfraredFrameTime != irTs && !isPlayMode) {
      if (!sensorData->infraredImage.empty()) {
        const size_t n = std::min(sensorData->infraredImage.size(), rawInfraredImage.size());
        std::copy_n(rawInfraredImage.begin(), n, sensorData->infraredImage.begin());
      }
      sensorData->lastInfraredFrameTime = irTs;
    }
  }
  bool poseChanged = false;
  {
    std::lock_guard lock(poseFrameLock);
    if (sensorData->lastSensorPoseFrameTime != poseTs && !isPlayMode) {
      Quaternion q = rawPoseRotation;
      if (sensorRotIgnoreY) {
        const Vector3 e = q.EulerAngles();
        q = Quaternion::Euler(e.x, sensorRotValueY, e.z);
      }
      q = Quaternion::Euler(sensorRotOffset) * q;
      if (sensorRotFlipZ) {
        const Vector3 e = q.EulerAngles();
        q = Quaternion::Euler(e.x, e.y, -e.z);
      }
      matLocalPose = Matrix4x4::TRS(rawPosePosition, q, Vector3::one);
      const Matrix4x4 m = matTransformPose * matLocalPose;
      sensorPosePosition = m.GetPosition();
      sensorPoseRotation = m.Rotation();
      sensorData->sensorPosePosition = sensorPosePosition;
      sensorData->sensorPoseRotation = sensorPoseRotation;
      sensorData->lastSensorPoseFrameTime = poseTs;
      poseChanged = true;
    }
  }
  if (poseChanged) ApplySensorPoseUpdate(kinectManager);
  {
    std::lock_guard lock(bodyTrackerLock);
    if (sensorData->lastBodyFrameTime != bodyTs) {
      sensorData->trackedBodiesCount = trackedBodiesCount;
      if (sensorData->alTrackedBodies.size() < trackedBodiesCount) {
        sensorData->alTrackedBodies.assign(trackedBodiesCount, KinectInterop::BodyData(KinectInterop::kJointCount));
      }
      const uint32_t n = std::min<uint32_t>(trackedBodiesCount, static_cast<uint32_t>(alTrackedBodies.size()));
      for (uint32_t j = 0; j < n; ++j) alTrackedBodies[j].CopyTo(sensorData->alTrackedBodies[j]);
      sensorData->lastBodyFrameTime = bodyTs;
    }
  }
  if (sensorData->lastBodyIndexFrameTime != bodyIndexTs) {
    // The body tracker writes the raw body-index image under its lock.
    std::lock_guard lock(bodyTrackerLock);
    if (!rawBodyIndexImage.empty() && !sensorData->bodyIndexImage.empty()) {
      const size_t n = std::min(sensorData->bodyIndexImage.size(), rawBodyIndexImage.size());
      std::copy_n(rawBodyIndexImage.begin(), n, sensorData->bodyIndexImage.begin());
    }
    sensorData->lastBodyIndexFrameTime = bodyIndexTs;
  }
  {
    std::lock_guard lock(bodyImageDataLock);
    if (!equalBodyBufferData.empty() && sensorData->lastBodyHistTime != lastBodyImageTimestamp && !isPlayMode) {
      sensorData->bodyHistBufferData = equalBodyBufferData;
      sensorData->bodyHistTotalPoints = histBodyTotalPoints;
      sensorData->lastBodyHistTime = lastBodyImageTimestamp;
    }
  }
  return true;
}

namespace {

template <typename T>
bool StoreRaw(std::mutex& lock, std::vector<T>& raw, uint64_t& rawTs, const uint64_t& consumedTs, const T* data,
              size_t count, uint64_t timestamp) {
  std::lock_guard guard(lock);
  if (raw.empty() || !data || rawTs != consumedTs) return false;
  std::copy_n(data, std::min(count, raw.size()), raw.begin());
  rawTs = timestamp;
  return true;
}

}  // namespace

bool DepthSensorBase::StoreRawDepthFrame(SensorData* sensorData, const uint16_t* data, size_t count,
                                         uint64_t timestamp) {
  if (!sensorData) return false;
  return StoreRaw(depthFrameLock, rawDepthImage, rawDepthTimestamp, sensorData->lastDepthFrameTime, data, count,
                  timestamp);
}

bool DepthSensorBase::StoreRawColorFrame(SensorData* sensorData, const uint8_t* data, size_t count,
                                         uint64_t timestamp) {
  if (!sensorData) return false;
  return StoreRaw(colorFrameLock, rawColorImage, rawColorTimestamp, sensorData->lastColorFrameTime, data, count,
                  timestamp);
}

bool DepthSensorBase::StoreRawInfraredFrame(SensorData* sensorData, const uint16_t* data, size_t count,
                                            uint64_t timestamp) {
  if (!sensorData) return false;
  return StoreRaw(infraredFrameLock, rawInfraredImage, rawInfraredTimestamp, sensorData->lastInfraredFrameTime, data,
                  count, timestamp);
}

void DepthSensorBase::StoreBodyFrame(const std::vector<KinectInterop::BodyData>& bodies, uint32_t count,
                                     uint64_t timestamp) {
  std::lock_guard lock(bodyTrackerLock);
  count = std::min<uint32_t>(count, static_cast<uint32_t>(bodies.size()));
  if (alTrackedBodies.size() < count) alTrackedBodies.resize(count, KinectInterop::BodyData(KinectInterop::kJointCount));
  for (uint32_t i = 0; i < count; ++i) bodies[i].CopyTo(alTrackedBodies[i]);
  trackedBodiesCount = count;
  rawBodyTimestamp = timestamp;
}

void DepthSensorBase::StoreBodyIndexFrame(const uint8_t* data, size_t count, uint64_t timestamp) {
  std::lock_guard lock(bodyTrackerLock);
  if (rawBodyIndexImage.empty() || !data) return;
  std::copy_n(data, std::min(count, rawBodyIndexImage.size()), rawBodyIndexImage.begin());
  rawBodyIndexTimestamp = timestamp;
}

void DepthSensorBase::ApplySensorPoseUpdate(KinectManager* kinectManager) {
  if (!kinectManager) return;
  if (kinectManager->getPoseFrames == KinectManager::PoseUsageType::UpdateTransform) {
    Transform& t = GetTransform();
    t.SetPosition(sensorPosePosition);
    t.SetRotation(sensorPoseRotation);
  } else if (kinectManager->getPoseFrames == KinectManager::PoseUsageType::DisplayInfo) {
    const Vector3 e = sensorPoseRotation.EulerAngles();
    char text[160];
    std::snprintf(text, sizeof text, "Sensor position: (%.2f, %.2f, %.2f), rotation: %s", sensorPosePosition.x,
                  sensorPosePosition.y, sensorPosePosition.z, e.ToString().c_str());
    kinectManager->SetStatusText(text);
  }
}

Transform* DepthSensorBase::GetSensorTransform() { return &GetTransform(); }

Matrix4x4 DepthSensorBase::GetSensorToWorldMatrix() {
  std::lock_guard lock(poseFrameLock);
  return Matrix4x4::TRS(sensorPosePosition, sensorPoseRotation, Vector3::one);
}

void DepthSensorBase::SetSensorToWorldMatrix(const Vector3& position, const Quaternion& rotation,
                                             bool isUpdateTransform) {
  {
    std::lock_guard lock(poseFrameLock);
    sensorPosePosition = initialPosePosition = position;
    sensorPoseRotation = initialPoseRotation = rotation;
    matTransformPose = Matrix4x4::TRS(position, rotation, Vector3::one);
  }
  if (isUpdateTransform) {
    Transform& t = GetTransform();
    t.SetPosition(position);
    t.SetRotation(rotation);
  }
}

void DepthSensorBase::SetSensorToWorldMatrix(const Matrix4x4& m, bool isUpdateTransform) {
  SetSensorToWorldMatrix(m.GetPosition(), m.Rotation(), isUpdateTransform);
}

Quaternion DepthSensorBase::GetSensorRotationNotZFlipped(bool bInverted) {
  Quaternion rot;
  {
    std::lock_guard lock(poseFrameLock);
    rot = sensorPoseRotation;
  }
  Vector3 e = rot.EulerAngles();
  if (sensorRotFlipZ) e.z = -e.z;
  const Quaternion q = Quaternion::Euler(e);
  return bInverted ? Quaternion::Inverse(q) : q;
}

DepthSensorInterface::SpaceTable DepthSensorBase::GetDepthCameraSpaceTable(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  return GetCameraSpaceTable(sensorData, false, sensorData->depthImageWidth, sensorData->depthImageHeight);
}

DepthSensorInterface::SpaceTable DepthSensorBase::GetColorCameraSpaceTable(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  return GetCameraSpaceTable(sensorData, true, sensorData->colorImageWidth, sensorData->colorImageHeight);
}

DepthSensorInterface::SpaceTable DepthSensorBase::GetCameraSpaceTable(SensorData* sensorData, bool colorCamera,
                                                                      int width, int height) {
  using KinectInterop::DepthSensorPlatform;
  if (!sensorData || sensorPlatform == DepthSensorPlatform::None || sensorDeviceId.empty()) return nullptr;
  // Image sizes may come from a network peer: no table for a camera larger than any texture.
  if (width > Texture::MaxSize || height > Texture::MaxSize) return nullptr;
  SpaceTable& cache = colorCamera ? color2SpaceTable : depth2SpaceTable;
  const std::size_t count =
      width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  if (cache && cache->size() == count) return cache;

  const std::string path = KinectInterop::GetSpaceTablePath(sensorPlatform, sensorDeviceId, colorCamera, width, height);
  std::vector<Vector3> table;
  if (KinectInterop::SAVE_SPACE_TABLES_TO_DISK) table = KinectInterop::LoadSpaceTable(path, count);
  if (table.size() != count) {
    table.assign(count, Vector3::zero);
    // Rays at 1 m; rows are independent, the camera model is a pure function of the record.
    const auto& intr = colorCamera ? sensorData->colorCamIntr : sensorData->depthCamIntr;
    if (intr) {
      ParallelFor(0, height,
                  [&](int y) { UnprojectRow(*intr, y, width, 1.0f, &table[static_cast<std::size_t>(y) * width]); });
    }
    if (KinectInterop::SAVE_SPACE_TABLES_TO_DISK) KinectInterop::SaveSpaceTable(path, table);
  }
  cache = std::make_shared<const std::vector<Vector3>>(std::move(table));
  return cache;
}

Vector3 DepthSensorBase::MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos,
                                                    uint16_t depthVal) {
  if (!sensorData || !sensorData->depthCamIntr) return Vector3::zero;
  return UnprojectPoint(*sensorData->depthCamIntr, depthPos, depthVal / 1000.0f);
}

Vector2 DepthSensorBase::MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->depthCamIntr) return Vector2::zero;
  return ProjectPoint(*sensorData->depthCamIntr, spacePos);
}

Vector3 DepthSensorBase::MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos,
                                                    uint16_t depthVal) {
  if (!sensorData || !sensorData->colorCamIntr) return Vector3::zero;
  return UnprojectPoint(*sensorData->colorCamIntr, colorPos, depthVal / 1000.0f);
}

Vector2 DepthSensorBase::MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->colorCamIntr) return Vector2::zero;
  return ProjectPoint(*sensorData->colorCamIntr, spacePos);
}

Vector2 DepthSensorBase::MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos,
                                                    uint16_t depthVal) {
  if (!sensorData || !sensorData->depthCamIntr || !sensorData->colorCamIntr || !sensorData->depth2ColorExtr)
    return Vector2::zero;
  const Vector3 depthSpace = UnprojectPoint(*sensorData->depthCamIntr, depthPos, depthVal / 1000.0f);
  // No reading or a pixel outside the lens model: the translation alone is no color point.
  if (depthSpace == Vector3::zero) return Vector2::zero;
  const Vector3 colorSpace = TransformPoint(*sensorData->depth2ColorExtr, depthSpace);
  return ProjectPoint(*sensorData->colorCamIntr, colorSpace);
}

Vector3 DepthSensorBase::ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm) {
  return TransformPoint(*sensorData->color2DepthExtr, colorPointMm * 0.001f);
}

Vector2 DepthSensorBase::MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist,
                                                    int maxDist) {
  if (!sensorData || !sensorData->depthCamIntr || !sensorData->colorCamIntr || !sensorData->color2DepthExtr ||
      sensorData->depthImage.empty())
    return Vector2::zero;
  const int w = sensorData->depthImageWidth;
  const int h = sensorData->depthImageHeight;
  if (w <= 0 || h <= 0 || sensorData->depthImage.size() < static_cast<std::size_t>(w) * h) return Vector2::zero;
  const Vector3 ray = UnprojectPoint(*sensorData->colorCamIntr, colorPos, 1.0f);
  if (ray == Vector3::zero) return Vector2::zero;
  if (minDist <= 0) minDist = static_cast<int>(minDistance * 1000.0f);
  if (maxDist <= 0) maxDist = static_cast<int>(maxDistance * 1000.0f);
  // Walk the color pixel's ray in millimetre steps until it reaches the depth the depth camera
  // saw at the matching depth pixel.
  for (int d = minDist; d < maxDist; ++d) {
    const Vector3 p = ColorSpaceToDepthSpace(sensorData, ray * static_cast<float>(d));
    const Vector2 q = ProjectPoint(*sensorData->depthCamIntr, p);
    if (q == Vector2::zero) continue;  // outside the depth camera's lens model
    const float fx = std::floor(q.x + 0.5f);
    const float fy = std::floor(q.y + 0.5f);
    if (fx < 0.0f || fy < 0.0f || fx >= static_cast<float>(w) || fy >= static_cast<float>(h)) continue;
    const uint16_t v = sensorData->depthImage[static_cast<std::size_t>(fy) * w + static_cast<std::size_t>(fx)];
    if (v != 0 && d >= v) return q;
  }
  return Vector2::zero;
}

void DepthSensorBase::EstimateFOV(KinectInterop::CameraIntrinsics& intr) {
  constexpr float kRadToDeg = 57.29578f;
  intr.hFOV = 2.0f * std::atan2(intr.width * 0.5f, intr.fx) * kRadToDeg;
  intr.vFOV = 2.0f * std::atan2(intr.height * 0.5f, intr.fy) * kRadToDeg;
}

Vector3 DepthSensorBase::UnprojectPoint(const KinectInterop::CameraIntrinsics&, const Vector2&, float) {
  return Vector3::zero;
}

void DepthSensorBase::UnprojectRow(const KinectInterop::CameraIntrinsics& intr, int y, int width, float depth,
                                   Vector3* out) {
  for (int x = 0; x < width; ++x) {
    out[x] = UnprojectPoint(intr, Vector2(static_cast<float>(x), static_cast<float>(y)), depth);
  }
}

Vector2 DepthSensorBase::ProjectPoint(const KinectInterop::CameraIntrinsics&, const Vector3&) { return Vector2::zero; }
Vector3 DepthSensorBase::TransformPoint(const KinectInterop::CameraExtrinsics&, const Vector3&) {
  return Vector3::zero;
}

std::unique_ptr<KinectInterop::NetSensorData> DepthSensorBase::GetNetSensorData(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  auto net = std::make_unique<KinectInterop::NetSensorData>();
  net->sensorType = GetSensorPlatform();
  net->sensorId = sensorDeviceId;
  net->colorImageWidth = sensorData->colorImageWidth;
  net->colorImageHeight = sensorData->colorImageHeight;
  net->depthImageWidth = sensorData->depthImageWidth;
  net->depthImageHeight = sensorData->depthImageHeight;
  net->depthCamIntr = sensorData->depthCamIntr;
  net->colorCamIntr = sensorData->colorCamIntr;
  net->depth2ColorExtr = sensorData->depth2ColorExtr;
  net->color2DepthExtr = sensorData->color2DepthExtr;
  net->colorImageScale = sensorData->colorImageScale;
  net->depthImageScale = sensorData->depthImageScale;
  net->infraredImageScale = sensorData->infraredImageScale;
  net->sensorSpaceScale = sensorData->sensorSpaceScale;
  {
    std::lock_guard lock(poseFrameLock);
    net->sensorPosition = sensorPosePosition;
    net->sensorRotation = sensorPoseRotation.EulerAngles();
  }
  net->sensorRotOffset = sensorRotOffset;
  net->sensorRotFlipZ = sensorRotFlipZ;
  net->sensorRotIgnoreY = sensorRotIgnoreY;
  return net;
}

void DepthSensorBase::SetNetSensorData(const KinectInterop::NetSensorData* net, SensorData* sensorData,
                                       KinectManager* kinectManager) {
  if (!net || !sensorData) return;
  sensorDeviceId = net->sensorId;
  sensorPlatform = net->sensorType;
  sensorData->colorImageWidth = net->colorImageWidth;
  sensorData->colorImageHeight = net->colorImageHeight;
  sensorData->depthImageWidth = net->depthImageWidth;
  sensorData->depthImageHeight = net->depthImageHeight;
  sensorData->depthCamIntr = net->depthCamIntr;
  sensorData->colorCamIntr = net->colorCamIntr;
  sensorData->depth2ColorExtr = net->depth2ColorExtr;
  sensorData->color2DepthExtr = net->color2DepthExtr;
  sensorData->colorImageScale = net->colorImageScale;
  sensorData->depthImageScale = net->depthImageScale;
  sensorData->infraredImageScale = net->infraredImageScale;
  sensorData->sensorSpaceScale = net->sensorSpaceScale;
  if (kinectManager && kinectManager->getPoseFrames != KinectManager::PoseUsageType::None) {
    const Quaternion rot = Quaternion::Euler(net->sensorRotation);
    {
      std::lock_guard lock(poseFrameLock);
      sensorPosePosition = net->sensorPosition;
      sensorData->sensorPosePosition = net->sensorPosition;
      sensorPoseRotation = rot;
      sensorData->sensorPoseRotation = rot;
    }
    Transform& t = GetTransform();
    t.SetPosition(net->sensorPosition);
    t.SetRotation(rot);
  }
  sensorRotOffset = net->sensorRotOffset;
  sensorRotFlipZ = net->sensorRotFlipZ;
  sensorRotIgnoreY = net->sensorRotIgnoreY;
}

std::unique_ptr<KinectInterop::NetPoseData> DepthSensorBase::GetSensorNetPoseData(SensorData* sensorData) {
  if (!sensorData) return nullptr;
  auto pose = std::make_unique<KinectInterop::NetPoseData>();
  std::lock_guard lock(poseFrameLock);
  pose->sensorPosition = sensorPosePosition;
  pose->sensorRotation = sensorPoseRotation.EulerAngles();
  pose->sensorPoseTime = currentPoseTimestamp.load(std::memory_order_acquire);
  return pose;
}

void DepthSensorBase::SetSensorNetPoseData(const KinectInterop::NetPoseData* netPose, SensorData* sensorData,
                                           KinectManager*) {
  if (!netPose || !sensorData) return;
  const Quaternion rot = Quaternion::Euler(netPose->sensorRotation);
  std::lock_guard lock(poseFrameLock);
  sensorPosePosition = netPose->sensorPosition;
  sensorData->sensorPosePosition = netPose->sensorPosition;
  sensorPoseRotation = rot;
  sensorData->sensorPoseRotation = rot;
  rawPoseTimestamp = netPose->sensorPoseTime;
  currentPoseTimestamp.store(netPose->sensorPoseTime, std::memory_order_release);
  sensorData->lastSensorPoseFrameTime = netPose->sensorPoseTime;
}

}  // namespace orvane
