/*
 * Joins the sensor families into one list and answers lookups over it. Platform codes are matched
 * against the families' kinds, while device strings go through a flattened list of device kinds
 * whose add function attaches the sensor to the controller. Both lists are built on first use and
 * then stay fixed.
 */
#include "kinect/sensors/SensorFamilies.h"

#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

const std::vector<SensorFamily>& SensorFamilies() {
  // Pointers returned by FindSensorKind point into this list, so it must not change once built.
  // Its order also decides which device kind wins if two share a name.
  static const std::vector<SensorFamily> families = {K4ASensorFamily(), RealSenseSensorFamily(), ScriptedSensorFamily(),
                                                      NetSensorFamily()};
  return families;
}

const SensorKind* FindSensorKind(KinectInterop::DepthSensorPlatform platform) {
  for (const SensorFamily& family : SensorFamilies()) {
    for (const SensorKind& kind : family.kinds) {
      if (kind.platform == platform) return &kind;
    }
  }
  return nullptr;
}

const std::vector<SensorDeviceKind>& SensorDeviceKinds() {
  static const std::vector<SensorDeviceKind> kinds = [] {
    std::vector<SensorDeviceKind> all;
    for (const SensorFamily& family : SensorFamilies()) all.insert(all.end(), family.devices.begin(), family.devices.end());
    return all;
  }();
  return kinds;
}

std::string SensorDeviceUsages() {
  std::string usages;
  for (const SensorDeviceKind& kind : SensorDeviceKinds()) usages += (usages.empty() ? "" : ", ") + kind.usage;
  return usages;
}

AddedSensorDevice AddSensorDevice(SceneObject& controller, const std::string& deviceString) {
  // Only the first colon splits: "a:b:c" gives name "a" and argument "b:c". Without a colon the
  // whole string is the name and the argument is empty.
  const std::size_t colon = deviceString.find(':');
  const std::string name = deviceString.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : deviceString.substr(colon + 1);
  AddedSensorDevice added;
  for (const SensorDeviceKind& kind : SensorDeviceKinds()) {
    if (kind.name != name) continue;
    added.sensor = kind.add(controller, argument, added.error);
    added.pollInThread = kind.pollInThread;
    added.colorByDefault = kind.colorByDefault;
    return added;
  }
  added.error.message = "unknown device \"" + name + "\" (known: " + SensorDeviceUsages() + ")";
  return added;
}

void ReleaseSensorDevices() {
  // A null release means the family has nothing to drop, so it is skipped.
  for (const SensorFamily& family : SensorFamilies()) {
    if (family.release) family.release();
  }
}

}  // namespace orvane
