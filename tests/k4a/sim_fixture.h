/*
 * Builds a scene with a stepped clock and no tracker latency, places visitors in it, and opens a
 * simulated device on it with the cameras running. A test hands the scene to StartedDevice, which
 * gives null if the scene does not build, the device does not open or the cameras do not start.
 */
#pragma once
// Helpers of the device tests: a stepped simulated device opened on a scene.
#include <memory>
#include <string>

#include "platform/k4a/K4ADevice.h"
#include "platform/k4a/sim/SimDevice.h"
#include "platform/sim/SimScene.h"

namespace orvane::k4a::testing {

inline orvane::sim::Scene SteppedScene(float height, float tilt, std::vector<orvane::sim::VisitorSetup> visitors = {}) {
  orvane::sim::Scene scene;
  scene.sensor.height = height;
  scene.sensor.tiltDeg = tilt;
  scene.visitors = std::move(visitors);
  scene.stepClock = true;
  scene.trackerLatencyMs = 0.0f;
  return scene;
}

inline orvane::sim::VisitorSetup Visitor(const std::string& motion, float x, float z, float yaw = 0.0f) {
  orvane::sim::VisitorSetup v;
  v.motion = motion;
  v.x = x;
  v.z = z;
  v.yawDeg = yaw;
  // The id is fixed at 1, so a test that wants two persons must change one of them.
  v.id = 1;
  return v;
}

inline DeviceConfiguration NfovWith720p() {
  DeviceConfiguration config;
  config.colorFormat = ImageFormat::ColorBgra32;
  config.colorResolution = ColorResolution::R720p;
  config.depthMode = DepthMode::NfovUnbinned;
  config.cameraFps = Fps::Fps30;
  return config;
}

// A started device on `scene` (null on failure).
inline std::unique_ptr<K4ADevice> StartedDevice(const orvane::sim::Scene& scene,
                                                const DeviceConfiguration& config = NfovWith720p()) {
  auto model = std::make_shared<orvane::sim::SceneModel>();
  std::string error;
  if (!model->Build(scene, error)) return nullptr;
  // The backend ends with this call while the device lives on.
  sim::SimulatedDeviceBackend backend(model);
  auto device = backend.Open(0);
  if (!device || !device->StartCameras(config)) return nullptr;
  return device;
}

}  // namespace orvane::k4a::testing
