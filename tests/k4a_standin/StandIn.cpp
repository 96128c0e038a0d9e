// Stand-in for the device and body tracking libraries: exports their C functions (by our own
// declarations) over the simulated device and tracker, so that the run-time loader can be
// tested without the real libraries. Scene: ORVANE_STANDIN_SCENE when set, else one visitor
// standing 2 m in front, stepped clock, no tracker latency.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/k4a/sim/SimDevice.h"
#include "platform/k4abt/SdkAbi.h"
#include "platform/k4abt/SdkRecords.h"
#include "platform/k4abt/SimulatedTracker.h"

using namespace orvane;
namespace sdk = orvane::k4abt::sdk;

namespace {

// Owns its device alone, so deleting the box also destroys the device. The handles given to the
// caller are pointers to such boxes.
struct DeviceBox {
  std::unique_ptr<k4a::K4ADevice> device;
};
// Shares the capture instead of owning it alone: several handles may refer to one capture, and
// deleting one box drops one reference.
struct CaptureBox {
  std::shared_ptr<k4a::Capture> capture;
};
// Shared for the same reason as captures: an image can belong to a capture and to several handles
// at once.
struct ImageBox {
  std::shared_ptr<k4a::Image> image;
};
struct TrackerBox {
  std::unique_ptr<k4abt::Tracker> tracker;
};
// A popped frame has this box as its one owner and ends with k4abt_frame_release.
struct FrameBox {
  std::unique_ptr<k4abt::BodyFrame> frame;
};

// An unset variable, an empty one and a scene file that fails to load all end in the built-in
// visitor; the error text is not passed on.
sim::Scene StandInScene() {
  sim::Scene scene;
  std::string error;
  // The tests run left to right, so the path is known to be non-null and non-empty before
  // LoadScene sees it.
  if (const char* path = std::getenv("ORVANE_STANDIN_SCENE"); path && *path && sim::LoadScene(path, scene, error))
    return scene;
  sim::VisitorSetup visitor;
  visitor.motion = "stand";
  visitor.id = 7;
  scene.visitors = {visitor};
  scene.stepClock = true;
  scene.trackerLatencyMs = 0.0f;
  return scene;
}

// The static is built on the first call and then kept until the process ends, so the environment
// variable is read once, and setting it later has no effect. Devices opened through this backend
// share one scene model.
k4a::sim::SimulatedDeviceBackend& Devices() {
  static k4a::sim::SimulatedDeviceBackend backend = [] {
    auto model = std::make_shared<sim::SceneModel>();
    std::string error;
    model->Build(StandInScene(), error);
    return k4a::sim::SimulatedDeviceBackend(model);
  }();
  return backend;
}

// The cast back from a handle is unchecked: h must be a live handle from k4a_device_open, neither
// null nor of another kind.
k4a::K4ADevice& Dev(sdk::Handle h) { return *static_cast<DeviceBox*>(h)->device; }
// Turns a null handle into a null image, which lets the image getters below answer 0 or nullptr
// for it.
k4a::Image* Img(sdk::Handle h) { return h ? static_cast<ImageBox*>(h)->image.get() : nullptr; }
// Makes a new box on each call, and the caller must release it. A missing image becomes a null
// handle rather than a box around nothing, so callers can test the handle itself.
sdk::Handle NewImage(std::shared_ptr<k4a::Image> image) { return image ? new ImageBox{std::move(image)} : nullptr; }
// Passes the number through unchanged, so the values of k4a::WaitResult must stay equal to the
// wait codes of the C interface.
sdk::WaitResult Wait(k4a::WaitResult r) { return static_cast<int>(r); }

}  // namespace

// C linkage keeps the names unmangled, so that they can be looked up as plain strings, and default
// visibility exports them even if the library is built with hidden symbols.
#define STANDIN extern "C" __attribute__((visibility("default")))

