/*
 * Serves simulated depth and tracking cameras through the same context and pipeline interfaces as
 * other backends. SimulatedContext lists the devices and hands each new pipeline the shared scene
 * model; Start turns stream requests into profiles and, for images, builds a renderer over an
 * adjusted copy of the scene. PollForFrames then picks a frame index from the clock, and Render or
 * PoseFrame computes that frame from the index alone, so skipped frames need no catching up.
 * Polling yields frames only between Start and Stop, and one mutex per pipeline guards that state.
 */
#include "platform/realsense/sim/RsSimulated.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/k4a/K4AParallel.h"
#include "platform/k4a/sim/SimCalibration.h"
#include "platform/k4a/sim/SimRenderer.h"

namespace orvane::rs::sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kPeriodUsec = 33333;  // 30 fps
// Timestamp of frame 0; scene time still starts at zero, so frame 3 of a video stream shows the
// scene at 0.099999 s and has a nominal stamp of 199999 us.
constexpr uint64_t kFirstFrameUsec = 100000;
constexpr uint64_t kPosePeriodUsec = 5000;  // 200 Hz
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
// The stereo depth error grows with the square of the distance, about this much more than the
// scene's time-of-flight noise figure.
constexpr float kStereoNoiseFactor = 2.5f;

struct Size {
  int w, h;
};
constexpr Size kColorModes[] = {{320, 180}, {320, 240}, {424, 240}, {640, 360}, {640, 480},
                                {848, 480}, {960, 540}, {1280, 720}, {1920, 1080}};
constexpr Size kDepthModes[] = {{424, 240}, {480, 270}, {640, 360}, {640, 480}, {848, 480}, {1280, 720}};

// Focal length of a mode: the imager's horizontal field of view over a 16:9 frame; 4:3 modes
// crop its sides.
float Focal(int w, int h, float hfovDeg) {
  // The wider of the real width and the width a 16:9 frame of this height would have. 640x480
  // gives 853.3, so an 87 degree view has a focal length of about 450 pixels, where the bare width
  // of 640 would give about 337.
  const float span = std::max(static_cast<float>(w), static_cast<float>(h) * 16.0f / 9.0f);
  return 0.5f * span / std::tan(0.5f * hfovDeg * kDegToRad);
}

// Carries over size, principal point and focal lengths only. Lens coefficients and extrinsics keep
// their defaults, so a caller with an offset camera sets the translation itself.
k4a::CameraCalibration ToRendererCamera(const Intrinsics& in) {
  k4a::CameraCalibration cam;
  cam.resolutionWidth = in.width, cam.resolutionHeight = in.height;
  cam.intrinsics.model = k4a::LensModel::Rational6KT;
  cam.intrinsics.parameterCount = k4a::kIntrinsicParamCount;
  cam.intrinsics[k4a::kCx] = in.ppx, cam.intrinsics[k4a::kCy] = in.ppy;
  cam.intrinsics[k4a::kFx] = in.fx, cam.intrinsics[k4a::kFy] = in.fy;
  return cam;
}

// The D-series' own invalid pixels: what the right imager cannot see (the band on the left of
// the image and the shadow left of every nearer surface) has no stereo match.
void StereoShadows(uint16_t* depthMm, int w, int h, float fx) {
  // Each row depends on its own pixels alone, which is what lets the rows be split into parallel
  // bands.
  k4a::ForRowBands(h, [&](int v0, int v1) {
    for (int v = v0; v < v1; ++v) {
      uint16_t* row = depthMm + static_cast<size_t>(v) * w;
      float nearest = static_cast<float>(w);  // least right-image column of the pixels to the right
      for (int u = w - 1; u >= 0; --u) {
        if (row[u] == 0) continue;
        // Both the baseline, brought to millimetres here, and the depth must be in the same unit,
        // so the image has to be still in millimetres when it gets here.
        const float disparity = fx * kBaselineM * 1000.0f / static_cast<float>(row[u]);
        const float right = static_cast<float>(u) - disparity;
        // Going leftwards, a visible pixel must land no further right than those already seen. If
        // u=100 with disparity 20 lands on 80, then u=95 with disparity 5 lands on 90 and is
        // cleared, while u=84 lands on 79 and stays. The half pixel of slack keeps slightly sloped
        // or rounded surfaces; cleared pixels do not move the limit.
        if (right < 0.0f || right > nearest + 0.5f) row[u] = 0;
        else nearest = std::min(nearest, right);
      }
    }
  });
}

