/*
 * Carries a depth sensor's raw frames from the threads that deliver them to the sensor record that
 * the frame tick fills. The Store functions put frames into locked slots,
 * ProcessSensorDataInThread builds the histograms and publishes the time of each stream, and
 * UpdateSensorData copies into the record what has a different time. The sensor pose is guarded by
 * poseFrameLock and is relative to the start transform set by Awake or SetSensorToWorldMatrix.
 * InitSensorData has to run before histograms can be made, since it sizes their buffers.
 */
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/shaders/SensorImageKernels.h"
#include "kinect/sensors/DepthSensorBodyTrackerState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "math/Format.h"

namespace orvane {

using KinectInterop::FrameSource;
using KinectInterop::HasFlag;

namespace {

// Cumulative sum of `hist` into `equal`.
void Accumulate(const std::vector<int>& hist, std::vector<int>& equal) {
  // Both lists must hold kHistogramLength entries; nothing checks it here. Counts of 1, 2, 3 give
  // 1, 3, 6.
  equal[0] = hist[0];
  for (int i = 1; i < KinectInterop::kHistogramLength; ++i) equal[i] = equal[i - 1] + hist[i];
}

}  // namespace

DepthSensorBase::DepthSensorBase() = default;
// The qualified name selects this class's own version. The derived part of the object is already
// destroyed by now, so whatever that part runs must have been stopped earlier.
DepthSensorBase::~DepthSensorBase() { DepthSensorBase::StopBodyTracking(); }

// Takes the transform's pose as the origin of later raw poses. It enters matTransformPose with a
// scale of one, so the object's own scale does not stretch them.
void DepthSensorBase::Awake() {
  std::lock_guard lock(poseFrameLock);
  rawPosePosition = Vector3::zero;
  rawPoseRotation = Quaternion::identity;
  rawPoseTimestamp = Time::MonotonicTicks();  // so that the first frame tick computes a pose
  Transform& t = GetTransform();
  initialPosePosition = sensorPosePosition = t.Position();
  initialPoseRotation = sensorPoseRotation = t.Rotation();
  matTransformPose = Matrix4x4::TRS(initialPosePosition, initialPoseRotation, Vector3::one);
}

// Copies the enabled flag and the settings part of the object; raw frames, histograms and poses
// stay with their own sensor.
void DepthSensorBase::CopySettingsTo(DepthSensorBase& other) const {
  other.SetEnabled(Enabled());
  static_cast<DepthSensorSettings&>(other) = *this;
}

// Overwrites the caller's object, or a new one on null, with just the BaseSensorSettings part; the
// caller gets no pointer into the sensor itself.
std::shared_ptr<BaseSensorSettings> DepthSensorBase::GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) {
  if (!settings) settings = std::make_shared<BaseSensorSettings>();
  *settings = static_cast<const BaseSensorSettings&>(*this);
  return settings;
}

// A null argument leaves the current settings as they are.
void DepthSensorBase::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  if (settings) static_cast<BaseSensorSettings&>(*this) = *settings;
}

// Records what was asked for and returns null, because no device is opened at this level.
std::unique_ptr<KinectInterop::SensorData> DepthSensorBase::OpenSensor(SensorHost* host,
                                                                       FrameSource dwFlags, bool bSyncDepthAndColor,
                                                                       bool bSyncBodyAndDepth) {
  frameSourceFlags = dwFlags;
  // Synchronising needs both streams: color without depth gives false even when bSyncDepthAndColor
  // is true.
  isSyncDepthAndColor =
      HasFlag(dwFlags, FrameSource::TypeColor) && HasFlag(dwFlags, FrameSource::TypeDepth) && bSyncDepthAndColor;
  isSyncBodyAndDepth =
      HasFlag(dwFlags, FrameSource::TypeDepth) && HasFlag(dwFlags, FrameSource::TypeBody) && bSyncBodyAndDepth;
  consoleLogMessages = host ? host->GetSensorHostSettings().consoleLogMessages : false;
  return nullptr;
}

