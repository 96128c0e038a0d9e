/*
 * Loads the sensor and body tracking libraries at run time and puts the engine's device and
 * tracker interfaces on top of them. MakeSdkBackends opens each library and fills a table of
 * function pointers from it, falling back to backends that offer nothing when a library is absent
 * or incomplete. Captures pass from the device wrapper to the tracker wrapper and come back inside
 * body frames, converted between library handles and engine objects on the way. Wrappers share
 * ownership of the tables, and each table holds its library, so the code stays mapped while a
 * wrapper still has a handle to release.
 */
#include "platform/k4abt/SdkBackend.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "engine/Log.h"
#include "platform/k4abt/SdkAbi.h"
#include "platform/k4abt/SdkRecords.h"

namespace orvane::k4abt {
namespace {

// Library names from the environment first, then the installed names.
std::vector<std::string> Names(const char* variable, std::vector<std::string> installed) {
  // A variable that is set but empty counts as unset. With the variable at /opt/a.so the sensor
  // list becomes /opt/a.so, libk4a.so.1.4, libk4a.so, so the override wins if it loads and the
  // installed names still serve if it does not.
  if (const char* env = std::getenv(variable); env && *env) installed.insert(installed.begin(), env);
  return installed;
}

// One loaded library; closed when the last user (device, tracker, image, capture) lets go.
class Library {
 public:
  // The first name that loads wins. Names are appended to tried without clearing it, so a caller
  // that reuses the string must empty it between libraries.
  static std::shared_ptr<Library> Open(const std::vector<std::string>& names, std::string& tried) {
    for (const std::string& name : names) {
      tried += (tried.empty() ? "" : ", ") + name;
      // RTLD_NOW resolves the library's own undefined functions here, so a broken dependency fails
      // the open instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries
      // loaded afterwards.
      if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return std::shared_ptr<Library>(new Library(handle));
    }
    return nullptr;
  }
  ~Library() { dlclose(handle_); }
  void* Symbol(const char* name) const { return dlsym(handle_, name); }

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

// Table of sensor functions, generated from the lists in SdkAbi.h: each entry becomes a member
// with the exact exported name, which Load then looks up. The pointers are valid only while
// library is held, so the two live in one object.
struct SensorApi {
#define ORVANE_DECLARE(name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
  ORVANE_K4A_FUNCTIONS(ORVANE_DECLARE)
  ORVANE_K4A_CAPTURE_FUNCTIONS(ORVANE_DECLARE)
#undef ORVANE_DECLARE
  std::shared_ptr<Library> library;
  std::string missingCaptureFunction;  // empty when captures can be built from our images

