/*
 * Pins down the binary interface in two halves: plain records whose layout is largely checked at
 * compile time, and function tables that let code be generated from one list. Code using a table
 * passes in a macro X, which receives a symbol with its return and parameter types. The records
 * cross the library boundary as raw memory, by pointer or by value, so members must not be
 * reordered, resized or inserted on one side alone. The tables separate camera, capture-building
 * and body tracking functions.
 */
#pragma once
// Our declarations of the device and body tracking libraries' C interface, written from their
// documented signatures and record layouts (x86-64): handles are opaque pointers, enumerations
// 4-byte ints, bools 1 byte. Used by the run-time loader and by the stand-in library of the
// tests, which exports the same functions.
#include <cstddef>
#include <cstdint>

namespace orvane::k4abt::sdk {

using Handle = void*;  // device, capture, image, tracker and frame handles; null = invalid
using Result = int;    // 0 succeeded, 1 failed
using WaitResult = int;  // 0 succeeded, 1 failed, 2 timeout
using BufferResult = int;  // 0 succeeded, 1 failed, 2 too small

struct Float2 {
  float x, y;
};
// Twelve bytes with 4-byte alignment and no padding; the IMU and joint offsets below build on
// that.
struct Float3 {
  float x, y, z;
};

// The bools leave gaps that the compiler pads: four ints fill bytes 0 to 15,
// synchronizedImagesOnly takes byte 16, and the next 4-byte member starts at 20. The closing bool
// at 32 is padded up to a size of 36, the next multiple of 4.
struct DeviceConfiguration {
  int colorFormat;
  int colorResolution;
  int depthMode;
  int cameraFps;
  bool synchronizedImagesOnly;
  int32_t depthDelayOffColorUsec;
  int wiredSyncMode;
  uint32_t subordinateDelayOffMasterUsec;
  bool disableStreamingIndicator;
};
// Offsets are checked besides the size, because a member that moves into padding can leave the
// total unchanged.
static_assert(sizeof(DeviceConfiguration) == 36 && offsetof(DeviceConfiguration, depthDelayOffColorUsec) == 20 &&
              offsetof(DeviceConfiguration, disableStreamingIndicator) == 32);

struct CalibrationExtrinsics {
  float rotation[9];  // row-major
  float translation[3];  // mm
};
// The parameters are read by position, and p2 is stored before p1. Fifteen floats after two 4-byte
// members make 68 bytes.
struct CalibrationIntrinsics {
  int type;  // lens model
  unsigned int parameterCount;
  float parameters[15];  // cx cy fx fy k1..k6 codx cody p2 p1 metric_radius
};
// The 48 bytes of extrinsics and 68 of intrinsics put resolutionWidth at 116; the height and
// metricRadius after it end the record at 128.
struct CalibrationCamera {
  CalibrationExtrinsics extrinsics;
  CalibrationIntrinsics intrinsics;
  int resolutionWidth;
  int resolutionHeight;
  float metricRadius;
};
// The extrinsics table is indexed by source first, so swapping the indices yields the opposite
// transform rather than an error. With 48 bytes per entry, depth to colour [0][1] lies at 256 + 48
// = 304 and colour to depth [1][0] at 256 + 4 * 48 = 448.
struct Calibration {
  CalibrationCamera depthCameraCalibration;
  CalibrationCamera colorCameraCalibration;
  CalibrationExtrinsics extrinsics[4][4];  // [source][target]: depth, colour, gyro, accel
  int depthMode;
  int colorResolution;
};
static_assert(sizeof(CalibrationCamera) == 128 && offsetof(CalibrationCamera, resolutionWidth) == 116);
// Two cameras of 128 bytes end at 256, sixteen extrinsics add 768, which puts depthMode at 1024,
// and the two closing ints bring the record to 1032.
static_assert(sizeof(Calibration) == 1032 && offsetof(Calibration, extrinsics) == 256 &&
              offsetof(Calibration, depthMode) == 1024);

// The accelerometer and gyroscope readings carry separate timestamps, so one sample can hold two
// different instants.
struct ImuSample {
  float temperature;
  Float3 accSample;
  uint64_t accTimestampUsec;
  Float3 gyroSample;
  uint64_t gyroTimestampUsec;
};
// The first timestamp falls on 16 without a gap (4 + 12), but gyroSample ends at 36, and four
// bytes of padding bring the second to 40 because a uint64_t needs 8-byte alignment here.
static_assert(sizeof(ImuSample) == 48 && offsetof(ImuSample, accTimestampUsec) == 16 &&
              offsetof(ImuSample, gyroSample) == 24 && offsetof(ImuSample, gyroTimestampUsec) == 40);

// Passed by value to k4abt_tracker_create, so its size and layout are part of the call itself. The
// three ints end at 12 and the 8-byte pointer moves up to 16, which makes 24 bytes.
struct TrackerConfiguration {
  int sensorOrientation;
  int processingMode;
  int32_t gpuDeviceId;
  const char* modelPath;  // null = the library's default
};
static_assert(sizeof(TrackerConfiguration) == 24 && offsetof(TrackerConfiguration, modelPath) == 16);

// w comes first, while ToQuaternion in JointConvention.h builds the math Quaternion as x, y, z, w.
// Convert by member name, since a raw copy would shift the components.
struct Quaternion {
  float w, x, y, z;
};
struct Joint {
  Float3 position;  // mm
  Quaternion orientation;
  int confidenceLevel;
};
// The length equals kJointCount in K4ABTTypes.h. A joint is 12 + 16 + 4 = 32 bytes, so 32 of them
// make 1024.
struct Skeleton {
  Joint joints[32];
};
static_assert(sizeof(Joint) == 32 && sizeof(Skeleton) == 1024);

using MemoryDestroyCallback = void(void* buffer, void* context);

// The functions: X(symbol, return type, parameter types...). Types are fully qualified so that
// the table expands anywhere.
#define ORVANE_SDK ::orvane::k4abt::sdk
// X must be variadic: parameter counts run from none (k4a_device_get_installed_count) to four
// (k4a_device_get_calibration), and the empty case has to expand validly too. The symbol is passed
// bare, so X can both turn it into a string for a lookup and use it as an identifier.
#define ORVANE_K4A_FUNCTIONS(X)                                                                        \
  X(k4a_device_get_installed_count, uint32_t)                                                          \
  X(k4a_device_open, ORVANE_SDK::Result, uint32_t, ORVANE_SDK::Handle*)                                \
  X(k4a_device_close, void, ORVANE_SDK::Handle)                                                        \
  X(k4a_device_get_serialnum, ORVANE_SDK::BufferResult, ORVANE_SDK::Handle, char*, size_t*)            \
  X(k4a_device_start_cameras, ORVANE_SDK::Result, ORVANE_SDK::Handle, const ORVANE_SDK::DeviceConfiguration*) \
  X(k4a_device_stop_cameras, void, ORVANE_SDK::Handle)                                                 \
  X(k4a_device_start_imu, ORVANE_SDK::Result, ORVANE_SDK::Handle)                                      \
  X(k4a_device_stop_imu, void, ORVANE_SDK::Handle)                                                     \
  X(k4a_device_get_capture, ORVANE_SDK::WaitResult, ORVANE_SDK::Handle, ORVANE_SDK::Handle*, int32_t)  \
  X(k4a_device_get_imu_sample, ORVANE_SDK::WaitResult, ORVANE_SDK::Handle, ORVANE_SDK::ImuSample*, int32_t) \
  X(k4a_device_get_calibration, ORVANE_SDK::Result, ORVANE_SDK::Handle, int, int, ORVANE_SDK::Calibration*) \
  X(k4a_capture_release, void, ORVANE_SDK::Handle)                                                     \
  X(k4a_capture_get_color_image, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                               \
  X(k4a_capture_get_depth_image, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                               \
  X(k4a_capture_get_ir_image, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                                  \
  X(k4a_image_release, void, ORVANE_SDK::Handle)                                                       \
  X(k4a_image_get_buffer, uint8_t*, ORVANE_SDK::Handle)                                                \
  X(k4a_image_get_size, size_t, ORVANE_SDK::Handle)                                                    \
  X(k4a_image_get_format, int, ORVANE_SDK::Handle)                                                     \
  X(k4a_image_get_width_pixels, int, ORVANE_SDK::Handle)                                               \
  X(k4a_image_get_height_pixels, int, ORVANE_SDK::Handle)                                              \
  X(k4a_image_get_stride_bytes, int, ORVANE_SDK::Handle)                                               \
  X(k4a_image_get_device_timestamp_usec, uint64_t, ORVANE_SDK::Handle)

// Building a capture of the library from images of ours (a recording's, to hand to the tracker).
// Loaded when present: without them only the library's own captures can be tracked.
#define ORVANE_K4A_CAPTURE_FUNCTIONS(X)                                                                \
  X(k4a_capture_create, ORVANE_SDK::Result, ORVANE_SDK::Handle*)                                       \
  X(k4a_capture_set_color_image, void, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                         \
  X(k4a_capture_set_depth_image, void, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                         \
  X(k4a_capture_set_ir_image, void, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                            \
  X(k4a_image_create_from_buffer, ORVANE_SDK::Result, int, int, int, int, uint8_t*, size_t,            \
    ORVANE_SDK::MemoryDestroyCallback*, void*, ORVANE_SDK::Handle*)                                    \
  X(k4a_image_set_device_timestamp_usec, void, ORVANE_SDK::Handle, uint64_t)

// A table of its own, so it can be expanded separately from the camera functions. It still depends
// on them: the body index map and the capture of a frame come back as image and capture handles,
// which are read and released through the camera table.
#define ORVANE_K4ABT_FUNCTIONS(X)                                                                      \
  X(k4abt_tracker_create, ORVANE_SDK::Result, const ORVANE_SDK::Calibration*, ORVANE_SDK::TrackerConfiguration, \
    ORVANE_SDK::Handle*)                                                                               \
  X(k4abt_tracker_destroy, void, ORVANE_SDK::Handle)                                                   \
  X(k4abt_tracker_shutdown, void, ORVANE_SDK::Handle)                                                  \
  X(k4abt_tracker_set_temporal_smoothing, void, ORVANE_SDK::Handle, float)                             \
  X(k4abt_tracker_enqueue_capture, ORVANE_SDK::WaitResult, ORVANE_SDK::Handle, ORVANE_SDK::Handle, int32_t) \
  X(k4abt_tracker_pop_result, ORVANE_SDK::WaitResult, ORVANE_SDK::Handle, ORVANE_SDK::Handle*, int32_t) \
  X(k4abt_frame_release, void, ORVANE_SDK::Handle)                                                     \
  X(k4abt_frame_get_num_bodies, uint32_t, ORVANE_SDK::Handle)                                          \
  X(k4abt_frame_get_body_skeleton, ORVANE_SDK::Result, ORVANE_SDK::Handle, uint32_t, ORVANE_SDK::Skeleton*) \
  X(k4abt_frame_get_body_id, uint32_t, ORVANE_SDK::Handle, uint32_t)                                   \
  X(k4abt_frame_get_device_timestamp_usec, uint64_t, ORVANE_SDK::Handle)                               \
  X(k4abt_frame_get_body_index_map, ORVANE_SDK::Handle, ORVANE_SDK::Handle)                            \
  X(k4abt_frame_get_capture, ORVANE_SDK::Handle, ORVANE_SDK::Handle)

}  // namespace orvane::k4abt::sdk
