/*
 * Opens a sensor from constants: image sizes, scales and calibration are written into a new
 * SensorData, with the camera records parsed from the JSON texts below. The base class's
 * OpenSensor runs first and its CloseSensor does the freeing. The caller owns the returned record,
 * and a null one means the device index was out of range.
 */
#include "kinect/sensors/k4a/DummyK4AInterface.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "kinect/sensors/CameraJson.h"

namespace orvane {

using namespace KinectInterop;

namespace {

// Factory-style calibration of a camera in its default modes (depth 640 x 576, color 1920 x 1080).
constexpr const char* kDepthCamIntr = R"({"cameraType":0,"width":640,"height":576,
  "ppx":319.3891296386719,"ppy":339.0096435546875,"fx":505.0830078125,"fy":505.2060546875,"distType":4,
  "distCoeffs":[0.45811858773231509,-0.09587264806032181,-0.008291528560221196,0.7999407649040222,
                -0.01724848523736,-0.03864333778619766],
  "codx":0.0,"cody":0.0,"p2":-0.00007324512989725918,"p1":-0.00015797713422216475,"maxRadius":0.0,
  "hFOV":64.7133560180664,"vFOV":59.371849060058597})";

// The stored field of view agrees with the size and focal length: hFOV is 2 * atan(960 / 903.18),
// about 93.49 degrees. Change width or fx and it must be worked out again. All six distCoeffs are
// needed, since ToK4AIntrinsics reports no parameters for a shorter list.
constexpr const char* kColorCamIntr = R"({"cameraType":1,"width":1920,"height":1080,
  "ppx":953.6868286132813,"ppy":553.8844604492188,"fx":903.1810913085938,"fy":903.4053955078125,"distType":4,
  "distCoeffs":[0.8302328586578369,-2.98026442527771,1.6583690643310547,0.7071738839149475,
                -2.815004825592041,1.5919547080993653],
  "codx":0.0,"cody":0.0,"p2":-0.0001697207917459309,"p1":0.0007688929326832295,"maxRadius":0.0,
  "hFOV":93.49346160888672,"vFOV":61.73675537109375})";

constexpr const char* kDepth2ColorExtr = R"({"rotation":[0.9999944567680359,0.003319731680676341,
  -0.00013891232083551586,-0.0032980330288410188,0.9968001842498779,0.07986554503440857,
  0.00040359998820349574,-0.07986464351415634,0.9968056082725525],
  "translation":[-31.988178253173829,-2.296376943588257,4.040627956390381]})";

// Identity, not the inverse of kDepth2ColorExtr. ColorToDepthSpace inverts the depth-to-color
// record and turns to this one only when that record is absent or too short.
constexpr const char* kColor2DepthExtr =
    R"({"rotation":[1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0],"translation":[0.0,0.0,0.0]})";

// Parses anew on each call, so every opened sensor gets records of its own. Malformed text throws
// nlohmann::json::exception through OpenSensor.
template <typename T>
std::shared_ptr<T> Decode(const char* text) {
  return std::make_shared<T>(nlohmann::json::parse(text).get<T>());
}

}  // namespace

std::vector<SensorDeviceInfo> DummyK4AInterface::GetAvailableSensors() {
  return {SensorDeviceInfo{"DummyK4A", "Dummy Kinect-for-Azure", FrameSource::TypeAll}};
}

std::unique_ptr<SensorData> DummyK4AInterface::OpenSensor(SensorHost* host, FrameSource dwFlags,
                                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(host, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
  // One device is listed, so only index 0 passes; index 1 fails on 1 >= 1. The base OpenSensor has
  // already run when this returns null.
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(GetAvailableSensors().size())) return nullptr;

  sensorPlatform = DepthSensorPlatform::DummyK4A;
  sensorDeviceId = "DummyK4A";

  auto sensorData = std::make_unique<SensorData>();
  sensorData->colorImageWidth = 1920;
  sensorData->colorImageHeight = 1080;
  sensorData->colorImageFormat = ColorImageFormat::BGRA32;
  // Bytes per BGRA32 pixel, not per row; a row of 1920 pixels takes 7680 bytes.
  sensorData->colorImageStride = 4;
  sensorData->depthImageWidth = 640;
  sensorData->depthImageHeight = 576;
  // Flips x and y and keeps z. The images and the sensor space share the one scale, so that they
  // stay aligned with each other.
  const Vector3 scale(-1.0f, -1.0f, 1.0f);
  sensorData->colorImageScale = scale;
  sensorData->depthImageScale = scale;
  sensorData->infraredImageScale = scale;
  sensorData->sensorSpaceScale = scale;
  sensorData->depthCamIntr = Decode<CameraIntrinsics>(kDepthCamIntr);
  sensorData->colorCamIntr = Decode<CameraIntrinsics>(kColorCamIntr);
  sensorData->depth2ColorExtr = Decode<CameraExtrinsics>(kDepth2ColorExtr);
  sensorData->color2DepthExtr = Decode<CameraExtrinsics>(kColor2DepthExtr);

  sensorRotOffset = Vector3(6.0f, 0.0f, 0.0f);
  sensorRotFlipZ = true;
  sensorRotIgnoreY = true;

  if (consoleLogMessages) Log::Info("DummyK4A-sensor opened");
  return sensorData;
}

std::unique_ptr<Component> DummyK4AInterface::Clone() const {
  auto copy = std::make_unique<DummyK4AInterface>();
  // Only what CopySettingsTo carries over reaches the clone; the SensorData of an open sensor
  // stays with its owner.
  CopySettingsTo(*copy);
  return copy;
}

void DummyK4AInterface::CloseSensor(SensorData* sensorData) {
  // No device to close, but passes made on request (point cloud, transformed frames) are freed.
  DepthSensorBase::CloseSensor(sensorData);
  if (consoleLogMessages) Log::Info("DummyK4A-sensor closed");
}

}  // namespace orvane
