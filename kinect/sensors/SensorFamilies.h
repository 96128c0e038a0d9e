#pragma once
// A sensor family: the components it makes by platform code (the multi-sensor configuration
// file, SensorKinds.h) and the device strings it answers (SensorDevices.h). Each family is one
// source; SensorFamilies.cpp lists them, so a new family is that source and one line there.
#include <vector>

#include "kinect/sensors/SensorDevices.h"
#include "kinect/sensors/SensorKinds.h"

namespace orvane {

struct SensorFamily {
  std::vector<SensorKind> kinds;
  std::vector<SensorDeviceKind> devices;
  void (*release)() = nullptr;  // drops what its device kinds made current; null: nothing
};

// The families, in the order their device strings are listed.
const std::vector<SensorFamily>& SensorFamilies();

// The families (each in its own source).
SensorFamily K4ASensorFamily();       // kinect/sensors/k4a/K4AFamily.cpp
SensorFamily RealSenseSensorFamily();  // kinect/sensors/realsense/RealSenseFamily.cpp
SensorFamily ScriptedSensorFamily();  // kinect/sensors/ScriptedFamily.cpp
SensorFamily NetSensorFamily();       // kinect/net/NetFamily.cpp

}  // namespace orvane
