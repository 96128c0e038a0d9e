// The depth camera's poll thread: captures and IMU samples of a live device or a recording into
// the raw frames, the body tracking worker and the re-projected frames.
#include <exception>

#include "engine/Log.h"
#include "engine/Time.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/k4a/K4ABodyTrackerAdapter.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane {

using namespace KinectInterop;

namespace {

// Microseconds to 100 ns ticks, ten to one: 33333 us becomes 333330 ticks.
uint64_t Ticks(const k4a::Image& image) { return image.GetDeviceTimestampUsec() * 10; }

// The two sensors keep separate timestamps, each scaled to the same ticks as the image times.
K4AImuSample ToSample(const k4a::ImuSample& s) {
  K4AImuSample out;
  out.temperature = s.temperature;
  out.acc = Vector3(s.accSample.x, s.accSample.y, s.accSample.z);
  out.accTimestamp = s.accTimestampUsec * 10;
  out.gyro = Vector3(s.gyroSample.x, s.gyroSample.y, s.gyroSample.z);
  out.gyroTimestamp = s.gyroTimestampUsec * 10;
  return out;
}

// Rows of an image packed without their padding.
template <class T>
const T* Packed(const k4a::Image& image, std::vector<T>& scratch) {
  const int w = image.GetWidthPixels(), h = image.GetHeightPixels();
  // Without padding the pointer goes straight into the image and nothing is copied; otherwise the
  // rows are closed up in scratch. The result is therefore valid only while both the image and
  // scratch live and stay unchanged.
  if (image.GetStrideBytes() == w * static_cast<int>(sizeof(T))) return reinterpret_cast<const T*>(image.GetBuffer());
  scratch.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::copy_n(image.Row<T>(y), w, scratch.data() + static_cast<std::size_t>(y) * w);
  return scratch.data();
}

std::size_t Count(const k4a::Image& image) {
  return static_cast<std::size_t>(image.GetWidthPixels()) * static_cast<std::size_t>(image.GetHeightPixels());
}

}  // namespace

// A device pairs colour and depth of one capture within a fraction of a frame, never exactly.
bool Kinect4AzureInterface::SameMoment(const k4a::Image& a, const k4a::Image& b) const {
  // Whatever is not 5 or 15 counts as 30.
  const int fps = cameraFPS == CameraFPS::_5_FPS ? 5 : cameraFPS == CameraFPS::_15_FPS ? 15 : 30;
  // The smaller time is subtracted from the larger because the values are unsigned: the other way
  // round would wrap to a huge gap.
  const uint64_t ta = Ticks(a), tb = Ticks(b), apart = ta > tb ? ta - tb : tb - ta;
  // The limit is one frame time divided by kFrameFractionsApart, multiplied out to avoid rounding.
  // At 30 fps a frame lasts about 333333 ticks, at 5 fps 2000000.
  return apart * static_cast<uint64_t>(fps) * kFrameFractionsApart <= 10000000u;
}

// One step of the poll thread. A live device gives at most one capture per call, plus the IMU
// samples waiting; a recording is read at a position worked out anew each time. An exception is
// logged and ends this call only.
void Kinect4AzureInterface::PollSensorFrames(SensorData* sensorData) {
  try {
    if (kinectSensor) {
      if (isCamerasStarted && !streamEnded) {
        std::shared_ptr<k4a::Capture> capture;
        // With a timeout of 0 the poll does not wait for a frame, so the IMU below still gets its
        // turn when no capture is ready.
        const k4a::WaitResult got = kinectSensor->GetCapture(capture, 0);
        if (got == k4a::WaitResult::Succeeded && capture) {
          ProcessCameraFrames(sensorData, capture);
        } else if (got == k4a::WaitResult::Failed) {
          // The cameras run, so a failed read means the device went away (unplugged, or its
          // driver stopped): said once, and the stream counts as ended.
          Log::Error("Kinect4Azure-sensor " + sensorDeviceId + " stopped delivering frames (unplugged?)");
          streamEnded = true;
        } else if (kinectSensor->StreamEnded()) {
          Log::Info("End of recording reached: " + sensorDeviceId);
          streamEnded = true;
        }
      }
      // Independent of streamEnded: samples are read for as long as the IMU is started, and the
      // queue is emptied on each poll.
      if (isImuStarted) {
        k4a::ImuSample sample;
        while (kinectSensor->GetImuSample(sample, 0) == k4a::WaitResult::Succeeded) ProcessImuFrame(ToSample(sample));
      }
    } else if (kinectPlayback) {
      // Only playback by the clock stops here. A fixed position keeps being read after the end, so
      // setting it back to an earlier time brings frames again.
      if (endOfRecordingLogged && !loopPlayback && playbackPosSeconds < 0.0f) return;
      const int64_t now = static_cast<int64_t>(Time::MonotonicTicks());
      // 0 means the clock has not started: the first poll sets it and so plays from position 0.
      if (playbackStartTime == 0) playbackStartTime = now;
      // In ticks. A negative playbackPosSeconds follows the clock; otherwise the position is
      // fixed, so 2.5 s gives 25000000 ticks and, divided by 10 below, 2500000 us.
      const int64_t position = playbackPosSeconds < 0.0f ? now - playbackStartTime
                                                        : static_cast<int64_t>(playbackPosSeconds * 1e7);
      // Has to come before the capture is read: it moves the same playback to its own window, and
      // the seek below puts it back.
      PlayRecordedImu(position / 10);
      if ((static_cast<uint32_t>(frameSourceFlags) & 0x7Fu) == 0) return;
      // Seeking on each poll ties the picture to the clock: a slow poll skips captures, a fast one
      // can meet the same capture again.
      kinectPlayback->SeekTimestamp(position / 10, k4a::SeekOrigin::Begin);
      std::shared_ptr<k4a::Capture> capture;
      if (kinectPlayback->GetNextCapture(capture) == k4a::StreamResult::Succeeded && capture) {
        endOfRecordingLogged = false;
        ProcessCameraFrames(sensorData, capture);
      } else {
        // Logged once per end reached, not on every poll.
        if (!endOfRecordingLogged) Log::Info("End of recording reached: " + recordingFile);
        endOfRecordingLogged = true;
        // Looping and fixed positions do not end the stream, since later polls can still deliver
        // captures.
        streamEnded = !loopPlayback && playbackPosSeconds < 0.0f;
        if (loopPlayback) {
          Log::Info("Looping playback...");
          playbackStartTime = static_cast<int64_t>(Time::MonotonicTicks());
          // Back to "no window yet". With the old end position left in place, the first poll of
          // the new round would find its position behind the window and play no samples.
          playbackImuUsec = -1;
          endOfRecordingLogged = false;
        }
      }
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("Kinect4Azure poll: ") + e.what());
  }
}

