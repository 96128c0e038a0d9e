/*
 * Turns raw depth frames and an up direction into a floor plane, then into a smoothed height and
 * rotation. InitFloorDetector must come first, because it makes the buffers and programs that the
 * rest work on. UpdateFloorDetector copies a frame and raises isDepthFrameSet; RunKernels clears
 * that flag and dispatches four chained programs; ReadBackPlane fetches the fitted point and
 * normal and raises bNewPlane, which a later UpdateFloorDetector call reports and clears. Through
 * these two flags the caller's updates and the coroutine hand work to one another.
 */
#include "kinect/floor/KinectFloorDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/GraphicsDevice.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/DepthSensorInterface.h"
#include "kinect/shaders/FloorDetectionKernels.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {

namespace {

void LoadKernel(std::unique_ptr<ComputeShader>& shader, int& kernel, std::string_view program,
                std::string_view kernelName) {
  // A loaded program is kept, so repeated initialisation does not load it twice; a failed load
  // leaves the pointer null and is tried again next time.
  if (shader) return;
  shader = GraphicsDevice::Current().LoadComputeShader(program);
  // -1 marks a missing program or kernel. RunKernels tests for it before BindParameters
  // dereferences the shaders.
  kernel = shader ? shader->FindKernel(kernelName) : -1;
}

void Buffer(std::unique_ptr<ComputeBuffer>& buffer, std::size_t count) {
  // An existing buffer is kept whatever its size, so call FinishFloorDetector before initialising
  // for another depth size. The minimum of 1 avoids asking for an empty buffer.
  if (!buffer) KinectInterop::CreateComputeBuffer(buffer, static_cast<int>(std::max<std::size_t>(count, 1)), 4);
}

}  // namespace

KinectFloorDetector::KinectFloorDetector() = default;
KinectFloorDetector::~KinectFloorDetector() { FinishFloorDetector(); }

void KinectFloorDetector::InitFloorDetector(Component* caller, KinectInterop::SensorData* sensorData_, int maxDepthMm) {
  callerInstance = caller;
  sensorData = sensorData_;
  if (!sensorData || sensorData->depthImageWidth <= 0 || sensorData->depthImageHeight <= 0) return;
  depthWidth = sensorData->depthImageWidth;
  depthHeight = sensorData->depthImageHeight;

  KinectShaders::EnsureProgramsRegistered(GraphicsDevice::Current());
  LoadKernel(offsetEstShader, offsetEstKernel, FloorShaders::kOffsetEstShader, FloorShaders::kOffsetEstKernel);
  LoadKernel(offsetMinMaxShader, offsetMinMaxKernel, FloorShaders::kOffsetMinMaxShader,
             FloorShaders::kOffsetMinMaxKernel);
  LoadKernel(offsetHistShader, offsetHistKernel, FloorShaders::kOffsetHistShader, FloorShaders::kOffsetHistKernel);
  LoadKernel(planePointsShader, planePointsKernel, FloorShaders::kPlanePointsShader,
             FloorShaders::kPlanePointsKernel);

  // These settings are overwritten on every initialisation, so a caller's own values must be set
  // afterwards. histBinSize is the exception: the buffer length is derived from it just below, and
  // the two must stay in step.
  binAggregation = 6;
  histBinSize = 0.008333334f;
  // The bins span twice the maximum depth. For 5010 mm that is 10.02 m / 0.00833 = 1202.4, so 1202
  // + 1 = 1203 bins.
  histBufferLength = static_cast<int>(std::floor(static_cast<float>(maxDepthMm) / 1000.0f * 2.0f / histBinSize)) + 1;
  Log::Info("histBinSize: " + std::to_string(histBinSize) + ", histBufferLength: " + std::to_string(histBufferLength));

  const std::size_t pixels = static_cast<std::size_t>(depthWidth) * depthHeight;
  Buffer(pointCloudSpaceBuffer, pixels * 3);
  // Two 16-bit depths share one 4-byte element, rounded up for an odd pixel count: 5 pixels need 3
  // elements.
  Buffer(pointCloudDepthBuffer, (pixels + 1) / 2);
  Buffer(pointCloudPosBuffer, pixels * 3);
  Buffer(pointCloudOfsBuffer, pixels);
  Buffer(pointCloudMaskBuffer, pixels);
  Buffer(ofsHistMinMaxBuffer, 2);
  Buffer(ofsHistBinLeftBuffer, histBufferLength);
  Buffer(ofsHistBinCountBuffer, histBufferLength);
  Buffer(histCumulativeCountBuffer, histBufferLength);
  Buffer(planeIndicesBuffer, pixels);
  Buffer(planePosNormBuffer, FloorShaders::kPlanePosNormLength);
  histMinMax.assign(2, 0.0f);
  planePosNorm.assign(FloorShaders::kPlanePosNormLength, 0.0f);

  minFloorPointCount = 1024;
  planeMaxTiltInDeg = 5.0f;
  spaceScale = sensorData->sensorSpaceScale;
  // Just a starting value: with imuUpSet false RunKernels refuses to work, so a fresh
  // accelerometer sample is needed after each initialisation.
  imuUpVector = Vector3::up;
  imuUpSet = false;
  bPlaneValid = false;
  bNewPlane = false;

  if (callerInstance && !isRoutineRunning) {
    // Must be set before the task starts, because FloorRoutine's loop ends as soon as it reads
    // false. It also keeps a second call from starting a second task that would compete for the
    // same frames.
    isRoutineRunning = true;
    floorRoutine = callerInstance->StartTask(FloorRoutine());
  }
}