// The tracking flag splits what Start accepts: a tracking device gives pose only, the other gives
// images only, so one pipeline never mixes the two.
struct Device {
  DeviceInfo info;
  bool tracking = false;
};

// Start, PollForFrames and Stop take the mutex; the private helpers run under it and must not lock
// it again, since std::mutex is not recursive.
class SimulatedPipeline final : public Pipeline {
 public:
  SimulatedPipeline(std::shared_ptr<const orvane::sim::SceneModel> model, std::vector<Device> devices)
      : model_(std::move(model)), devices_(std::move(devices)) {}

  bool Start(const Config& config, PipelineProfile& active, std::string& error) override {
    std::lock_guard lock(mutex_);
    if (running_) return error = "the pipeline is started already", false;
    if (!config.playbackFile.empty()) return error = "the simulated camera plays no recording", false;
    const Device* device = nullptr;
    // An empty serial takes the first device, which is the depth camera in the list
    // SimulatedContext builds; reaching the tracking camera needs its serial.
    for (const Device& d : devices_)
      if (config.serial.empty() || d.info.serial == config.serial) {
        device = &d;
        break;
      }
    if (!device) return error = "No device connected with serial " + config.serial, false;
    std::vector<StreamRequest> requests = config.streams;
    if (requests.empty()) {
      if (device->tracking) requests.push_back({Stream::Pose, -1, 0, 0, Format::SixDof, 0});
      else {
        requests.push_back({Stream::Depth, -1, 640, 480, Format::Z16, 30});
        requests.push_back({Stream::Color, -1, 640, 480, Format::Rgb8, 30});
      }
    }
    active = PipelineProfile{};
    active.device = device->info;
    // Profiles from an earlier run are dropped first, because Render and PoseFrame decide what to
    // produce by which of these are set.
    color_ = depth_ = infrared_ = pose_ = nullptr;
    int depthW = 0, depthH = 0;
    for (const StreamRequest& r : requests) {
      if (r.stream == Stream::Pose && device->tracking && (r.format == Format::Any || r.format == Format::SixDof)) {
        // A pose request's size and rate are not examined; the profile is given 200 fps, matching
        // kPosePeriodUsec.
        pose_ = Profile(r.stream, Format::SixDof, 0, 200, Intrinsics{}, Extrinsics{});
        continue;
      }
      const bool video = r.stream == Stream::Color || r.stream == Stream::Depth || r.stream == Stream::Infrared;
      // Zero means the default for that side alone: 1280x0 becomes 1280x480, which is in neither
      // table and is refused.
      const int w = r.width ? r.width : 640, h = r.height ? r.height : 480;
      const Format want = r.stream == Stream::Color ? Format::Rgb8 : r.stream == Stream::Depth ? Format::Z16 : Format::Y8;
      const bool sizeOk = ModeSupported(r.stream == Stream::Color ? Stream::Color : Stream::Depth, w, h);
      const bool indexOk = r.stream != Stream::Infrared ? r.index <= 0 : (r.index == -1 || r.index == 1);
      // Depth and infrared are rendered through one depth camera calibration, so the second of
      // them must repeat the first one's size. Colour has its own camera and may differ.
      const bool sameDepthSize = r.stream == Stream::Color || depthW == 0 || (depthW == w && depthH == h);
      if (device->tracking || !video || !sizeOk || !indexOk || !sameDepthSize ||
          (r.format != Format::Any && r.format != want) || (r.fps != 0 && r.fps != 30))
        return error = "Couldn't resolve requests", false;
      Extrinsics toRef;  // the left imager is the reference
      if (r.stream == Stream::Color) toRef.translation = {kColorOffsetM, 0.0f, 0.0f};
      auto p = Profile(r.stream, want, r.stream == Stream::Infrared ? 1 : 0, 30, ModeIntrinsics(r.stream, w, h), toRef);
      if (r.stream == Stream::Color) color_ = p;
      else {
        depthW = w, depthH = h;
        (r.stream == Stream::Depth ? depth_ : infrared_) = p;
      }
    }
    // This fixed order, not the order of the requests, is what the caller sees; a stream requested
    // twice appears once, with the later profile.
    for (const ProfilePtr& p : {depth_, color_, infrared_, pose_})
      if (p) active.streams.push_back(p);

    renderer_.reset();
    if (depth_ || infrared_ || color_) {
      // The renderer looks through the first family's camera: its extra depth-camera tilt is
      // taken back, and this camera's own noise and invalid pixels replace the time-of-flight ones.
      orvane::sim::Scene scene = model_->Setup();
      scene.sensor.tiltDeg -= k4a::sim::kDepthCameraTiltDeg;
      scene.sensor.invalidCorners = false;
      scene.sensor.noiseMm *= kStereoNoiseFactor;
      // The adjusted scene goes into a model of its own, as model_ is const and shared with the
      // context and its other pipelines.
      auto model = std::make_shared<orvane::sim::SceneModel>();
      if (!model->Build(scene, error)) return false;
      k4a::Calibration cal;
      const ProfilePtr depthLike = depth_ ? depth_ : infrared_;
      if (depthLike) cal.depthCameraCalibration = ToRendererCamera(depthLike->intrinsics);
      k4a::DeviceConfiguration dc;
      dc.colorFormat = k4a::ImageFormat::ColorBgra32;
      // Render copies as many pixels as the profile has, so the images must come out at the
      // calibration's size, whatever the mode and resolution values set here suggest.
      dc.depthMode = depthLike ? k4a::DepthMode::Nfov2x2Binned : k4a::DepthMode::Off;
      if (color_) {
        cal.colorCameraCalibration = ToRendererCamera(color_->intrinsics);
        // The opposite direction to the profile's toReference, hence the changed sign, and in
        // millimetres instead of metres.
        cal.colorCameraCalibration.extrinsics.translation = {-kColorOffsetM * 1000.0f, 0.0f, 0.0f};
        dc.colorResolution = k4a::ColorResolution::R720p;
      }
      sceneCopy_ = model;
      renderer_ = std::make_unique<k4a::sim::CaptureRenderer>(*sceneCopy_, cal, dc);
    }
    // The clock starts after the scene and renderer are built, so that their build time does not
    // count as missed frames.
    start_ = Clock::now();
    next_ = 0;
    running_ = true;
    return true;
  }

