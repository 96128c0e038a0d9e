// The second depth-camera family: its component on the backends of platform/realsense, as
// "realsense:BACKEND[:ARGUMENT]". It tracks no bodies.
#include <string>

#include "engine/SceneObject.h"
#include "kinect/sensors/SensorFamilies.h"
#include "kinect/sensors/realsense/RealSenseInterface.h"
#include "platform/realsense/RsBackends.h"

namespace orvane {
namespace {

std::unique_ptr<DepthSensorBase> Make() { return std::make_unique<RealSenseInterface>(); }

DepthSensorBase* Add(SceneObject& controller, const std::string& argument, SensorDeviceError& error) {
  std::shared_ptr<rs::ContextBackend> context;
  bool unknown = false;
  if (!rs::MakeContextBackend(argument, context, error.message, unknown)) {
    error.badString = unknown;
    return nullptr;
  }
  rs::SetContextBackend(std::move(context));
  return controller.AddComponent<RealSenseInterface>();
}

// The devices of the first backend that sees any (the simulated one always does).
bool List(std::vector<std::string>& devices, std::string& error) {
  for (const rs::BackendKind& backend : rs::BackendKinds()) {
    std::shared_ptr<rs::ContextBackend> context;
    if (!backend.make("", context, error)) continue;
    for (const rs::DeviceInfo& d : context->QueryDevices()) devices.push_back(d.name + ", id: " + d.serial);
    if (!devices.empty()) return true;
  }
  return error.empty();
}

}  // namespace

SensorFamily RealSenseSensorFamily() {
  SensorFamily family;
  family.kinds = {{KinectInterop::DepthSensorPlatform::RealSense, &Make, &RealSenseInterface::DecodeSettings}};
  // One device name for the family: its argument names the backend.
  std::string usage;
  for (const rs::BackendKind& backend : rs::BackendKinds()) usage += (usage.empty() ? "realsense:" : "|") + backend.usage;
  family.devices.push_back({"realsense", usage,
                            "colour, depth and infrared (D-series) or pose (T-series); no body tracking", &Add, true,
                            &List, true});
  family.release = [] { rs::SetContextBackend(nullptr); };
  return family;
}

}  // namespace orvane