// The body tracker reads a frame time from the record, so it is stopped before the record's shader
// resources are disposed of.
void DepthSensorBase::CloseSensor(SensorData* sensorData) {
  StopBodyTracking();
  DisposePointCloudVertexShader(sensorData);
  DisposePointCloudColorShader(sensorData);
  DisposeColorDepthShader(sensorData);
  DisposeColorBodyIndexShader(sensorData);
  DisposeDepthTexShader(sensorData);
  DisposeInfraredTexShader(sensorData);
}

// Changes one bit of the flags and leaves the other streams' bits alone; no device call is made
// here.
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

void DepthSensorBase::InitSensorData(SensorData* sensorData, SensorHost* host) {
  if (!sensorData || !host) return;
  const SensorHostSettings settings = host->GetSensorHostSettings();
  // An unwanted histogram gets empty lists, and that emptiness is its off switch:
  // ProcessSensorDataInThread then skips the counting and TakeHistogram the copying. The slot's
  // lists and the record's list are sized together under the slot's lock.
  const auto prepare = [](FrameSlot<DepthHistogram>& slot, std::vector<int>& recordHist, bool wanted) {
    slot.With([&](DepthHistogram& h, uint64_t&) {
      const std::size_t n = wanted ? KinectInterop::kHistogramLength : 0;
      h.counts.assign(n, 0);
      h.equalized.assign(n, 0);
      recordHist.assign(n, 0);
    });
  };
  prepare(depthHistogram, sensorData->depthHistBufferData, settings.getDepthFrames == DepthTextureType::DepthTexture);
  prepare(bodyHistogram, sensorData->bodyHistBufferData, settings.getBodyFrames == BodyTextureType::UserTexture);
  bIgnoreZCoordinates = settings.ignoreZCoordinates;
  bIgnoreInferredJoints = settings.ignoreInferredJoints;
}

void DepthSensorBase::ProcessSensorDataInThread(SensorData*) {
  // The raw depth image is written only by this thread, so the histograms read it without its
  // lock; the timestamps (also set by other threads) are read under their locks.
  const std::vector<uint16_t>& depth = rawDepthImage.ProducerView();
  const uint64_t depthTs = rawDepthImage.Time();
  uint64_t bodyIndexTs = 0;
  // Time and presence are read under one lock, so they describe the same image.
  const bool haveBodyIndex = rawBodyIndexImage.With([&](const std::vector<uint8_t>& image, uint64_t time) {
    bodyIndexTs = time;
    return !image.empty();
  });

  depthHistogram.With([&](DepthHistogram& h, uint64_t& histTime) {
    // A skipped pass leaves histTime alone, so the frame still counts as new in a later pass.
    if (histTime == depthTs || depth.empty() || h.counts.empty()) return;
    // The range starts at 1, which leaves out pixels of depth 0.
    h.totalPoints = KinectShaders::CountDepths(depth, 1, KinectInterop::kHistogramLength - 1, h.counts);
    Accumulate(h.counts, h.equalized);
    // Has to follow Accumulate, which writes entry 0 itself: counts of 0, 2, 3 add up to 0, 2, 5
    // and then become 5, 2, 5.
    h.equalized[0] = h.equalized[KinectInterop::kHistogramLength - 1];  // the normaliser
    histTime = depthTs;
  });

  bodyHistogram.With([&](DepthHistogram& h, uint64_t& histTime) {
    // Renewed by the time of the body index image although it counts depth pixels, so a new depth
    // frame alone does not trigger it.
    if (histTime == bodyIndexTs || depth.empty() || !haveBodyIndex || h.counts.empty()) return;
    // Accumulate is skipped when no pixel lies in range, so the old sums are cleared first.
    std::fill(h.equalized.begin(), h.equalized.end(), 0);
    // Distances are in metres and depths in millimetres: 0.5 becomes 500, and any fraction is cut
    // off.
    const int lo = static_cast<int>(minDistance * 1000.0f);
    const int hi = static_cast<int>(maxDistance * 1000.0f);
    h.totalPoints = KinectShaders::CountDepths(depth, lo, hi, h.counts);
    if (h.totalPoints > 0) Accumulate(h.counts, h.equalized);
    histTime = bodyIndexTs;
  });

  // Publish the raw timestamps; the frame tick compares only against these.
  uint64_t poseTs;
  {
    std::lock_guard lock(poseFrameLock);
    poseTs = rawPoseTimestamp;
  }
  // The release store pairs with the acquire loads in UpdateSensorData: a tick that sees the new
  // time also sees the work done before it. An unchanged time is not stored again.
  auto publish = [](std::atomic<uint64_t>& current, uint64_t raw) {
    if (current.load(std::memory_order_relaxed) != raw) current.store(raw, std::memory_order_release);
  };
  publish(currentColorTimestamp, rawColorImage.Time());
  publish(currentDepthTimestamp, depthTs);
  publish(currentInfraredTimestamp, rawInfraredImage.Time());
  publish(currentPoseTimestamp, poseTs);
  publish(currentBodyTimestamp, rawBodyFrame.Time());
  // Uses the time read at the top, not the slot's present one: an image stored during this pass is
  // published by a later pass, which also has the chance to renew the histogram for it.
  publish(currentBodyIndexTimestamp, bodyIndexTs);
}