STANDIN uint32_t k4a_device_get_installed_count() { return Devices().GetInstalledCount(); }
STANDIN sdk::Result k4a_device_open(uint32_t index, sdk::Handle* out) {
  auto device = Devices().Open(index);
  if (!device || !out) return 1;
  *out = new DeviceBox{std::move(device)};
  return 0;
}
STANDIN void k4a_device_close(sdk::Handle h) { delete static_cast<DeviceBox*>(h); }
// Follows the C interface's two-call pattern: ask for the size with a null buffer, then call again
// with enough room. Returns 0 for success, 1 for failure and 2 for a buffer that is too small.
STANDIN sdk::BufferResult k4a_device_get_serialnum(sdk::Handle h, char* buf, size_t* size) {
  const std::string serial = Dev(h).GetSerialNumber();
  if (!size) return 1;
  // Counts the terminating zero: a serial of 5 characters needs 6 bytes, so a size of 5 gives
  // result 2 and sets *size to 6.
  const size_t needed = serial.size() + 1;
  if (!buf || *size < needed) {
    *size = needed;
    return 2;
  }
  std::memcpy(buf, serial.c_str(), needed);
  *size = needed;
  return 0;
}
STANDIN sdk::Result k4a_device_start_cameras(sdk::Handle h, const sdk::DeviceConfiguration* config) {
  // A null configuration fails here without reaching the device.
  return config && Dev(h).StartCameras(sdk::FromRecord(*config)) ? 0 : 1;
}
STANDIN void k4a_device_stop_cameras(sdk::Handle h) { Dev(h).StopCameras(); }
STANDIN sdk::Result k4a_device_start_imu(sdk::Handle h) { return Dev(h).StartImu() ? 0 : 1; }
STANDIN void k4a_device_stop_imu(sdk::Handle h) { Dev(h).StopImu(); }
STANDIN sdk::WaitResult k4a_device_get_capture(sdk::Handle h, sdk::Handle* out, int32_t timeoutMs) {
  std::shared_ptr<k4a::Capture> capture;
  const k4a::WaitResult r = Dev(h).GetCapture(capture, timeoutMs);
  // The handle is written on success alone; after a timeout or failure *out keeps its old value,
  // so the caller must look at the result first.
  if (r == k4a::WaitResult::Succeeded) *out = new CaptureBox{capture};
  return Wait(r);
}
STANDIN sdk::WaitResult k4a_device_get_imu_sample(sdk::Handle h, sdk::ImuSample* out, int32_t timeoutMs) {
  k4a::ImuSample sample;
  const k4a::WaitResult r = Dev(h).GetImuSample(sample, timeoutMs);
  if (r == k4a::WaitResult::Succeeded) *out = sdk::ToRecord(sample);
  return Wait(r);
}
STANDIN sdk::Result k4a_device_get_calibration(sdk::Handle h, int depthMode, int colorResolution,
                                               sdk::Calibration* out) {
  k4a::Calibration calib;
  if (!out || !Dev(h).GetCalibration(static_cast<k4a::DepthMode>(depthMode),
                                     static_cast<k4a::ColorResolution>(colorResolution), calib))
    return 1;
  *out = sdk::ToRecord(calib);
  // Puts the caller's own numbers into the record after the conversion, so both modes read back
  // exactly as they were requested.
  out->depthMode = depthMode;
  out->colorResolution = colorResolution;
  return 0;
}
STANDIN void k4a_capture_release(sdk::Handle h) { delete static_cast<CaptureBox*>(h); }
STANDIN sdk::Result k4a_capture_create(sdk::Handle* out) {
  if (!out) return 1;
  *out = new CaptureBox{k4a::Capture::Create()};
  return 0;
}
STANDIN void k4a_capture_set_color_image(sdk::Handle h, sdk::Handle image) {
  // Stores a share of the image, not the handle, so the caller still has to release its image
  // handle and may do so straight away. A null handle passes a null image.
  static_cast<CaptureBox*>(h)->capture->SetColorImage(image ? static_cast<ImageBox*>(image)->image : nullptr);
}
STANDIN void k4a_capture_set_depth_image(sdk::Handle h, sdk::Handle image) {
  static_cast<CaptureBox*>(h)->capture->SetDepthImage(image ? static_cast<ImageBox*>(image)->image : nullptr);
}
STANDIN void k4a_capture_set_ir_image(sdk::Handle h, sdk::Handle image) {
  static_cast<CaptureBox*>(h)->capture->SetIrImage(image ? static_cast<ImageBox*>(image)->image : nullptr);
}
STANDIN sdk::Result k4a_image_create_from_buffer(int format, int width, int height, int stride, uint8_t* buffer,
                                                 size_t size, sdk::MemoryDestroyCallback* release, void* context,
                                                 sdk::Handle* out) {
  if (!out) return 1;
  // The C callback takes a context and the C++ one does not, so the lambda carries both pointers
  // along. Copying the context pointer does not extend the life of what it points to.
  auto image = k4a::Image::CreateFromBuffer(static_cast<k4a::ImageFormat>(format), width, height, stride, buffer, size,
                                            [release, context](uint8_t* b) {
                                              // A null release is allowed and means that nobody is
                                              // told when the buffer is given up.
                                              if (release) release(b, context);
                                            });
  if (!image) return 1;
  *out = NewImage(std::move(image));
  return 0;
}
STANDIN void k4a_image_set_device_timestamp_usec(sdk::Handle h, uint64_t usec) {
  if (Img(h)) Img(h)->SetDeviceTimestampUsec(usec);
}
// Two calls on one capture give two different handles to the same image, and each needs its own
// k4a_image_release. A capture without a color image gives null.
STANDIN sdk::Handle k4a_capture_get_color_image(sdk::Handle h) {
  return NewImage(static_cast<CaptureBox*>(h)->capture->GetColorImage());
}
STANDIN sdk::Handle k4a_capture_get_depth_image(sdk::Handle h) {
  return NewImage(static_cast<CaptureBox*>(h)->capture->GetDepthImage());
}
STANDIN sdk::Handle k4a_capture_get_ir_image(sdk::Handle h) {
  return NewImage(static_cast<CaptureBox*>(h)->capture->GetIrImage());
}
STANDIN void k4a_image_release(sdk::Handle h) { delete static_cast<ImageBox*>(h); }
STANDIN uint8_t* k4a_image_get_buffer(sdk::Handle h) { return Img(h) ? Img(h)->GetBuffer() : nullptr; }
STANDIN size_t k4a_image_get_size(sdk::Handle h) { return Img(h) ? Img(h)->GetSize() : 0; }
STANDIN int k4a_image_get_format(sdk::Handle h) { return Img(h) ? static_cast<int>(Img(h)->GetFormat()) : 0; }
STANDIN int k4a_image_get_width_pixels(sdk::Handle h) { return Img(h) ? Img(h)->GetWidthPixels() : 0; }
STANDIN int k4a_image_get_height_pixels(sdk::Handle h) { return Img(h) ? Img(h)->GetHeightPixels() : 0; }
STANDIN int k4a_image_get_stride_bytes(sdk::Handle h) { return Img(h) ? Img(h)->GetStrideBytes() : 0; }
STANDIN uint64_t k4a_image_get_device_timestamp_usec(sdk::Handle h) {
  return Img(h) ? Img(h)->GetDeviceTimestampUsec() : 0;
}