bool KinectFloorDetector::UpdateFloorDetector(const FrameSlot<std::vector<uint16_t>>& depthFrame, float minDistance,
                                              float maxDistance) {
  if (!sensorData || depthWidth <= 0 || depthHeight <= 0 || !pointCloudDepthBuffer) return false;
  const uint64_t frameTime = depthFrame.Time();
  // A repeated frame time returns before bNewPlane is looked at, so a plane that is already
  // waiting is reported with the next new frame.
  if (frameTime == lastDepthFrameTime) return false;

  if (!spaceTableSet && sensorData->sensorInterface) {
    const auto table = sensorData->sensorInterface->GetDepthCameraSpaceTable(sensorData);
    if (table && !table->empty()) {
      KinectInterop::SetComputeBufferData(pointCloudSpaceBuffer.get(), *table);
      spaceTableSet = true;
    }
  }
  const bool copied = depthFrame.With([&](const std::vector<uint16_t>& frame, uint64_t time) {
    if (frame.empty()) return false;
    auto bytes = pointCloudDepthBuffer->Bytes();
    // Clearing first means that a frame shorter than the buffer leaves zeros behind it instead of
    // depths from the previous frame; the min below keeps a longer one from running past the end.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    std::memcpy(bytes.data(), frame.data(), std::min(bytes.size(), frame.size() * sizeof(uint16_t)));
    // Uses the time handed over with the data, as the slot may have moved on since Time() was
    // read. An empty frame leaves the old time, so it does not count as taken.
    lastDepthFrameTime = time;
    return true;
  });
  if (!copied) return false;
  minDepthDistance = static_cast<int>(minDistance * 1000.0f);
  maxDepthDistance = static_cast<int>(maxDistance * 1000.0f);
  isDepthFrameSet = true;

  // The plane reported here was computed from an earlier frame than the one just copied.
  if (bNewPlane) {
    bNewPlane = false;
    return true;
  }
  return false;
}

void KinectFloorDetector::SetDepthSpaceTable(const std::vector<Vector3>& table) {
  if (pointCloudSpaceBuffer && !table.empty()) spaceTableSet = KinectInterop::SetComputeBufferData(pointCloudSpaceBuffer.get(), table);
}

void KinectFloorDetector::UpdateImuUpVector(const Vector3& a, const float r[9]) {
  // Matrix times vector, one row per component, which turns the sample into the depth camera's
  // axes.
  const Vector3 up(r[0] * a.x + r[1] * a.y + r[2] * a.z, r[3] * a.x + r[4] * a.y + r[5] * a.z,
                   r[6] * a.x + r[7] * a.y + r[8] * a.z);
  const float len = up.Magnitude();
  // Written as a negated comparison so that NaN is rejected too; the previous direction then stays
  // in force.
  if (!(len > 1e-3f) || !std::isfinite(len)) return;
  imuUpVector = up / len;
  imuUpSet = true;
}