namespace {

// Takes a raw frame into the record when its published time differs from the record's frame time.
template <class T, class Use>
void TakeRaw(const PixelSlot<T>& slot, uint64_t& recordTime, uint64_t publishedTime, Use&& use) {
  // An empty image leaves recordTime untouched, so the frame stays due. The StoreRaw functions
  // pass this same time to StoreIfTaken, so it may change only once the pixels are copied.
  slot.With([&](const std::vector<T>& raw, uint64_t) {
    if (raw.empty() || recordTime == publishedTime) return;
    use(raw);
    recordTime = publishedTime;
  });
}

// Takes a histogram into the record's buffers when it is newer than the record's.
template <class Histogram>
void TakeHistogram(const FrameSlot<Histogram>& slot, uint64_t& recordTime, std::vector<int>& recordHist,
                   int& recordTotal) {
  slot.With([&](const auto& h, uint64_t time) {
    // Compares with the slot's own time, set by the histogram pass, rather than with a published
    // one. Empty lists mean the histogram was not asked for.
    if (h.equalized.empty() || recordTime == time) return;
    recordHist = h.equalized;
    recordTotal = h.totalPoints;
    recordTime = time;
  });
}

}  // namespace

// Returns false only for a null record; true does not mean that anything was new.
bool DepthSensorBase::UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  // Each time is loaded once, so the comparison and the time written to the record agree even if a
  // new one is published in the middle of the tick.
  const uint64_t colorTs = currentColorTimestamp.load(std::memory_order_acquire);
  const uint64_t depthTs = currentDepthTimestamp.load(std::memory_order_acquire);
  const uint64_t irTs = currentInfraredTimestamp.load(std::memory_order_acquire);
  const uint64_t poseTs = currentPoseTimestamp.load(std::memory_order_acquire);
  const uint64_t bodyTs = currentBodyTimestamp.load(std::memory_order_acquire);
  const uint64_t bodyIndexTs = currentBodyIndexTimestamp.load(std::memory_order_acquire);

  // Play mode leaves the record's images, histograms and pose untouched; only bodies and the body
  // index are taken then.
  if (!isPlayMode) {
    TakeRaw(rawColorImage, sd.lastColorFrameTime, colorTs, [&](const std::vector<uint8_t>& raw) {
      // Raw bytes in the texture's own layout; a texture of another size is left as it is.
      if (sd.colorImageTexture) sd.colorImageTexture->LoadRawTextureData(raw);
    });
    TakeRaw(rawDepthImage, sd.lastDepthFrameTime, depthTs,
            [&](const std::vector<uint16_t>& raw) { CopyOverlap(raw, sd.depthImage); });
    TakeHistogram(depthHistogram, sd.lastDepthHistTime, sd.depthHistBufferData, sd.depthHistTotalPoints);
    TakeRaw(rawInfraredImage, sd.lastInfraredFrameTime, irTs,
            [&](const std::vector<uint16_t>& raw) { CopyOverlap(raw, sd.infraredImage); });
  }
  bool poseChanged = false;
  {
    std::lock_guard lock(poseFrameLock);
    if (sd.lastSensorPoseFrameTime != poseTs && !isPlayMode) {
      Quaternion q = rawPoseRotation;
      // The three corrections do not commute: yaw is replaced in the raw rotation, then the offset
      // is applied, and roll is negated last. A raw (10, 40, 5) with sensorRotValueY 0 and no
      // offset becomes (10, 0, 5), and with the flip (10, 0, -5).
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
      // The raw pose is local to the start transform, which therefore stands on the left. An
      // unrotated start at (0, 1, 0) and a raw position of (0.2, 0, 0) give (0.2, 1, 0).
      const Matrix4x4 m = matTransformPose * matLocalPose;
      sensorPosePosition = m.GetPosition();
      sensorPoseRotation = m.Rotation();
      sd.sensorPosePosition = sensorPosePosition;
      sd.sensorPoseRotation = sensorPoseRotation;
      sd.lastSensorPoseFrameTime = poseTs;
      poseChanged = true;
    }
  }
  // Called after the lock is released, because it calls into the host, and GetSensorToWorldMatrix
  // takes the same lock.
  if (poseChanged) ApplySensorPoseUpdate(host);
  // Bodies and the body index come in play mode too: the body list is replaced by the line.
  rawBodyFrame.With([&](const BodyFrame& frame, uint64_t) {
    if (sd.lastBodyFrameTime == bodyTs) return;
    sd.trackedBodiesCount = frame.count;
    // The list only grows, and assign replaces its old records as well. After a frame with fewer
    // bodies, the records past trackedBodiesCount are old ones.
    if (sd.alTrackedBodies.size() < frame.count) {
      sd.alTrackedBodies.assign(frame.count, KinectInterop::BodyData(KinectInterop::kJointCount));
    }
    const uint32_t n = std::min<uint32_t>(frame.count, static_cast<uint32_t>(frame.bodies.size()));
    for (uint32_t j = 0; j < n; ++j) frame.bodies[j].CopyTo(sd.alTrackedBodies[j]);
    sd.lastBodyFrameTime = bodyTs;
  });
  if (sd.lastBodyIndexFrameTime != bodyIndexTs) {
    // The frame time is written under the slot's lock: the body tracker reads it there.
    rawBodyIndexImage.With([&](const std::vector<uint8_t>& raw, uint64_t) {
      // Unlike in TakeRaw, the time below advances even when nothing is copied, so an empty image
      // is not tried again.
      if (!raw.empty() && !sd.bodyIndexImage.empty()) CopyOverlap(raw, sd.bodyIndexImage);
      sd.lastBodyIndexFrameTime = bodyIndexTs;
    });
  }
  if (!isPlayMode) TakeHistogram(bodyHistogram, sd.lastBodyHistTime, sd.bodyHistBufferData, sd.bodyHistTotalPoints);
  return true;
}