void Kinect4AzureInterface::PlayRecordedImu(int64_t positionUsec) {
  if (!HasFlag(frameSourceFlags, FrameSource::TypePose) || !kinectPlayback->GetRecordConfiguration().imuTrackEnabled)
    return;
  // The samples recorded since the previous poll (a fixed position gets those just before it
  // once), so the IMU filter and the floor detector see the recording's accelerometer.
  constexpr int64_t kFirstWindowUsec = 20000;
  constexpr int kMaxSamplesPerPoll = 4096;
  // The first poll at 50000 us covers 30000 to 50000, the next one at 83000 covers 50000 to 83000.
  // Near the start the window is cut at 0.
  const int64_t from = playbackImuUsec < 0 ? std::max<int64_t>(0, positionUsec - kFirstWindowUsec) : playbackImuUsec;
  // Moved before the check below, so after a jump backwards this poll plays nothing and the next
  // one continues from the new position.
  playbackImuUsec = positionUsec;
  if (positionUsec <= from) return;
  // Samples carry device time, which includes the recording's start offset, while the seek counts
  // from the beginning of the recording. With an offset of 1000000 and a position of 50000 us,
  // samples before 1050000 are played.
  const uint64_t end = kinectPlayback->GetRecordConfiguration().startTimestampOffsetUsec + static_cast<uint64_t>(positionUsec);
  kinectPlayback->SeekTimestamp(from, k4a::SeekOrigin::Begin);
  k4a::ImuSample sample;
  // The sample that reaches the end is read but not processed; the next poll seeks back to that
  // point and begins with it.
  for (int n = 0; n < kMaxSamplesPerPoll && kinectPlayback->GetNextImuSample(sample) == k4a::StreamResult::Succeeded &&
                  sample.accTimestampUsec < end;
       ++n)
    ProcessImuFrame(ToSample(sample));
}

// The time must equal a stored depth time in ticks exactly. The shared pointer keeps the image
// alive even after its entry has been dropped from the list.
std::shared_ptr<const k4a::Image> Kinect4AzureInterface::GetTrueColorSilhouette(uint64_t depthFrameTime) const {
  std::lock_guard lock(trueSilhouetteLock);
  for (const auto& [time, image] : trueSilhouettes)
    if (time == depthFrameTime) return image;
  return nullptr;
}