// Binds the same position, offset, mask and histogram buffers to successive programs, so that
// results pass between them without a read-back. All four shaders must be loaded.
void KinectFloorDetector::BindParameters() {
  const int res[2] = {depthWidth, depthHeight};
  const std::size_t pixels = static_cast<std::size_t>(depthWidth) * depthHeight;
  ComputeShader* shaders[] = {offsetEstShader.get(), offsetMinMaxShader.get(), offsetHistShader.get(),
                              planePointsShader.get()};
  for (ComputeShader* s : shaders) {
    s->SetInts("PointCloudRes", std::span<const int>(res, 2));
    s->SetInt("OfsHistBinLength", histBufferLength);
    s->SetFloat("BinSize", histBinSize);
  }
  offsetEstShader->SetVector("ImuUpVector", Vector4(imuUpVector.x, imuUpVector.y, imuUpVector.z, 0.0f));
  offsetEstShader->SetInt("MinDepth", minDepthDistance);
  offsetEstShader->SetInt("MaxDepth", maxDepthDistance);
  offsetEstShader->SetBuffer(offsetEstKernel, "SpaceTable", pointCloudSpaceBuffer.get());
  offsetEstShader->SetBuffer(offsetEstKernel, "DepthMap", pointCloudDepthBuffer.get());
  offsetEstShader->SetBuffer(offsetEstKernel, "PointCloudPos", pointCloudPosBuffer.get());
  offsetEstShader->SetBuffer(offsetEstKernel, "PointCloudOfs", pointCloudOfsBuffer.get());
  offsetEstShader->SetBuffer(offsetEstKernel, "PointCloudMask", pointCloudMaskBuffer.get());

  for (auto [s, k] : {std::pair{offsetMinMaxShader.get(), offsetMinMaxKernel}, {offsetHistShader.get(), offsetHistKernel}}) {
    s->SetBuffer(k, "PointCloudOfs", pointCloudOfsBuffer.get());
    s->SetBuffer(k, "PointCloudMask", pointCloudMaskBuffer.get());
    s->SetBuffer(k, "OfsMinMax", ofsHistMinMaxBuffer.get());
    s->SetBuffer(k, "OfsHistBinCount", ofsHistBinCountBuffer.get());
  }

  planePointsShader->SetInt("PointCloudOfsLength", static_cast<int>(pixels));
  planePointsShader->SetInt("BinAggregation", binAggregation);
  planePointsShader->SetInt("MinimumFloorPointCount", minFloorPointCount / 4);
  const int k = planePointsKernel;
  planePointsShader->SetBuffer(k, "OfsHistBinCount", ofsHistBinCountBuffer.get());
  planePointsShader->SetBuffer(k, "PointCloudPos", pointCloudPosBuffer.get());
  planePointsShader->SetBuffer(k, "PointCloudOfs", pointCloudOfsBuffer.get());
  planePointsShader->SetBuffer(k, "PointCloudMask", pointCloudMaskBuffer.get());
  planePointsShader->SetBuffer(k, "OfsMinMax", ofsHistMinMaxBuffer.get());
  planePointsShader->SetBuffer(k, "OfsHistBinLeft", ofsHistBinLeftBuffer.get());
  planePointsShader->SetBuffer(k, "HistCumulativeCount", histCumulativeCountBuffer.get());
  planePointsShader->SetBuffer(k, "InlierIndices", planeIndicesBuffer.get());
  planePointsShader->SetBuffer(k, "PlanePosNorm", planePosNormBuffer.get());
}

bool KinectFloorDetector::RunKernels() {
  if (!isDepthFrameSet) return false;
  // Cleared before the checks below, so a frame that cannot be processed is dropped and not
  // retried.
  isDepthFrameSet = false;
  // Without an accelerometer sample there is no up to measure the floor along: no plane, and so
  // no pose, rather than one found along a guessed up.
  if (!imuUpSet) return false;
  if (offsetEstKernel < 0 || offsetMinMaxKernel < 0 || offsetHistKernel < 0 || planePointsKernel < 0) return false;
  BindParameters();
  // Rounds up to whole groups of 8 pixels: a width of 644 gives 81 groups, where plain division
  // would give 80 and miss the last 4 columns.
  const int gx = (depthWidth + 7) / 8, gy = (depthHeight + 7) / 8;
  // The order matters, since later programs work on buffers filled by earlier ones; && stops the
  // chain at the first failed dispatch.
  return offsetEstShader->Dispatch(offsetEstKernel, gx, gy, 1) &&
         offsetMinMaxShader->Dispatch(offsetMinMaxKernel, 1, 1, 1) &&
         offsetHistShader->Dispatch(offsetHistKernel, depthWidth, depthHeight, 1) &&
         planePointsShader->Dispatch(planePointsKernel, 1, 1, 1);
}