  // Never waits: false means not running or no new frame due yet. With the scene's stepClock set,
  // every poll gives the next frame whatever the time.
  bool PollForFrames(FrameSet& out) override {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    const uint64_t period = renderer_ ? kPeriodUsec : kPosePeriodUsec;
    uint64_t frame = next_;
    if (!model_->Setup().stepClock) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
      // After 100 ms of video, 100000 / 33333 gives frame 3. If next_ was 1, frames 1 and 2 are
      // skipped, next_ becomes 4, and polls return false until 133332 us have passed.
      const uint64_t due = static_cast<uint64_t>(elapsed) / period;
      if (due < next_) return false;
      frame = due;  // the newest; older ones are gone
    }
    next_ = frame + 1;
    const uint64_t usec = kFirstFrameUsec + frame * period;
    const double seconds = static_cast<double>(frame * period) * 1e-6;
    out = FrameSet{};
    out.timestampMs = static_cast<double>(usec) / 1000.0;
    if (renderer_) Render(seconds, usec, frame, out);
    if (pose_) out.frames.push_back(PoseFrame(seconds, usec, frame));
    // The renderer may stamp images with its own times, so the set takes the time of its first
    // frame: depth if present, then colour, then infrared.
    if (!out.frames.empty()) out.timestampMs = out.frames.front()->timestampMs;
    return true;
  }

  void Stop() override {
    std::lock_guard lock(mutex_);
    running_ = false;
    renderer_.reset();
  }

 private:
  ProfilePtr Profile(Stream s, Format f, int index, int fps, const Intrinsics& intr, const Extrinsics& toRef) {
    auto p = std::make_shared<StreamProfile>();
    p->stream = s, p->format = f, p->index = index, p->fps = fps, p->intrinsics = intr, p->toReference = toRef;
    // The counter is not reset by Start, so profiles of a restarted pipeline get fresh ids.
    p->uniqueId = ++uniqueIds_;
    return p;
  }

  static std::shared_ptr<Frame> VideoFrame(const ProfilePtr& p, int bpp, double ms, uint64_t number) {
    auto f = std::make_shared<Frame>();
    f->profile = p;
    f->width = p->intrinsics.width, f->height = p->intrinsics.height;
    // Rows are packed without padding; the flat pixel loops in Render rely on it.
    f->bytesPerPixel = bpp, f->stride = f->width * bpp;
    f->data.resize(static_cast<size_t>(f->stride) * f->height);
    f->timestampMs = ms, f->frameNumber = number;
    return f;
  }

  void Render(double seconds, uint64_t usec, uint64_t frame, FrameSet& out) {
    const auto capture = renderer_->Render(seconds, usec, frame);
    if (depth_) {
      const auto img = capture->GetDepthImage();
      auto f = VideoFrame(depth_, 2, static_cast<double>(img->GetDeviceTimestampUsec()) / 1000.0, frame + 1);
      auto* d = reinterpret_cast<uint16_t*>(f->data.data());
      std::copy_n(reinterpret_cast<const uint16_t*>(img->GetBuffer()), static_cast<size_t>(f->width) * f->height, d);
      // Must run before the unit conversion below, as the disparity is computed from millimetres.
      StereoShadows(d, f->width, f->height, depth_->intrinsics.fx);
      // Millimetres in the camera's depth units (the default units are millimetres).
      if (kDepthUnits != 0.001f)
        for (size_t i = 0; i < static_cast<size_t>(f->width) * f->height; ++i)
          d[i] = static_cast<uint16_t>(std::min(65535.0f, std::round(d[i] * 0.001f / kDepthUnits)));
      f->depthUnits = kDepthUnits;
      out.frames.push_back(f);
    }
    if (color_) {
      const auto img = capture->GetColorImage();
      auto f = VideoFrame(color_, 3, static_cast<double>(img->GetDeviceTimestampUsec()) / 1000.0, frame + 1);
      const uint8_t* src = img->GetBuffer();
      uint8_t* dst = f->data.data();
      const size_t n = static_cast<size_t>(f->width) * f->height;
      for (size_t i = 0; i < n; ++i) {
        // Swaps BGRA to RGB and drops alpha: bytes 10, 20, 30, 255 become 30, 20, 10.
        dst[3 * i] = src[4 * i + 2], dst[3 * i + 1] = src[4 * i + 1], dst[3 * i + 2] = src[4 * i];
      }
      out.frames.push_back(f);
    }
    if (infrared_) {
      const auto img = capture->GetIrImage();
      auto f = VideoFrame(infrared_, 1, static_cast<double>(img->GetDeviceTimestampUsec()) / 1000.0, frame + 1);
      const auto* src = reinterpret_cast<const uint16_t*>(img->GetBuffer());
      // Maps 0 to 1000 onto the 8-bit range and clamps above it: 500 becomes 127, 2000 becomes
      // 255.
      for (size_t i = 0; i < f->data.size(); ++i) f->data[i] = static_cast<uint8_t>(std::min(255, src[i] * 255 / 1000));
      out.frames.push_back(f);
    }
  }

  // The tracking camera mounted on a slowly swaying stand: a few centimetres side to side and a
  // degree or two of yaw, in its own axes (+Y up, -Z forward).
  FramePtr PoseFrame(double seconds, uint64_t usec, uint64_t frame) const {
    auto f = std::make_shared<Frame>();
    f->profile = pose_;
    f->timestampMs = static_cast<double>(usec) / 1000.0;
    f->frameNumber = frame + 1;
    // A sway period of 4 s; the forward motion runs at half that rate, so the whole path repeats
    // every 8 s.
    const float t = static_cast<float>(seconds), w = 2.0f * 3.14159265f / 4.0f;
    Pose& p = f->pose;
    p.translation = {0.03f * std::sin(w * t), 0.0f, 0.01f * std::sin(0.5f * w * t)};
    // The exact time derivative of the translation above (0.01 times half of w gives 0.005 w);
    // change both together.
    p.velocity = {0.03f * w * std::cos(w * t), 0.0f, 0.005f * w * std::cos(0.5f * w * t)};
    const float yaw = 1.5f * kDegToRad * std::sin(w * t);
    // A unit quaternion in x, y, z, w order about the Y axis, built from half the angle: at t = 1
    // s the yaw is 1.5 degrees and y is about 0.0131.
    p.rotation = {0.0f, std::sin(0.5f * yaw), 0.0f, std::cos(0.5f * yaw)};
    p.trackerConfidence = 3, p.mapperConfidence = 3;
    return f;
  }

  std::shared_ptr<const orvane::sim::SceneModel> model_;
  std::vector<Device> devices_;
  std::mutex mutex_;
  bool running_ = false;
  // Declared before renderer_, which is built from it, so that it is destroyed after the renderer.
  std::shared_ptr<const orvane::sim::SceneModel> sceneCopy_;
  std::unique_ptr<k4a::sim::CaptureRenderer> renderer_;
  ProfilePtr color_, depth_, infrared_, pose_;
  int uniqueIds_ = 0;
  Clock::time_point start_;
  uint64_t next_ = 0;
};