  // False with the first missing symbol.
  bool Load(std::shared_ptr<Library> lib, std::string& missing) {
    library = std::move(lib);
// The member name doubles as the symbol string through #name. The macro returns from the enclosing
// Load, and it stays defined after this struct because TrackerApi::Load expands it too.
#define ORVANE_LOAD(name, ret, ...)                                        \
  name = reinterpret_cast<ret (*)(__VA_ARGS__)>(library->Symbol(#name));   \
  if (!name) {                                                             \
    missing = #name;                                                       \
    return false;                                                          \
  }
    // These functions are required, so the first one absent ends the load. The capture-building
    // functions after them are optional: the first absent one is only remembered by name, and live
    // devices work without it.
    ORVANE_K4A_FUNCTIONS(ORVANE_LOAD)
#define ORVANE_LOAD_OPTIONAL(name, ret, ...)                                        \
  name = reinterpret_cast<ret (*)(__VA_ARGS__)>(library->Symbol(#name));            \
  if (!name && missingCaptureFunction.empty()) missingCaptureFunction = #name;
    ORVANE_K4A_CAPTURE_FUNCTIONS(ORVANE_LOAD_OPTIONAL)
#undef ORVANE_LOAD_OPTIONAL
    return true;
  }
};

// The same scheme for the tracking library, with no optional part: each listed function must be
// found or Load fails.
struct TrackerApi {
#define ORVANE_DECLARE(name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
  ORVANE_K4ABT_FUNCTIONS(ORVANE_DECLARE)
#undef ORVANE_DECLARE
  std::shared_ptr<Library> library;

  bool Load(std::shared_ptr<Library> lib, std::string& missing) {
    library = std::move(lib);
    ORVANE_K4ABT_FUNCTIONS(ORVANE_LOAD)
    return true;
  }
#undef ORVANE_LOAD
};

using Api = std::shared_ptr<const SensorApi>;

// The library's 0 is success and 2 is timeout; 1 and whatever else comes back count as failure.
k4a::WaitResult ToWait(sdk::WaitResult r) {
  return r == 0 ? k4a::WaitResult::Succeeded : r == 2 ? k4a::WaitResult::Timeout : k4a::WaitResult::Failed;
}

// An image of the library as ours: its buffer, released with the handle.
std::shared_ptr<k4a::Image> WrapImage(const Api& api, sdk::Handle image) {
  // Takes over the caller's reference to the handle. A null handle gives a null image, which lets
  // WrapCapture pass on a capture without colour, depth or infrared unchecked.
  if (!image) return nullptr;
  // The pixels are not copied: the wrapper points into the library's buffer. The release callback
  // holds api by value, so the library cannot be unloaded before the last image over its memory is
  // gone.
  auto wrapped = k4a::Image::CreateFromBuffer(
      static_cast<k4a::ImageFormat>(api->k4a_image_get_format(image)), api->k4a_image_get_width_pixels(image),
      api->k4a_image_get_height_pixels(image), api->k4a_image_get_stride_bytes(image),
      api->k4a_image_get_buffer(image), api->k4a_image_get_size(image),
      [api, image](uint8_t*) { api->k4a_image_release(image); });
  if (!wrapped) {
    api->k4a_image_release(image);
    return nullptr;
  }
  wrapped->SetDeviceTimestampUsec(api->k4a_image_get_device_timestamp_usec(image));
  return wrapped;
}

// A capture of the library as ours; the native handle stays with it (for the tracker).
std::shared_ptr<k4a::Capture> WrapCapture(const Api& api, sdk::Handle capture) {
  // Each getter hands over an image reference that WrapImage then owns, so the images and the
  // capture handle are released independently. The capture must not be null, as nothing here
  // checks it.
  auto out = k4a::Capture::Create();
  out->SetColorImage(WrapImage(api, api->k4a_capture_get_color_image(capture)));
  out->SetDepthImage(WrapImage(api, api->k4a_capture_get_depth_image(capture)));
  out->SetIrImage(WrapImage(api, api->k4a_capture_get_ir_image(capture)));
  out->SetNativeHandle(std::shared_ptr<void>(capture, [api](void* c) { api->k4a_capture_release(c); }));
  return out;
}

// A capture of the library over the images of one of ours (a recording's): the library's images
// borrow our buffers, each keeping its image alive until the library lets go of it. Null when the
// library cannot build captures.
sdk::Handle NativeCapture(const SensorApi& api, const k4a::Capture& capture) {
  // This test has to come first: when a name is recorded here, at least one of the pointers used
  // below is null.
  if (!api.missingCaptureFunction.empty()) return nullptr;
  sdk::Handle native = nullptr;
  if (api.k4a_capture_create(&native) != 0 || !native) return nullptr;
  // Adds one image to the native capture. An absent image counts as success, so a recording with
  // depth alone still becomes a capture; false means the library refused an image that exists.
  const auto put = [&](const std::shared_ptr<k4a::Image>& image, void (*set)(sdk::Handle, sdk::Handle)) {
    if (!image) return true;
    // The library can carry only a plain pointer as context, so a shared_ptr on the heap stands
    // for our share of the image. Deleting it in the release callback drops that share, which may
    // happen long after this function returns.
    auto* keep = new std::shared_ptr<k4a::Image>(image);
    sdk::Handle handle = nullptr;
    // It captures nothing, because only such a lambda converts to the C function pointer the
    // library takes.
    const auto release = [](void*, void* context) { delete static_cast<std::shared_ptr<k4a::Image>*>(context); };
    if (api.k4a_image_create_from_buffer(static_cast<int>(image->GetFormat()), image->GetWidthPixels(),
                                         image->GetHeightPixels(), image->GetStrideBytes(), image->GetBuffer(),
                                         image->GetSize(), release, keep, &handle) != 0 ||
        !handle) {
      delete keep;
      return false;
    }
    api.k4a_image_set_device_timestamp_usec(handle, image->GetDeviceTimestampUsec());
    set(native, handle);
    api.k4a_image_release(handle);  // the capture holds its own reference
    return true;
  };
  // Stops at the first refusal. Releasing the capture then also drops the references it took to
  // images already set.
  if (!put(capture.GetColorImage(), api.k4a_capture_set_color_image) ||
      !put(capture.GetDepthImage(), api.k4a_capture_set_depth_image) ||
      !put(capture.GetIrImage(), api.k4a_capture_set_ir_image)) {
    api.k4a_capture_release(native);
    return nullptr;
  }
  return native;
}

// Owns one open device handle. Captures it returns hold the function table themselves, so they may
// outlive the device object.
class SdkDevice final : public k4a::K4ADevice {
 public:
  SdkDevice(Api api, sdk::Handle device) : api_(std::move(api)), device_(device) {}
  ~SdkDevice() override {
    // Both streams stop before the close, since the handle is no use after it. api_ is a member
    // and is destroyed after this body, so the library is still loaded for these calls.
    api_->k4a_device_stop_imu(device_);
    api_->k4a_device_stop_cameras(device_);
    api_->k4a_device_close(device_);
  }
  std::string GetSerialNumber() const override {
    size_t size = 0;
    // The first call passes no buffer and only asks for the size, so the expected answer is 2,
    // buffer too small, and not 0. Zero or more than 256 bytes is taken as no serial number.
    if (api_->k4a_device_get_serialnum(device_, nullptr, &size) != 2 || size == 0 || size > 256) return {};
    std::string serial(size, '\0');
    if (api_->k4a_device_get_serialnum(device_, serial.data(), &size) != 0) return {};
    // The reported size counts the terminator, so the string is cut at its first NUL: 13 bytes
    // holding 12 characters and a NUL give a length of 12.
    serial.resize(serial.find('\0') == std::string::npos ? serial.size() : serial.find('\0'));
    return serial;
  }
  bool StartCameras(const k4a::DeviceConfiguration& config) override {
    const sdk::DeviceConfiguration record = sdk::ToRecord(config);
    return api_->k4a_device_start_cameras(device_, &record) == 0;
  }
  void StopCameras() override { api_->k4a_device_stop_cameras(device_); }
  bool StartImu() override { return api_->k4a_device_start_imu(device_) == 0; }
  void StopImu() override { api_->k4a_device_stop_imu(device_); }
  bool GetCalibration(k4a::DepthMode depthMode, k4a::ColorResolution colorResolution,
                      k4a::Calibration& out) const override {
    sdk::Calibration record{};
    if (api_->k4a_device_get_calibration(device_, static_cast<int>(depthMode), static_cast<int>(colorResolution),
                                         &record) != 0)
      return false;
    out = sdk::FromRecord(record);
    return true;
  }
  k4a::WaitResult GetCapture(std::shared_ptr<k4a::Capture>& out, int32_t timeoutMs) override {
    sdk::Handle capture = nullptr;
    const k4a::WaitResult result = ToWait(api_->k4a_device_get_capture(device_, &capture, timeoutMs));
    if (result == k4a::WaitResult::Succeeded) {
      // Success without a handle is turned into a failure, so a caller that sees Succeeded has a
      // new capture in out. In other cases out keeps its old value.
      if (!capture) return k4a::WaitResult::Failed;
      out = WrapCapture(api_, capture);
    }
    return result;
  }
  k4a::WaitResult GetImuSample(k4a::ImuSample& out, int32_t timeoutMs) override {
    sdk::ImuSample sample{};
    const k4a::WaitResult result = ToWait(api_->k4a_device_get_imu_sample(device_, &sample, timeoutMs));
    if (result == k4a::WaitResult::Succeeded) out = sdk::FromRecord(sample);
    return result;
  }

 private:
  Api api_;
  sdk::Handle device_;
};

// Opened devices get their own share of the table, so they keep working after this backend is
// destroyed.
class SdkDeviceBackend final : public k4a::K4ADeviceBackend {
 public:
  explicit SdkDeviceBackend(Api api) : api_(std::move(api)) {}
  std::string Name() const override { return "sdk"; }
  uint32_t GetInstalledCount() override { return api_->k4a_device_get_installed_count(); }
  std::unique_ptr<k4a::K4ADevice> Open(uint32_t index) override {
    sdk::Handle device = nullptr;
    if (api_->k4a_device_open(index, &device) != 0 || !device) return nullptr;
    return std::make_unique<SdkDevice>(api_, device);
  }

 private:
  Api api_;
};

// Tracker objects need both tables: body frames hand out images and captures that are read and
// released through sensor functions.
struct BothApis {
  Api sensor;
  std::shared_ptr<const TrackerApi> tracker;
};

// Owns one frame handle and asks the library anew at each call. The map and capture getters build
// a fresh wrapper each time, with its own reference, so the results can outlive the frame.
class SdkBodyFrame final : public BodyFrame {
 public:
  SdkBodyFrame(BothApis api, sdk::Handle frame) : api_(std::move(api)), frame_(frame) {}
  ~SdkBodyFrame() override { api_.tracker->k4abt_frame_release(frame_); }
  uint32_t GetNumBodies() const override { return api_.tracker->k4abt_frame_get_num_bodies(frame_); }
  uint32_t GetBodyId(uint32_t index) const override { return api_.tracker->k4abt_frame_get_body_id(frame_, index); }
  bool GetBodySkeleton(uint32_t index, Skeleton& out) const override {
    sdk::Skeleton record{};
    if (api_.tracker->k4abt_frame_get_body_skeleton(frame_, index, &record) != 0) return false;
    out = sdk::FromRecord(record);
    return true;
  }
  uint64_t GetDeviceTimestampUsec() const override {
    return api_.tracker->k4abt_frame_get_device_timestamp_usec(frame_);
  }
  std::shared_ptr<k4a::Image> GetBodyIndexMap() const override {
    return WrapImage(api_.sensor, api_.tracker->k4abt_frame_get_body_index_map(frame_));
  }
  std::shared_ptr<k4a::Capture> GetCapture() const override {
    sdk::Handle capture = api_.tracker->k4abt_frame_get_capture(frame_);
    // WrapImage accepts null but WrapCapture does not, hence the check here.
    return capture ? WrapCapture(api_.sensor, capture) : nullptr;
  }

 private:
  BothApis api_;
  sdk::Handle frame_;
};

// Owns one tracker handle. Frames popped from it carry their own share of both tables.
class SdkTracker final : public Tracker {
 public:
  SdkTracker(BothApis api, sdk::Handle tracker) : api_(std::move(api)), tracker_(tracker) {}
  ~SdkTracker() override {
    // Shutdown goes before destroy, so the tracker has stopped taking and giving work when its
    // handle is freed.
    api_.tracker->k4abt_tracker_shutdown(tracker_);
    api_.tracker->k4abt_tracker_destroy(tracker_);
  }
  void SetTemporalSmoothing(float factor) override {
    api_.tracker->k4abt_tracker_set_temporal_smoothing(tracker_, factor);
  }
  k4a::WaitResult EnqueueCapture(const std::shared_ptr<k4a::Capture>& capture, int32_t timeoutMs) override {
    if (!capture) return k4a::WaitResult::Failed;
    // A capture that came from the device still has its library handle, which goes straight in
    // without rebuilding images.
    if (capture->GetNativeHandle())
      return ToWait(api_.tracker->k4abt_tracker_enqueue_capture(tracker_, capture->GetNativeHandle().get(), timeoutMs));
    // One of ours (a recording's): handed over as a capture of the library.
    sdk::Handle native = NativeCapture(*api_.sensor, *capture);
    if (!native) {
      // exchange returns the previous value, so only the first refusal logs, even with several
      // threads enqueuing. Otherwise a recording would log once per capture.
      if (!refusalLogged_.exchange(true))
        Log::Warning(api_.sensor->missingCaptureFunction.empty()
                         ? "Body tracking: a capture could not be handed to the library"
                         : "Body tracking: the sensor library lacks " + api_.sensor->missingCaptureFunction +
                               ", so recorded captures are not tracked");
      return k4a::WaitResult::Failed;
    }
    // The result is kept until our reference has been released, which happens on success, timeout
    // and failure alike. A retry after a timeout builds a new native capture.
    const sdk::WaitResult result = api_.tracker->k4abt_tracker_enqueue_capture(tracker_, native, timeoutMs);
    api_.sensor->k4a_capture_release(native);  // the tracker holds its own reference
    return ToWait(result);
  }
  k4a::WaitResult PopResult(std::unique_ptr<BodyFrame>& out, int32_t timeoutMs) override {
    sdk::Handle frame = nullptr;
    const k4a::WaitResult result = ToWait(api_.tracker->k4abt_tracker_pop_result(tracker_, &frame, timeoutMs));
    if (result == k4a::WaitResult::Succeeded) {
      if (!frame) return k4a::WaitResult::Failed;
      out = std::make_unique<SdkBodyFrame>(api_, frame);
    }
    return result;
  }
  void Shutdown() override { api_.tracker->k4abt_tracker_shutdown(tracker_); }

 private:
  BothApis api_;
  sdk::Handle tracker_;
  std::atomic<bool> refusalLogged_{false};
};

// Creates trackers that share its two tables and so do not depend on its lifetime.
class SdkTrackerBackend final : public TrackerBackend {
 public:
  explicit SdkTrackerBackend(BothApis api) : api_(std::move(api)) {}
  std::string Name() const override { return "sdk"; }
  std::unique_ptr<Tracker> CreateTracker(const k4a::Calibration& calibration, const TrackerConfiguration& config,
                                         std::string& error) override {
    const sdk::Calibration record = sdk::ToRecord(calibration);
    // Filled by position, so the order must match the fields of the record in SdkAbi.h.
    const sdk::TrackerConfiguration cfg{static_cast<int>(config.sensorOrientation),
                                        static_cast<int>(config.processingMode), config.gpuDeviceId, nullptr};
    sdk::Handle tracker = nullptr;
    if (api_.tracker->k4abt_tracker_create(&record, cfg, &tracker) != 0 || !tracker) {
      error = "the body tracking library could not create a tracker";
      return nullptr;
    }
    return std::make_unique<SdkTracker>(api_, tracker);
  }

 private:
  BothApis api_;
};

}  // namespace

// The versioned name comes before the plain one, so the interface version these declarations
// expect is preferred when both are installed.
std::vector<std::string> SensorLibraryNames() { return Names("ORVANE_K4A_LIB", {"libk4a.so.1.4", "libk4a.so"}); }
std::vector<std::string> TrackerLibraryNames() {
  return Names("ORVANE_K4ABT_LIB", {"libk4abt.so.1.1", "libk4abt.so"});
}

bool MakeSdkBackends(const std::string& argument, SensorBackends& out, std::string& error) {
  if (!argument.empty()) {
    error = "the device \"sdk\" takes no argument";
    return false;
  }
  std::string tried, missing;
  auto sensorLib = Library::Open(SensorLibraryNames(), tried);
  auto sensor = std::make_shared<SensorApi>();
  // The order matters, as Load dereferences the library it is given. Below, a null sensorLib tells
  // not found from incomplete. Tracking is not attempted without the sensor table, because its
  // wrappers call into it.
  if (!sensorLib || !sensor->Load(sensorLib, missing)) {
    Log::Warning(sensorLib ? "Sensor library lacks " + missing + ": no device and no body tracking."
                           : "Sensor library not found (tried " + tried + "): no device and no body tracking.");
    out.devices = std::make_unique<k4a::NoDeviceBackend>();
    out.trackers = std::make_unique<NoTrackerBackend>();
    return true;
  }
  // Set before tracking is tried, so devices work even if the second library fails to load.
  out.devices = std::make_unique<SdkDeviceBackend>(sensor);
  // Open appends, so without this the tracking warning would list the sensor names as well.
  tried.clear();
  auto trackerLib = Library::Open(TrackerLibraryNames(), tried);
  auto tracker = std::make_shared<TrackerApi>();
  if (!trackerLib || !tracker->Load(trackerLib, missing)) {
    Log::Warning(trackerLib ? "Body tracking library lacks " + missing + ": no body tracking."
                            : "Body tracking library not found (tried " + tried + "): no body tracking.");
    out.trackers = std::make_unique<NoTrackerBackend>();
    return true;
  }
  out.trackers = std::make_unique<SdkTrackerBackend>(BothApis{sensor, tracker});
  return true;
}

}  // namespace orvane::k4abt