// A null record gives false and leaves the slot alone. The time the record last took goes along,
// so that the slot can tell whether its frame was picked up; color and infrared do the same with
// their own times.
bool DepthSensorBase::StoreRawDepthFrame(SensorData* sensorData, const uint16_t* data, size_t count,
                                         uint64_t timestamp) {
  return sensorData && rawDepthImage.StoreIfTaken(data, count, timestamp, sensorData->lastDepthFrameTime);
}

bool DepthSensorBase::StoreRawColorFrame(SensorData* sensorData, const uint8_t* data, size_t count,
                                         uint64_t timestamp) {
  return sensorData && rawColorImage.StoreIfTaken(data, count, timestamp, sensorData->lastColorFrameTime);
}

bool DepthSensorBase::StoreRawInfraredFrame(SensorData* sensorData, const uint16_t* data, size_t count,
                                            uint64_t timestamp) {
  return sensorData && rawInfraredImage.StoreIfTaken(data, count, timestamp, sensorData->lastInfraredFrameTime);
}

void DepthSensorBase::StoreBodyFrame(const std::vector<KinectInterop::BodyData>& bodies, uint32_t count,
                                     uint64_t timestamp) {
  rawBodyFrame.With([&](BodyFrame& frame, uint64_t& time) {
    // The list may be longer than the count, or shorter: a count of 3 with 2 bodies stores 2.
    count = std::min<uint32_t>(count, static_cast<uint32_t>(bodies.size()));
    // Grows only, so records are reused between frames and frame.count tells how many are current.
    if (frame.bodies.size() < count) frame.bodies.resize(count, KinectInterop::BodyData(KinectInterop::kJointCount));
    for (uint32_t i = 0; i < count; ++i) bodies[i].CopyTo(frame.bodies[i]);
    frame.count = count;
    time = timestamp;
  });
}

