#pragma once
// The booth's two screens: 0, the start screen (operator login, event, catalogue, visitor,
// upload of the last movie), and 1, the recorder (the colour image behind the worn garment,
// the garment list, recording, upload or save). The widgets carry the names operator scripts
// click (see the script runner); they are kept stable.
#include <string>

#include "app/booth/BoothSettings.h"

namespace orvane {

class Engine;
class KinectManager;

inline constexpr int kBoothStartScreen = 0;
inline constexpr int kBoothRecorderScreen = 1;

// The tracking manager on the sensor of a device string (SensorDevices.h, as `orvane sensor run
// --device` takes it), kept across screens; a depth camera runs in the settings' colour mode.
// Null with `error` when the string makes no sensor; `badString` tells a wrong string (a usage
// error) from input that could not be read. ReleaseSensorDevices() once the sensors are stopped.
KinectManager* CreateBoothTracking(Engine& engine, const BoothSettings& settings, const std::string& device,
                                   std::string& error, bool& badString);

// Registers both screens (they copy `context`) and applies the process-wide settings (fixed
// step, recording duration and quality). Load kBoothStartScreen to begin.
void RegisterBoothScreens(Engine& engine, const BoothContext& context);

}  // namespace orvane
