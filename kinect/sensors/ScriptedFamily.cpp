// The scripted source: "scripted:LINES_FILE" plays the bodies of a file of body-frame lines on a
// ScriptedBodyInterface, one line per poll, the file looped.
#include <string>
#include <string_view>
#include <vector>

#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "kinect/BodyLineReplay.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/sensors/SensorFamilies.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxLinesFileBytes = std::size_t{256} << 20;
constexpr uint64_t kFrameStep = 333333;  // ticks of 100 ns between the played frames (1/30 s)

// The body frames of a lines file (empty lines skipped).
std::vector<std::vector<KinectInterop::BodyData>> ParseLines(std::string text) {
  std::vector<std::vector<KinectInterop::BodyData>> frames;
  const BodyLineReplay lines(std::move(text));
  for (std::size_t i = 0; i < lines.LineCount(); ++i) {
    const std::string_view line = lines.Line(i);
    if (line.empty()) continue;
    std::vector<KinectInterop::BodyData> bodies;
    uint64_t time = 0;
    const int n = KinectInterop::SetBodyFrameFromCsv(line, ";", bodies, Matrix4x4::identity, false, time);
    bodies.resize(static_cast<std::size_t>(n), KinectInterop::BodyData(KinectInterop::kJointCount));
    frames.push_back(std::move(bodies));
  }
  return frames;
}

DepthSensorBase* AddScripted(SceneObject& controller, const std::string& path, SensorDeviceError& error) {
  if (path.empty()) {
    error.message = "the device \"scripted\" needs a lines file (scripted:LINES_FILE)";
    return nullptr;
  }
  const auto text = Files::ReadAllText(path, kMaxLinesFileBytes);
  if (!text) {
    error = {"cannot read " + path + " (missing, unreadable or larger than 256 MiB)", false};
    return nullptr;
  }
  auto frames = ParseLines(std::move(*text));
  if (frames.empty()) {
    error = {"no body-frame lines in " + path, false};
    return nullptr;
  }
  auto* sensor = controller.AddComponent<ScriptedBodyInterface>();
  sensor->LoopBodyFrames(std::move(frames), kFrameStep);
  return sensor;
}

}  // namespace

SensorFamily ScriptedSensorFamily() {
  SensorFamily family;
  family.devices.push_back({"scripted", "scripted:LINES_FILE", "the bodies of a file of body-frame lines, looped",
                            &AddScripted, false, nullptr});
  return family;
}

}  // namespace orvane