// Feeds the body tracker first, since it may decide which capture is stored, then stores the raw
// images and last the re-projected ones. Each image may be absent and is checked on its own.
void Kinect4AzureInterface::ProcessCameraFrames(SensorData* sensorData, const std::shared_ptr<k4a::Capture>& deviceCapture) {
  if (!sensorData || !deviceCapture) return;
  try {
    std::shared_ptr<k4a::Capture> capture = deviceCapture;
    BodyTracking::CapturePtr bodyCapture;
    if (HasBodyTracker()) {
      bodyCapture = PollBodyFrame(sensorData, std::make_shared<BodyTracking::K4ATrackerCapture>(deviceCapture));
      // The images then come from the capture handed back with the body frame, not from the one
      // just read, so bodies and depth show the same moment. Without such a capture nothing is
      // stored in this poll.
      if (isSyncBodyAndDepth) {
        capture = BodyTracking::ToK4ACapture(bodyCapture);
        if (!capture) return;
      }
    } else if (isSyncBodyAndDepth) {
      return;
    }

    const auto depth = capture->GetDepthImage();
    const auto color = capture->GetColorImage();
    const auto ir = capture->GetIrImage();
    // When synchronised, colour and infrared take over the depth time so that the frames can be
    // matched by equality; 0 leaves each image its own time.
    const uint64_t ts = isSyncDepthAndColor && depth ? Ticks(*depth) : 0;
    if (const auto truth = std::dynamic_pointer_cast<const k4abt::TrueBodies>(deviceCapture->GetAttachment());
        truth && truth->colorSilhouette && depth && keepTrueColorSilhouettes) {
      std::lock_guard lock(trueSilhouetteLock);
      trueSilhouettes.emplace_back(Ticks(*depth), truth->colorSilhouette);
      if (trueSilhouettes.size() > kTrueSilhouettesKept) trueSilhouettes.pop_front();
    }

    if (depth && depth->GetFormat() == k4a::ImageFormat::Depth16) {
      std::vector<uint16_t> scratch;
      StoreRawDepthFrame(sensorData, Packed<uint16_t>(*depth, scratch), Count(*depth), Ticks(*depth));
    }
    if (color) {
      // Only BGRA of the size the raw frame was made for is copied.
      const bool usable = color->GetFormat() == k4a::ImageFormat::ColorBgra32 &&
                          color->GetWidthPixels() == sensorData->colorImageWidth &&
                          color->GetHeightPixels() == sensorData->colorImageHeight;
      if (usable) {
        std::vector<uint32_t> scratch;
        const auto* bgra = Packed<uint32_t>(*color, scratch);
        // The length is in bytes, four per pixel: 1280 x 720 gives 3686400.
        StoreRawColorFrame(sensorData, reinterpret_cast<const uint8_t*>(bgra), Count(*color) * 4,
                           ts != 0 ? ts : Ticks(*color));
      } else if (!colorFormatWarned) {
        Log::Warning("Color image skipped: not BGRA32 of " + std::to_string(sensorData->colorImageWidth) + "x" +
                     std::to_string(sensorData->colorImageHeight));
        colorFormatWarned = true;
      }
    }
    // Both formats hold 16 bits per pixel, so one copy path serves them.
    if (ir && (ir->GetFormat() == k4a::ImageFormat::Ir16 || ir->GetFormat() == k4a::ImageFormat::Depth16)) {
      std::vector<uint16_t> scratch;
      StoreRawInfraredFrame(sensorData, Packed<uint16_t>(*ir, scratch), Count(*ir), ts != 0 ? ts : Ticks(*ir));
    }

    // Each direction is computed only if its target has storage. In synchronised mode a pair that
    // fails SameMoment is left out, as colour and depth would not line up on moving things.
    const bool wantD2C = depthCamColorDataFrame.HasStorage(), wantC2D = colorCamDepthDataFrame.HasStorage();
    if ((wantD2C || wantC2D) && color && depth && color->GetFormat() == k4a::ImageFormat::ColorBgra32 &&
        (!isSyncDepthAndColor || SameMoment(*color, *depth))) {
      // Built on first use from the calibration that InitPoseEstimation stored, then kept for
      // later frames.
      if (!coordMapperTransform) coordMapperTransform = std::make_unique<k4a::Transformation>(coordMapperCalib);
      // Both re-projected frames carry the depth time, whichever camera's view they are in.
      const uint64_t depthTs = Ticks(*depth);
      if (wantD2C) {
        if (!d2cColorData)
          d2cColorData = k4a::Image::Create(k4a::ImageFormat::ColorBgra32, depth->GetWidthPixels(), depth->GetHeightPixels(),
                                            depth->GetWidthPixels() * 4);
        if (d2cColorData && coordMapperTransform->ColorImageToDepthCamera(*depth, *color, *d2cColorData))
          StoreDepthCamColorFrame(d2cColorData->GetBuffer(), d2cColorData->GetSize(), depthTs);
      }
      if (wantC2D) {
        if (!c2dDepthData)
          c2dDepthData = k4a::Image::Create(k4a::ImageFormat::Depth16, color->GetWidthPixels(), color->GetHeightPixels(),
                                            color->GetWidthPixels() * 2);
        if (c2dDepthData && coordMapperTransform->DepthImageToColorCamera(*depth, *c2dDepthData))
          StoreColorCamDepthFrame(reinterpret_cast<const uint16_t*>(c2dDepthData->GetBuffer()),
                                  c2dDepthData->GetSize() / 2, depthTs);
      }
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("Kinect4Azure frame: ") + e.what());
  }
}

}  // namespace orvane