STANDIN sdk::Result k4abt_tracker_create(const sdk::Calibration* calibration, sdk::TrackerConfiguration config,
                                         sdk::Handle* out) {
  // A configuration that names a model file is refused, as the simulated tracker is created
  // without one.
  if (!calibration || !out || config.modelPath != nullptr) return 1;
  std::string error;
  auto tracker = k4abt::SimulatedTrackerBackend(0.0f).CreateTracker(sdk::FromRecord(*calibration), {}, error);
  if (!tracker) return 1;
  *out = new TrackerBox{std::move(tracker)};
  return 0;
}
STANDIN void k4abt_tracker_destroy(sdk::Handle h) { delete static_cast<TrackerBox*>(h); }
// Stops the tracker but leaves its box alive; k4abt_tracker_destroy must still follow to free it.
STANDIN void k4abt_tracker_shutdown(sdk::Handle h) { static_cast<TrackerBox*>(h)->tracker->Shutdown(); }
STANDIN void k4abt_tracker_set_temporal_smoothing(sdk::Handle h, float factor) {
  static_cast<TrackerBox*>(h)->tracker->SetTemporalSmoothing(factor);
}
STANDIN sdk::WaitResult k4abt_tracker_enqueue_capture(sdk::Handle h, sdk::Handle capture, int32_t timeoutMs) {
  // Reports a failed wait for a null capture before the tracker is touched.
  if (!capture) return 1;
  return Wait(static_cast<TrackerBox*>(h)->tracker->EnqueueCapture(static_cast<CaptureBox*>(capture)->capture,
                                                                   timeoutMs));
}
STANDIN sdk::WaitResult k4abt_tracker_pop_result(sdk::Handle h, sdk::Handle* out, int32_t timeoutMs) {
  std::unique_ptr<k4abt::BodyFrame> frame;
  const k4a::WaitResult r = static_cast<TrackerBox*>(h)->tracker->PopResult(frame, timeoutMs);
  // Moves the frame into a new box that the caller must release; without success *out is left as
  // it was.
  if (r == k4a::WaitResult::Succeeded) *out = new FrameBox{std::move(frame)};
  return Wait(r);
}
STANDIN void k4abt_frame_release(sdk::Handle h) { delete static_cast<FrameBox*>(h); }
STANDIN uint32_t k4abt_frame_get_num_bodies(sdk::Handle h) { return static_cast<FrameBox*>(h)->frame->GetNumBodies(); }
STANDIN sdk::Result k4abt_frame_get_body_skeleton(sdk::Handle h, uint32_t index, sdk::Skeleton* out) {
  k4abt::Skeleton skeleton;
  if (!out || !static_cast<FrameBox*>(h)->frame->GetBodySkeleton(index, skeleton)) return 1;
  *out = sdk::ToRecord(skeleton);
  return 0;
}
STANDIN uint32_t k4abt_frame_get_body_id(sdk::Handle h, uint32_t index) {
  return static_cast<FrameBox*>(h)->frame->GetBodyId(index);
}
STANDIN uint64_t k4abt_frame_get_device_timestamp_usec(sdk::Handle h) {
  return static_cast<FrameBox*>(h)->frame->GetDeviceTimestampUsec();
}
STANDIN sdk::Handle k4abt_frame_get_body_index_map(sdk::Handle h) {
  // The map gets its own box, so it is released apart from the frame and stays usable after the
  // frame handle is gone.
  return NewImage(static_cast<FrameBox*>(h)->frame->GetBodyIndexMap());
}
STANDIN sdk::Handle k4abt_frame_get_capture(sdk::Handle h) {
  auto capture = static_cast<FrameBox*>(h)->frame->GetCapture();
  // Makes a new handle for the frame's capture, with a value unlike the one that was enqueued; it
  // needs its own k4a_capture_release.
  return capture ? new CaptureBox{capture} : nullptr;
}