class SimulatedContext final : public ContextBackend {
 public:
  explicit SimulatedContext(std::shared_ptr<const orvane::sim::SceneModel> model) : model_(std::move(model)) {
    // Kept first in the list, since a request without a serial resolves to the first device.
    devices_.push_back({{kDepthCameraName, kDepthCameraSerial, "D400"}, false});
    if (model_->Setup().sensor.trackingCamera)
      devices_.push_back({{kTrackingCameraName, kTrackingCameraSerial, "T200"}, true});
  }
  std::string Name() const override { return "simulated"; }
  std::vector<DeviceInfo> QueryDevices() override {
    std::vector<DeviceInfo> out;
    for (const Device& d : devices_) out.push_back(d.info);
    return out;
  }
  std::unique_ptr<Pipeline> CreatePipeline() override { return std::make_unique<SimulatedPipeline>(model_, devices_); }

 private:
  std::shared_ptr<const orvane::sim::SceneModel> model_;
  std::vector<Device> devices_;
};

}  // namespace

bool ModeSupported(Stream stream, int width, int height) {
  const auto has = [&](const auto& table) {
    return std::any_of(std::begin(table), std::end(table), [&](Size s) { return s.w == width && s.h == height; });
  };
  // Everything but colour uses the depth table, infrared included; only exact width and height
  // pairs match.
  return stream == Stream::Color ? has(kColorModes) : has(kDepthModes);
}

Intrinsics ModeIntrinsics(Stream stream, int width, int height) {
  Intrinsics in;
  in.width = width, in.height = height;
  const bool color = stream == Stream::Color;
  in.fx = in.fy = Focal(width, height, color ? 69.0f : 87.0f);
  // Principal points a little off centre, as calibrated cameras have them.
  in.ppx = 0.5f * static_cast<float>(width - 1) + (color ? 1.5f : -0.75f) * static_cast<float>(width) / 640.0f;
  // The offsets scale with the mode. At 640x480 depth is centred on (318.75, 240) and colour on
  // (321, 238.5).
  in.ppy = 0.5f * static_cast<float>(height - 1) + (color ? -1.0f : 0.5f) * static_cast<float>(height) / 480.0f;
  // Depth and infrared are rectified; colour carries the (here zero) calibration coefficients.
  in.model = color ? Distortion::InverseBrownConrady : Distortion::BrownConrady;
  return in;
}

std::shared_ptr<ContextBackend> MakeSimulatedContext(std::shared_ptr<const orvane::sim::SceneModel> model) {
  return std::make_shared<SimulatedContext>(std::move(model));
}

}  // namespace orvane::rs::sim