void KinectFloorDetector::ReadBackPlane(double nowSecs, double frameSecs) {
  if (!planePosNormBuffer || !ofsHistMinMaxBuffer) return;
  planePosNormBuffer->GetData(planePosNorm);
  ofsHistMinMaxBuffer->GetData(histMinMax);
  const Vector3 p(planePosNorm[0], planePosNorm[1], planePosNorm[2]);
  Vector3 n(planePosNorm[3], planePosNorm[4], planePosNorm[5]);
  // An all-zero normal means no plane was fitted. The last position, rotation and height are then
  // kept, and the smoothing clock does not advance.
  bPlaneValid = n != Vector3::zero;
  if (!bPlaneValid) return;

  n = n.Normalized();
  // A fitted normal may point either way along its line, so it is turned to the accelerometer's
  // side.
  if (Vector3::Dot(n, imuUpVector) < 0.0f) n = -n;
  // Small tilts are taken as fitting noise: with the 5 degree limit, a normal 3 degrees off
  // becomes the accelerometer's up, while one 8 degrees off is kept.
  if (Vector3::Angle(n, imuUpVector) < planeMaxTiltInDeg) n = imuUpVector;

  const double dt = nowSecs - fLastTimeSecs;
  fLastTimeSecs = nowSecs;
  // After a gap of a second or more the old pose is stale, so the new values are taken at once
  // instead of blended in.
  const bool smooth = dt < SMOOTH_TIME_THRESHOLD;
  // Share of the remaining gap closed per read-back: 5 per second x 0.02 s = 0.1, so a height of
  // 1.0 moves to 1.02 when 1.2 is measured.
  const float t = static_cast<float>(smoothFactor * frameSecs);

  vPlanePos = Vector3::Scale(p, spaceScale);
  vPlaneNorm = Vector3::Scale(n, spaceScale).Normalized();
  const Quaternion q = Quaternion::FromToRotation(vPlaneNorm, Vector3::up);
  qSensorRot = smooth ? Quaternion::Slerp(qSensorRot, q, t) : q;

  floorPlane.normal = vPlaneNorm;
  floorPlane.distance = -Vector3::Dot(vPlaneNorm, vPlanePos);
  // The sensor sits at the origin, so its distance to the plane is its height: normal (0, 1, 0)
  // and point (0, -1.2, 3) give 1.2.
  const float h = floorPlane.GetDistanceToPoint(Vector3::zero);
  fSensorHeight = smooth ? fSensorHeight + (h - fSensorHeight) * std::clamp(t, 0.0f, 1.0f) : h;
  bNewPlane = true;
}

Task KinectFloorDetector::FloorRoutine() {
  while (isRoutineRunning) {
    if (isDepthFrameSet) {
      const bool ran = RunKernels();
      // Waits whether or not the kernels ran. A frame arriving meanwhile raises isDepthFrameSet
      // again and is handled in the next round.
      co_await WaitFrames{WAIT_FRAMES_BEFORE_GPUGET};
      if (ran) ReadBackPlane(Time::EngineTime(), Time::FrameDuration());
    } else {
      co_await WaitFrames{1};
    }
  }
}

void KinectFloorDetector::ReleaseBuffers() {
  for (auto* b : {&pointCloudSpaceBuffer, &pointCloudDepthBuffer, &pointCloudPosBuffer, &pointCloudOfsBuffer,
                  &pointCloudMaskBuffer, &ofsHistMinMaxBuffer, &ofsHistBinLeftBuffer, &ofsHistBinCountBuffer,
                  &histCumulativeCountBuffer, &planeIndicesBuffer, &planePosNormBuffer})
    b->reset();
}

void KinectFloorDetector::FinishFloorDetector() {
  isRoutineRunning = false;
  // The task is stopped before anything is freed, because it reads the buffers after its wait.
  floorRoutine.Cancel();
  floorRoutine = {};
  ReleaseBuffers();
  offsetEstShader.reset();
  offsetMinMaxShader.reset();
  offsetHistShader.reset();
  planePointsShader.reset();
  offsetEstKernel = offsetMinMaxKernel = offsetHistKernel = planePointsKernel = -1;
  spaceTableSet = false;
  sensorData = nullptr;
}

}  // namespace orvane
