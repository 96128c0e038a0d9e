// orvane sensor list: the device strings and the devices they see.
// orvane sensor run --device D [--seconds S] [--frames N] [--detect G ...] [--record FILE.mkv]
// [--lines FILE] [--save-images DIR]: runs a tracking manager with the sensor of a device string
// and prints one JSON line per frame with a new body frame (users and their main joints
// in world space), plus a line per completed gesture; --record also writes what the device
// delivers into a recording, --lines a body-frame text line per frame (30 a second), --save-images
// the last frame's images as PNG (with the background removal's mask and, on the simulated
// device, the visitors' true silhouette). A recording played to its end, Ctrl-C or SIGTERM end the run
// as --seconds does (the recording and the lines are finished).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "components/GestureRequester.h"
#include "engine/graphics/Texture.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "kinect/gestures/GestureListenerInterface.h"
#include "kinect/gestures/KinectGestureManager.h"
#include "kinect/KinectManager.h"
#include "kinect/bgremoval/BackgroundRemovalManager.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/realsense/RealSenseInterface.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/SensorDevices.h"
#include "platform/image/ImageCodec.h"
#include "platform/k4a/mkv/MkvPlayback.h"
#include "platform/k4a/mkv/RecordingDevice.h"
#include "platform/realsense/bag/RsBag.h"

namespace orvane::cli {
namespace {

using KinectInterop::JointType;

// Requests the gestures for every user and prints each completed one.
class JsonGestureListener : public Cloneable<JsonGestureListener>, public GestureRequester {
 public:
  // Progress and cancellation print nothing; only a completed gesture gives an output line.
  void GestureInProgress(uint64_t, int, GestureType, float, int, const Vector3&) override {}
  bool GestureCompleted(uint64_t userId, int, GestureType gesture, int, const Vector3&) override {
    const nlohmann::json line = {{"time", Time::EngineTime()}, {"gesture", ToString(gesture)}, {"user", userId}};
    std::printf("%s\n", line.dump().c_str());
    return true;
  }
  bool GestureCancelled(uint64_t, int, GestureType, int) override { return true; }
};

// Maps an angle from 0 to 360 degrees onto -180 to 180, so a small negative turn reads as one: 350
// becomes -10, while 180 stays 180.
float Signed(float deg) { return deg > 180.0f ? deg - 360.0f : deg; }

nlohmann::json Point(const Vector3& p) { return nlohmann::json::array({p.x, p.y, p.z}); }

// Builds one output object from the manager's state after an engine step. Without a sensor record,
// height and tilt are 0, so the keys are there in either case. The help footer in the command
// registration describes this shape and has to change along with it.
nlohmann::json FrameLine(KinectManager& manager) {
  nlohmann::json line;
  line["time"] = Time::EngineTime();
  KinectInterop::SensorData* sd = manager.GetSensorData(0);
  line["sensorHeight"] = sd ? sd->sensorPosePosition.y : 0.0f;
  line["sensorTilt"] = sd ? Signed(sd->sensorPoseRotation.EulerAngles().x) : 0.0f;
  // Made an array explicitly, so a frame without users prints [] and not null.
  nlohmann::json users = nlohmann::json::array();
  static const std::pair<const char*, JointType> joints[] = {
      {"Pelvis", JointType::Pelvis},       {"Head", JointType::Head},         {"HandLeft", JointType::HandLeft},
      {"HandRight", JointType::HandRight}, {"FootLeft", JointType::FootLeft}, {"FootRight", JointType::FootRight}};
  for (uint64_t id : manager.GetAllUserIds()) {
    // The slot is -1 when the manager has no user manager to ask.
    nlohmann::json user = {{"id", id}, {"slot", manager.userManager ? manager.userManager->GetUserSlot(id) : -1}};
    for (const auto& [name, joint] : joints) user["joints"][name] = Point(manager.GetJointPosition(id, joint));
    users.push_back(std::move(user));
  }
  line["users"] = std::move(users);
  return line;
}

int RunList() {
  for (const SensorDeviceKind& kind : SensorDeviceKinds()) {
    std::vector<std::string> devices;
    std::string error;
    if (!kind.list) {
      std::printf("%s: %s\n", kind.usage.c_str(), kind.description.c_str());
    } else if (!kind.list(devices, error)) {
      std::printf("%s: %s (%s)\n", kind.usage.c_str(), kind.description.c_str(), error.c_str());
    } else {
      std::printf("%s: %s, %zu device%s\n", kind.usage.c_str(), kind.description.c_str(), devices.size(),
                  devices.size() == 1 ? "" : "s");
      for (std::size_t i = 0; i < devices.size(); ++i) std::printf("  D%zu: %s\n", i, devices[i].c_str());
    }
  }
  return 0;
}

struct RunOptions {
  std::string device;
  double seconds = 10.0;
  long frames = 0;
  std::vector<std::string> detect;
  std::string record;
  std::string lines;
  std::string saveImages;
  std::string color = "auto";
};

// A file the run will write: refused up front (naming the path) when it is a folder or its
// folder does not exist, so a long run does not end without its output.
void CheckOutputFile(const char* option, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec))
    throw UsageError(option, path + " is a folder; give a file name inside it");
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec))
    throw UsageError(option, "the folder of " + path + " does not exist");
}

