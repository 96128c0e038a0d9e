#pragma once
// Device strings "NAME[:ARGUMENT]" (`orvane sensor run --device`, `orvane stream serve
// --device`): every family's sources in one table. A family lists its kinds in its own source
// (SensorFamilies.h); the table is theirs in the order of the families.
#include <functional>
#include <string>
#include <vector>

namespace orvane {

class DepthSensorBase;
class SceneObject;

// Why a device string made no sensor.
struct SensorDeviceError {
  std::string message;
  // The string itself is wrong (an unknown name, a bad argument); false when its input could
  // not be read.
  bool badString = true;
};

struct SensorDeviceKind {
  std::string name;   // the text before the colon
  std::string usage;  // e.g. "simulated[:SCENE.json]"
  std::string description;
  // Adds the kind's sensor component to the (inactive) controller for the text after "NAME:"
  // (empty without one), making current any platform backends it needs; null with `error`.
  std::function<DepthSensorBase*(SceneObject& controller, const std::string& argument, SensorDeviceError& error)> add;
  // Whether a tracking manager over it should poll on a thread of its own.
  bool pollInThread = false;
  // The devices the kind sees (an entry per device); false with `error` when it cannot look.
  // Null for a kind that has no devices to list.
  std::function<bool(std::vector<std::string>& devices, std::string& error)> list;
  // Whether its colour camera is on unless asked otherwise (the simulated device's is).
  bool colorByDefault = false;
};

// Every kind, in the order they are listed.
const std::vector<SensorDeviceKind>& SensorDeviceKinds();
// "usage, usage, ..." of every kind.
std::string SensorDeviceUsages();

struct AddedSensorDevice {
  DepthSensorBase* sensor = nullptr;  // null when the string was refused
  bool pollInThread = false;
  bool colorByDefault = false;  // see SensorDeviceKind
  SensorDeviceError error;
};
// The sensor of a device string added to the controller.
AddedSensorDevice AddSensorDevice(SceneObject& controller, const std::string& deviceString);
// Drops what the kinds made current (the platform backends), once their sensors are closed.
void ReleaseSensorDevices();

}  // namespace orvane
