/*
 * Turns a device string into a matching pair of device and tracker backends, and can install that
 * pair for the process. The string is split into a name and an argument, the name is looked up in
 * one static table, and that row's maker fills a SensorBackends. Makers report failure through a
 * false return and an error text. Installing comes only after building has succeeded.
 */
#include "platform/k4abt/K4ABackends.h"

#include "platform/k4a/mkv/PlaybackBackends.h"
#include "platform/k4a/sim/SimDevice.h"
#include "platform/k4abt/SdkBackend.h"
#include "platform/k4abt/SimulatedTracker.h"

namespace orvane::k4abt {
namespace {

bool MakeNone(const std::string& argument, SensorBackends& out, std::string& error) {
  if (!argument.empty()) {
    error = "the device \"none\" takes no argument";
    return false;
  }
  out.devices = std::make_unique<k4a::NoDeviceBackend>();
  out.trackers = std::make_unique<NoTrackerBackend>();
  return true;
}

bool MakeSimulated(const std::string& argument, SensorBackends& out, std::string& error) {
  sim::Scene scene = sim::DefaultScene();
  // An empty argument, from "simulated" or "simulated:", keeps the default scene.
  if (!argument.empty() && !sim::LoadScene(argument, scene, error)) return false;
  auto model = std::make_shared<sim::SceneModel>();
  if (!model->Build(scene, error)) return false;
  // The device backend is handed the built model, the tracker only its latency and noise settings.
  out.devices = std::make_unique<k4a::sim::SimulatedDeviceBackend>(model);
  out.trackers = std::make_unique<SimulatedTrackerBackend>(scene.trackerLatencyMs, scene.trackerNoiseMm);
  return true;
}

}  // namespace

const std::vector<BackendKind>& BackendKinds() {
  static const std::vector<BackendKind> kinds = {
      {"none", "none", "no device", &MakeNone},
      {"simulated", "simulated[:SCENE.json]", "a rendered room with scripted visitors", &MakeSimulated},
      {"playback", "playback:FILE.mkv", "a recording, tracked by its recorded bodies", &k4a::mkv::MakePlaybackBackends},
      {"sdk", "sdk", "the device and body tracking libraries, loaded at run time", &MakeSdkBackends},
  };
  return kinds;
}

bool MakeSensorBackends(const std::string& deviceString, SensorBackends& out, std::string& error) {
  // Only the first colon splits: "playback:C:/a.mkv" gives the name "playback" and the argument
  // "C:/a.mkv". Without a colon, substr(0, npos) takes the whole string as the name.
  const size_t colon = deviceString.find(':');
  const std::string name = deviceString.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : deviceString.substr(colon + 1);
  for (const BackendKind& kind : BackendKinds()) {
    if (kind.name != name) continue;
    // The maker fills a local pair, so a failure halfway leaves the caller's out untouched.
    SensorBackends made;
    if (!kind.make(argument, made, error)) return false;
    out = std::move(made);
    return true;
  }
  std::string names;
  for (const BackendKind& kind : BackendKinds()) names += (names.empty() ? "" : ", ") + kind.usage;
  error = "unknown device \"" + name + "\" (known: " + names + ")";
  return false;
}

bool SelectSensorBackend(const std::string& deviceString, std::string& error) {
  SensorBackends made;
  if (!MakeSensorBackends(deviceString, made, error)) return false;
  k4a::SetDeviceBackend(std::move(made.devices));
  SetTrackerBackend(std::move(made.trackers));
  return true;
}

}  // namespace orvane::k4abt