// Set by SIGINT and SIGTERM: the run ends as at the end of --seconds. The handlers reset
// themselves, so a second signal ends the program at once.
std::atomic<bool> stopRequested{false};
extern "C" void RequestStop(int) { stopRequested = true; }

class StopSignals {
 public:
  StopSignals() {
    stopRequested = false;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    // A background job started with SIGINT ignored keeps ignoring it.
    if (oldInt_.sa_handler == SIG_IGN) sigaction(SIGINT, &oldInt_, nullptr);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
};

// The depth, infrared, colour and body-index images of the record as PNG files in `dir`; the
// removal's mask at colour resolution as foreground.png and, when the device knows it, the true
// silhouette of that frame as truth.png.
bool SaveImages(const KinectInterop::SensorData& sd, const BackgroundRemovalManager* removal,
                const Kinect4AzureInterface* camera, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const int w = sd.depthImageWidth, h = sd.depthImageHeight;
  bool ok = true;
  using ImageCodec::PngPixels;
  const auto save = [&](const char* name, int width, int height, PngPixels px, const void* data, std::size_t bytes) {
    if (bytes == 0) return;
    const auto png = ImageCodec::EncodePng(width, height, px, {static_cast<const uint8_t*>(data), bytes});
    if (png.empty() || !Files::WriteAllBytes((fs::path(dir) / name).string(), png)) {
      PrintError(std::string("cannot write ") + name + " into " + dir);
      ok = false;
    }
  };
  save("depth.png", w, h, PngPixels::Gray16, sd.depthImage.data(), sd.depthImage.size() * 2);
  save("infrared.png", w, h, PngPixels::Gray16, sd.infraredImage.data(), sd.infraredImage.size() * 2);
  save("bodyindex.png", w, h, PngPixels::Gray8, sd.bodyIndexImage.data(), sd.bodyIndexImage.size());
  if (sd.colorImageTexture) {
    // BGRA (or RGB) to RGBA.
    const auto& raw = sd.colorImageTexture->RawData();
    std::vector<uint8_t> rgba;
    if (sd.colorImageTexture->Format() == TextureFormat::RGB24) {
      rgba.reserve(raw.size() / 3 * 4);
      for (std::size_t i = 0; i + 2 < raw.size(); i += 3) rgba.insert(rgba.end(), {raw[i], raw[i + 1], raw[i + 2], 255});
    } else {
      rgba.assign(raw.begin(), raw.end());
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    }
    save("color.png", sd.colorImageWidth, sd.colorImageHeight, PngPixels::Rgba8, rgba.data(), rgba.size());
  }
  const RenderTexture* alpha = removal && removal->IsBackgroundRemovalInited() ? removal->GetAlphaTex() : nullptr;
  if (alpha && removal->GetProcessedFrameCount() > 0) {
    save("foreground.png", alpha->Width(), alpha->Height(), PngPixels::Gray8, alpha->RawData().data(),
         alpha->RawData().size());
    if (const auto truth = camera ? camera->GetTrueColorSilhouette(removal->GetLastColorBodyIndexBufferTime()) : nullptr)
      save("truth.png", truth->GetWidthPixels(), truth->GetHeightPixels(), PngPixels::Gray8, truth->GetBuffer(),
           truth->GetSize());
  }
  return ok;
}

int RunSensor(const RunOptions& o) {
  std::vector<GestureType> gestures;
  for (const std::string& name : o.detect) {
    GestureType g = GestureType::None;
    if (!TryParseGestureType(name, g) || g == GestureType::None)
      throw UsageError("--detect", "unknown gesture '" + name + "'");
    gestures.push_back(g);
  }
  if (!o.record.empty()) CheckOutputFile("--record", o.record);
  if (!o.lines.empty()) CheckOutputFile("--lines", o.lines);
  auto recording = std::make_shared<k4a::mkv::RecordingOutcome>();
  // From here on Ctrl-C or SIGTERM ends the run as --seconds does, also during the start-up.
  const StopSignals signals;
  int result = 0;
  {
    Engine engine;
    engine.MakeCurrent();
    if (!gestures.empty())
      engine.CreateObject("GestureListener")->AddComponent<JsonGestureListener>()->detectGestures = gestures;
    SceneObject* controller = engine.CreateObject("KinectController");
    controller->SetActive(false);
    const AddedSensorDevice device = AddSensorDevice(*controller, o.device);
    if (!device.sensor) {
      if (device.error.badString) throw UsageError("--device", device.error.message);
      PrintError(device.error.message);
      return kExitFailure;
    }
    // The depth camera: a recording is checked before it opens, and only its device backend can
    // be recorded.
    auto* camera = dynamic_cast<Kinect4AzureInterface*>(device.sensor);
    // The colour camera: "auto" is the device's default, for a recording whether it has a colour
    // track (played at its resolution).
    bool color = o.color == "on" || (o.color == "auto" && device.colorByDefault);
    static constexpr std::string_view kPlayback = "playback:";
    if (o.device.starts_with(kPlayback)) {
      // Said plainly here: the sensor's own failure to open names devices and libraries.
      const std::string file = o.device.substr(kPlayback.size());
      std::string error;
      const auto playback = k4a::mkv::OpenMkvPlayback(file, error);
      if (!playback) {
        ReleaseSensorDevices();
        // The reader's errors name the file already.
        PrintError("cannot play " + (error.rfind(file, 0) == 0 ? error : file + ": " + error));
        return kExitFailure;
      }
      const k4a::RecordConfiguration recorded = playback->GetRecordConfiguration();
      if (camera && recorded.colorTrackEnabled)
        camera->colorCameraMode = static_cast<K4ASensorModes::ColorCameraMode>(recorded.colorResolution);
      if (o.color == "auto") color = recorded.colorTrackEnabled;
    }
    auto rsRecording = std::make_shared<rs::bag::RecordingOutcome>();
    if (!o.record.empty() && dynamic_cast<RealSenseInterface*>(device.sensor)) {
      // The second camera family records what its pipeline delivers.
      rs::SetContextBackend(rs::bag::MakeRecordingContext(rs::GetContextBackend(), o.record, rsRecording));
    } else if (!o.record.empty()) {
      if (!camera) {
        ReleaseSensorDevices();
        throw UsageError("--record", "records only a depth-camera or realsense device (" + o.device + " is not one)");
      }
      k4a::SetDeviceBackend(
          std::make_unique<k4a::mkv::RecordingDeviceBackend>(k4a::SetDeviceBackend(nullptr), o.record, recording));
    }
    KinectManager* manager = controller->AddComponent<KinectManager>();
    manager->getPoseFrames = PoseUsageType::RawPoseData;
    if (color) manager->getColorFrames = ColorTextureType::ColorTexture;
    if (!o.saveImages.empty()) manager->getInfraredFrames = InfraredTextureType::RawInfraredData;
    manager->consoleLogMessages = true;
    controller->SetActive(true);
    BackgroundRemovalManager* removal = nullptr;
    if (!o.saveImages.empty() && color && manager->IsInitialized()) {
      // The cut-out at colour resolution, for foreground.png.
      removal = engine.CreateObject("BackgroundRemoval")->AddComponent<BackgroundRemovalManager>();
      ConfigureBoothRemoval(*removal);
      if (camera) camera->keepTrueColorSilhouettes = true;
    }
    if (!manager->IsInitialized() || !manager->GetSensorData(0)) {
      PrintError("the sensor did not open on " + o.device);
      result = kExitFailure;
    } else {
      using Clock = std::chrono::steady_clock;
      const auto start = Clock::now();
      const auto frame = std::chrono::microseconds(1000000 / 30);
      uint64_t lastBodyTime = manager->GetBodyFrameTimestamp();
      long printed = 0;
      std::string bodyLines;
      // After the last frame of a recording the tracker still reports what it was given.
      constexpr int kTicksAfterEnd = 10;
      int ticksAfterEnd = 0;
      for (auto next = start; std::chrono::duration<double>(Clock::now() - start).count() < o.seconds;) {
        if (stopRequested) break;
        if (camera && camera->IsStreamEnded() && ++ticksAfterEnd > kTicksAfterEnd) break;
        next += frame;
        std::this_thread::sleep_until(next);
        engine.Step(std::chrono::duration<double>(frame).count());
        // One line per frame of 1/30 s from the first body frame on (a frame without a new body
        // frame repeats the last), so the lines replay at 30 per second as they happened.
        if (!o.lines.empty() && manager->GetBodyFrameTimestamp() != 0) {
          float time = 0.0f;
          bodyLines += manager->GetBodyFrameData(time, ';');
          bodyLines += '\n';
        }
        if (manager->GetBodyFrameTimestamp() != lastBodyTime) {
          lastBodyTime = manager->GetBodyFrameTimestamp();
          std::printf("%s\n", FrameLine(*manager).dump().c_str());
          std::fflush(stdout);
          if (o.frames > 0 && ++printed >= o.frames) break;
        }
      }
      if (!o.saveImages.empty() && !SaveImages(*manager->GetSensorData(0), removal, camera, o.saveImages))
        result = kExitFailure;
      if (!o.lines.empty() && !Files::WriteAllText(o.lines, bodyLines)) {
        PrintError("cannot write the body-frame lines to " + o.lines);
        result = kExitFailure;
      }
    }
    manager->StopDepthSensors();
    if (!rsRecording->error.empty()) {
      PrintError(rsRecording->error);
      result = kExitFailure;
    }
  }
  ReleaseSensorDevices();  // closes the recording backend
  if (const std::string failed = recording->Error(); !failed.empty()) {
    PrintError(failed);
    result = kExitFailure;
  }
  return result;
}

ORVANE_CLI_COMMAND("sensor", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand("sensor", "Sensors by device string: list them and their devices, run tracking on one");
  cmd->require_subcommand(1);
  auto* list = cmd->add_subcommand("list", "List the device strings and their devices");
  list->callback([&exitCode] { exitCode = RunList(); });

  auto* run = cmd->add_subcommand("run", "Track users on a device and print one JSON line per body frame");
  auto o = std::make_shared<RunOptions>();
  run->add_option("--device", o->device, "Device string: " + SensorDeviceUsages())->required();
  run->add_option("--seconds", o->seconds, "Seconds to run")->check(Range(0.0, 86400.0))->capture_default_str();
  run->add_option("--frames", o->frames, "Stop after this many body frames (0: no limit)")->check(NonNegative());
  run->add_option("--detect", o->detect, "Gestures to detect for every user: RaiseRightHand SwipeLeft ...");
  run->add_option("--record", o->record, "Record the device's frames into a file: FILE.mkv with IMU and true bodies (depth camera), FILE.bag (realsense)");
  run->add_option("--lines", o->lines,
                  "Write a body-frame text line per frame of 1/30 s into FILE (for replay, gestures, avatar, render)");
  run->add_option("--save-images", o->saveImages, "Folder for the last frame's depth, infrared, colour, body-index and foreground PNGs (and truth.png on the simulated device)");
  run->add_option("--color", o->color,
                  "Colour camera: auto (the device's default: on for simulated, a recording's if it has one), on, off")
      ->check(OneOf({"auto", "on", "off"}))
      ->capture_default_str();
  run->footer(
      "Prints {\"time\": T, \"sensorHeight\": H, \"sensorTilt\": A, \"users\": [{\"id\", \"slot\", \"joints\"}]} per\n"
      "body frame (world space, metres) and {\"time\": T, \"gesture\": G, \"user\": ID} per completed gesture.");
  run->callback([o, &exitCode] { exitCode = RunSensor(*o); });
});

}  // namespace
}  // namespace orvane::cli