// Stores without asking whether the last image was taken, unlike the depth, color and infrared
// frames.
void DepthSensorBase::StoreBodyIndexFrame(const uint8_t* data, size_t count, uint64_t timestamp) {
  rawBodyIndexImage.Store(data, count, timestamp);
}

void DepthSensorBase::ApplySensorPoseUpdate(SensorHost* host) {
  if (!host) return;
  const PoseUsageType poseUsage = host->GetSensorHostSettings().getPoseFrames;
  // Moving the transform does not change matTransformPose, so the next raw pose is again applied
  // to the start pose and movements do not add up from tick to tick.
  if (poseUsage == PoseUsageType::UpdateTransform) {
    Transform& t = GetTransform();
    t.SetPosition(sensorPosePosition);
    t.SetRotation(sensorPoseRotation);
  } else if (poseUsage == PoseUsageType::DisplayInfo) {
    const Vector3 e = sensorPoseRotation.EulerAngles();
    std::string text = "Sensor position: (";
    AppendFixed(text, sensorPosePosition.x, 2);
    text += ", ";
    AppendFixed(text, sensorPosePosition.y, 2);
    text += ", ";
    AppendFixed(text, sensorPosePosition.z, 2);
    text += "), rotation: " + e.ToString();
    host->ShowSensorStatus(text);
  }
}

Transform* DepthSensorBase::GetSensorTransform() { return &GetTransform(); }

// Built under the lock so that position and rotation belong to the same pose.
Matrix4x4 DepthSensorBase::GetSensorToWorldMatrix() {
  std::lock_guard lock(poseFrameLock);
  return Matrix4x4::TRS(sensorPosePosition, sensorPoseRotation, Vector3::one);
}

// Makes the given pose the new start pose too, so later raw poses are applied on top of it. Until
// the next one arrives, the sensor pose is exactly what was passed in.
void DepthSensorBase::SetSensorToWorldMatrix(const Vector3& position, const Quaternion& rotation,
                                             bool isUpdateTransform) {
  {
    std::lock_guard lock(poseFrameLock);
    sensorPosePosition = initialPosePosition = position;
    sensorPoseRotation = initialPoseRotation = rotation;
    matTransformPose = Matrix4x4::TRS(position, rotation, Vector3::one);
  }
  // Without this flag the sensor's own pose changes while the scene object stays where it is.
  if (isUpdateTransform) {
    Transform& t = GetTransform();
    t.SetPosition(position);
    t.SetRotation(rotation);
  }
}

// Only position and rotation are taken from the matrix; a scale in it is dropped.
void DepthSensorBase::SetSensorToWorldMatrix(const Matrix4x4& m, bool isUpdateTransform) {
  SetSensorToWorldMatrix(m.GetPosition(), m.Rotation(), isUpdateTransform);
}

// Takes back the roll flip that UpdateSensorData applies: with sensorRotFlipZ, angles of (5, 30,
// -10) become (5, 30, 10).
Quaternion DepthSensorBase::GetSensorRotationNotZFlipped(bool bInverted) {
  Quaternion rot;
  {
    std::lock_guard lock(poseFrameLock);
    rot = sensorPoseRotation;
  }
  Vector3 e = rot.EulerAngles();
  if (sensorRotFlipZ) e.z = -e.z;
  const Quaternion q = Quaternion::Euler(e);
  // The inverted form is the one that FrameConstants::sensorRotation is described as holding.
  return bInverted ? Quaternion::Inverse(q) : q;
}

}  // namespace orvane
