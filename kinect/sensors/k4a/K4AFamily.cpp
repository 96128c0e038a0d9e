// The depth camera family: the camera component on every backend of platform/k4abt (each
// backend's device string is the camera's) and the dummy stand-in.
#include <string>

#include "engine/SceneObject.h"
#include "kinect/sensors/SensorFamilies.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "platform/k4abt/K4ABackends.h"

namespace orvane {
namespace {

// Each instantiation is a plain function of the same signature, so its address can stand in the
// kinds table below.
template <class Sensor>
std::unique_ptr<DepthSensorBase> Make() {
  return std::make_unique<Sensor>();
}

SensorDeviceKind CameraOn(const k4abt::BackendKind& backend) {
  SensorDeviceKind kind;
  kind.name = backend.name;
  kind.usage = backend.usage;
  kind.description = backend.description;
  kind.pollInThread = true;
  kind.colorByDefault = backend.name == "simulated";
  // Copied out so that the two callbacks own the function and do not refer to `backend` after this
  // call.
  const auto make = backend.make;
  kind.add = [make](SceneObject& controller, const std::string& argument, SensorDeviceError& error) -> DepthSensorBase* {
    k4abt::SensorBackends made;
    // Built before anything is installed: on failure the current backends stay in place and no
    // component is added.
    if (!make(argument, made, error.message)) return nullptr;
    // Both are installed before the component is added, because it finds its device through the
    // global device backend when it opens.
    k4a::SetDeviceBackend(std::move(made.devices));
    k4abt::SetTrackerBackend(std::move(made.trackers));
    return controller.AddComponent<Kinect4AzureInterface>();
  };
  kind.list = [make](std::vector<std::string>& devices, std::string& error) {
    k4abt::SensorBackends made;
    // These backends are local and never installed, so listing leaves the ones in use alone. The
    // second test guards the dereference below.
    if (!make("", made, error) || !made.devices) return false;
    const uint32_t count = made.devices->GetInstalledCount();
    for (uint32_t i = 0; i < count; ++i) {
      auto device = made.devices->Open(i);
      // A device that cannot be opened still takes its place, so the position in the list remains
      // the device index: with the second of three busy, entry 2 is still device 2.
      devices.push_back(device ? device->GetSerialNumber() : "(cannot be opened)");
    }
    return true;
  };
  return kind;
}

// Installs the empty backends instead of null, since users of GetDeviceBackend call it without a
// null check.
void ReleaseBackends() {
  k4a::SetDeviceBackend(std::make_unique<k4a::NoDeviceBackend>());
  k4abt::SetTrackerBackend(std::make_unique<k4abt::NoTrackerBackend>());
}

}  // namespace

SensorFamily K4ASensorFamily() {
  using KinectInterop::DepthSensorPlatform;
  SensorFamily family;
  family.kinds = {
      {DepthSensorPlatform::Kinect4Azure, &Make<Kinect4AzureInterface>, &Kinect4AzureInterface::DecodeSettings},
      {DepthSensorPlatform::DummyK4A, &Make<DummyK4AInterface>, &DummyK4AInterface::DecodeSettings},
  };
  for (const k4abt::BackendKind& backend : k4abt::BackendKinds()) family.devices.push_back(CameraOn(backend));
  // The dummy needs no backend, so adding it changes neither of the installed ones.
  family.devices.push_back({"dummy", "dummy", "a stand-in of the depth camera that opens anywhere and delivers no frame",
                            [](SceneObject& controller, const std::string& argument,
                               SensorDeviceError& error) -> DepthSensorBase* {
                              if (!argument.empty()) {
                                error.message = "the device \"dummy\" takes no argument";
                                return nullptr;
                              }
                              return controller.AddComponent<DummyK4AInterface>();
                            },
                            false, nullptr});
  family.release = &ReleaseBackends;
  return family;
}

}  // namespace orvane
