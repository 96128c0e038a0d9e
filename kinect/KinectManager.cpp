// Tracking manager: creation as the single instance, the sensor set, poll threads, shutdown.
#include "kinect/KinectManager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/ResetEvent.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/Transform.h"
#include "engine/graphics/GraphicsDevice.h"
#include "kinect/BoneOrientationConstraints.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectUserBodyMerger.h"
#include "kinect/net/NetJson.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/sensors/SensorKinds.h"
#include "kinect/sensors/SensorPipeline.h"
#include "platform/json/JsonMembers.h"

namespace orvane {

using KinectInterop::DepthSensorPlatform;
using KinectInterop::FrameSource;

// Runs the life of the depth sensors, from finding them to closing them. Awake claims the single
// instance, prepares the helper components and calls StartDepthSensors, which gathers candidates
// from the scene, a config file or a default, and opens them one by one. An opened sensor adds one
// entry to sensorInterfaces and one to sensorDatas at the same index, and may get its own poll
// thread. Those threads do no polling until kinectInitialized turns true, after the opening loop.
// StopDepthSensors undoes this, joining each thread before it closes that thread's sensor.
KinectManager* KinectManager::instance = nullptr;

KinectManager::KinectManager() = default;

// Covers a manager deleted without OnDestroy. After OnDestroy has run, instance is already null
// and nothing is stopped twice.
KinectManager::~KinectManager() {
  if (instance == this) {
    StopDepthSensors();
    instance = nullptr;
  }
}

// Null until the first Awake and again once that manager is destroyed, so callers have to check
// it.
KinectManager* KinectManager::Instance() { return instance; }

// Copies only the enabled flag and the KinectManagerSettings part. Sensors, threads, users and the
// helper component pointers stay with the original; the copy sets up its own in Awake.
std::unique_ptr<Component> KinectManager::Clone() const {
  auto copy = std::make_unique<KinectManager>();
  copy->SetEnabled(Enabled());
  static_cast<KinectManagerSettings&>(*copy) = *this;
  return copy;
}

void KinectManager::Awake() {
  if (instance && instance != this) {
    // A second manager (for example in a later screen) removes its own object; the first stays.
    Destroy(GetSceneObject());
    return;
  }
  instance = this;
  GetSceneObject()->SetSurvivesScreenSwitch(true);

  KinectInterop::graphicsShaderLevel = GraphicsDevice::Current().ShaderLevel();
  if (KinectInterop::persistentDataPath.empty()) KinectInterop::persistentDataPath = Files::PersistentDataPath();

  if (!userManager) {
    userManager = GetComponent<KinectUserManager>();
    if (!userManager) userManager = AddComponent<KinectUserManager>();
  }
  // The back pointer is filled only when unset, so a user manager already bound to a manager keeps
  // that binding.
  if (userManager && !userManager->kinectManager) userManager->kinectManager = this;
  if (!gestureManager) {
    gestureManager = GetComponent<KinectGestureManager>();
    if (!gestureManager) gestureManager = AddComponent<KinectGestureManager>();
  }

  boneConstraints = std::make_shared<BoneOrientationConstraints>();
  boneConstraints->AddDefaultConstraints();
  boneConstraints->SetDebugText(statusInfoText);

  // Comes last because start-up fires the started event synchronously, and its listeners may use
  // the user manager, gesture manager and bone constraints set up above.
  StartDepthSensors();
}

void KinectManager::OnDestroy() {
  // A discarded second manager also gets here; without this test it would clear the instance that
  // belongs to the first.
  if (instance != this) return;
  StopDepthSensors();
  instance = nullptr;
}

void KinectManager::SetStatusText(const std::string& text) {
  // Stored even when there is no label, so GetStatusText can still return it.
  statusInfoMessage = text;
  if (statusInfoText) statusInfoText->SetText(text);
}

KinectInterop::FrameSource KinectManager::GetFrameSourceFlags() const {
  FrameSource flags = FrameSource::TypeNone;
  if (getColorFrames != ColorTextureType::None) flags |= FrameSource::TypeColor;
  if (getDepthFrames != DepthTextureType::None) flags |= FrameSource::TypeDepth;
  if (getInfraredFrames != InfraredTextureType::None) flags |= FrameSource::TypeInfrared;
  if (getPoseFrames != PoseUsageType::None) flags |= FrameSource::TypePose;
  // One body setting requests two streams: the bodies and the body index image. With only color
  // and body enabled, the result is TypeColor, TypeBody and TypeBodyIndex combined.
  if (getBodyFrames != BodyTextureType::None) flags |= FrameSource::TypeBody | FrameSource::TypeBodyIndex;
  return flags;
}

SensorHostSettings KinectManager::GetSensorHostSettings() const {
  // Returns a copy of the base-class part, so settings changed later on the manager do not reach a
  // sensor that kept the returned value.
  return static_cast<const SensorHostSettings&>(*this);
}

// Throws for a type without a SensorKind entry, before any object is created. The device index is
// used here only as a suffix of the object's name.
DepthSensorInterface* KinectManager::CreateSensorInterface(DepthSensorPlatform sensorType, int deviceIndex) {
  const SensorKind* kind = FindSensorKind(sensorType);
  if (!kind) throw std::runtime_error("Cannot create sensor interface of type: " + KinectInterop::ToString(sensorType));
  Engine& engine = GetSceneObject()->GetEngine();
  SceneObject* object =
      engine.CreateObject(KinectInterop::ToString(sensorType) + std::to_string(deviceIndex), GetSceneObject());
  object->GetTransform().SetPositionAndRotation(Vector3::zero, Quaternion::identity);
  return object->AddComponent(kind->create());
}

std::shared_ptr<BaseSensorSettings> KinectManager::GetSensorSettings(DepthSensorPlatform sensorType,
                                                                     const std::string& sJsonSettings) {
  // Tested before the type lookup, so empty text gives null even for an unknown type. Otherwise an
  // unknown type or malformed JSON throws.
  if (sJsonSettings.empty()) return nullptr;
  const SensorKind* kind = FindSensorKind(sensorType);
  if (!kind) throw std::runtime_error("Cannot create settings for sensor type: " + KinectInterop::ToString(sensorType));
  return kind->decodeSettings(nlohmann::json::parse(sJsonSettings));
}

// The index counts opened sensors, not candidates: if the first of three candidates is disabled,
// the second one is index 0.
KinectInterop::SensorData* KinectManager::GetSensorData(int sensorIndex) const {
  if (sensorIndex < 0 || sensorIndex >= static_cast<int>(sensorDatas.size())) return nullptr;
  SensorData* sensorData = sensorDatas[sensorIndex].get();
  if (!sensorData || !sensorData->sensorInterface || !sensorData->sensorInterface->IsSensorDataValid()) return nullptr;
  return sensorData;
}

// Failures are logged rather than thrown; the caller notices them when it then tries to read the
// target file.
void KinectManager::CopyResourceToDataFolder(const std::string& resourceName, const std::string& targetPath) {
  const auto bytes = Resources::LoadBytes(resourceName);
  if (!bytes) {
    Log::Warning("Resource not found: " + resourceName);
    return;
  }
  Log::Info("Copying '" + resourceName + "' to: " + targetPath);
  Files::CreateParentFolder(targetPath);
  if (!Files::WriteAllBytes(targetPath, *bytes)) Log::Error("Cannot write file: " + targetPath);
}

namespace {

// 16 shifted left by 20 bits is 16,777,216 bytes (16 MiB), the size limit handed to ReadAllText
// for the config file.
constexpr size_t kMaxConfigBytes = 16u << 20;

}  // namespace

void KinectManager::StartDepthSensors() {
  try {
    const FrameSource flags = GetFrameSourceFlags();
    std::vector<DepthSensorInterface*> candidates = FindSceneSensors();
    // The result is ignored on purpose of the fallback: on false the candidates are untouched, so
    // the sensors found in the scene are used. A config with two empty arrays leaves the list
    // empty and leads to the default sensor.
    if (useMultiCamConfig) LoadSensorsFromConfig(candidates);
    if (candidates.empty()) candidates.push_back(AddDefaultSensor());
    OpenSensors(candidates, flags);
    FinishStartUp();
  } catch (const std::exception& e) {
    Log::Error(std::string("Start-up failed: ") + e.what());
    if (statusInfoText) SetStatusText(e.what());
  }
}

std::vector<DepthSensorInterface*> KinectManager::FindSceneSensors() {
  std::vector<DepthSensorInterface*> candidates;
  auto addCandidate = [&candidates](DepthSensorInterface* s) {
    // Interfaces destroyed earlier in this frame (a previous start-up) are gone already.
    if (auto* c = dynamic_cast<Component*>(s); c && c->IsDestroyed()) return;
    // Both queries below can report the same interface; keeping it once prevents the device from
    // being opened twice.
    if (std::find(candidates.begin(), candidates.end(), s) == candidates.end()) candidates.push_back(s);
  };
  for (auto* s : GetSceneObject()->GetComponents<DepthSensorInterface>()) addCandidate(s);
  for (auto* s : GetSceneObject()->GetComponentsInChildren<DepthSensorInterface>()) addCandidate(s);
  return candidates;
}

bool KinectManager::LoadSensorsFromConfig(std::vector<DepthSensorInterface*>& candidates) {
  const std::string& fileName = KinectInterop::MULTI_CAM_CONFIG_FILE_NAME;
  const std::string path = KinectInterop::GetDataFilePath(fileName);
  if (!Files::FileExists(path)) CopyResourceToDataFolder(fileName, path);

  const auto text = Files::ReadAllText(path, kMaxConfigBytes);
  if (!text || text->empty()) {
    Log::Error("Can't find config file: " + fileName);
    return false;
  }
  // Parsed before anything is destroyed, so malformed JSON throws while the scene's sensors still
  // exist.
  const nlohmann::json config = nlohmann::json::parse(*text);
  DestroySensors(candidates);
  candidates.clear();

  const auto camPose = config.find("camPose");
  const auto settings = config.find("settings");
  // The two arrays are parallel: entry i of camPose places the sensor that entry i of settings
  // configures, hence the equal sizes.
  if (camPose == config.end() || settings == config.end() || !camPose->is_array() || !settings->is_array() ||
      camPose->size() != settings->size()) {
    throw std::runtime_error("Invalid multi-camera config. Probably CamPoses and Settings don't match.");
  }
  if (camPose->size() > static_cast<size_t>(kMaxConfigSensors)) {
    throw std::runtime_error("Invalid multi-camera config: " + std::to_string(camPose->size()) +
                             " sensors, at most " + std::to_string(kMaxConfigSensors) + ".");
  }
  for (size_t i = 0; i < camPose->size(); ++i) {
    const nlohmann::json& pose = (*camPose)[i];
    int sensorTypeCode = 0, sensorIndex = 0;
    JsonMembers::Read(pose, "sensorType", sensorTypeCode);
    JsonMembers::Read(pose, "sensorIndex", sensorIndex);
    const auto sensorType = static_cast<DepthSensorPlatform>(sensorTypeCode);
    DepthSensorInterface* sensor = CreateSensorInterface(sensorType, sensorIndex);
    const nlohmann::json& settingsText = (*settings)[i];
    // An entry that is not a string counts as empty text, which gives a null record, and the new
    // interface then keeps the settings it was created with.
    if (auto record =
            GetSensorSettings(sensorType, settingsText.is_string() ? settingsText.get<std::string>() : std::string())) {
      sensor->SetSensorSettings(record);
    }
    Vector3 position, rotation;
    JsonMembers::ReadRecord(pose, "position", position);
    JsonMembers::ReadRecord(pose, "rotation", rotation);
    sensor->SetSensorToWorldMatrix(position, Quaternion::Euler(rotation), true);
    candidates.push_back(sensor);
  }
  return true;
}

void KinectManager::DestroySensors(const std::vector<DepthSensorInterface*>& sensors) {
  for (auto it = sensors.rbegin(); it != sensors.rend(); ++it) {
    auto* component = dynamic_cast<Component*>(*it);
    if (!component) continue;
    // An interface on the manager's own object goes alone: destroying that object would
    // destroy the manager.
    if (component->GetSceneObject() == GetSceneObject())
      Destroy(component);
    else
      Destroy(component->GetSceneObject());
  }
}

DepthSensorInterface* KinectManager::AddDefaultSensor() {
  // This moves the manager's own object, one unit up with no rotation, because the default
  // interface is added to that object and not to a child.
  GetTransform().SetPositionAndRotation(Vector3(0.0f, 1.0f, 0.0f), Quaternion::identity);
  return AddComponent<Kinect4AzureInterface>();
}

void KinectManager::OpenSensors(const std::vector<DepthSensorInterface*>& candidates, FrameSource flags) {
  for (int i = 0; i < static_cast<int>(candidates.size()); ++i) OpenSensorAt(i, candidates[i], flags);
}

// An interface that is not a DepthSensorBase has no enabled flag, mode or index to read, so it
// counts as enabled, connected and device 0. The position is the place in the candidate list and
// serves only the log label.
void KinectManager::OpenSensorAt(int position, DepthSensorInterface* sensor, FrameSource flags) {
  auto* base = dynamic_cast<DepthSensorBase*>(sensor);
  const std::string className = sensor->GetInterfaceClassName();
  const std::string label = "S" + std::to_string(position) + ": " + className;
  const bool enabled = !base || base->Enabled();
  const auto mode = base ? base->deviceStreamingMode : KinectInterop::DeviceStreamingMode::ConnectedSensor;
  const int deviceIndex = base ? base->deviceIndex : 0;
  if (!enabled || mode == KinectInterop::DeviceStreamingMode::Disabled || deviceIndex < 0) {
    if (consoleLogMessages) Log::Info(label + " disabled.");
    return;
  }
  if (consoleLogMessages) Log::Info("Opening " + label + ", device-index: " + std::to_string(deviceIndex));
  try {
    std::unique_ptr<SensorData> sensorData = sensor->OpenSensor(this, flags, syncDepthAndColor, syncBodyAndDepth);
    // A null record means the sensor did not open; it is skipped without an error and the next
    // candidate is tried.
    if (!sensorData) return;
    sensorData->sensorInterface = sensor;
    sensorData->sensorIntPlatform = sensor->GetSensorPlatform();
    KinectInterop::InitSensorData(sensorData.get(), this);
    // The raw pointer stays valid after the move and while sensorDatas grows, because the vector
    // holds unique_ptrs and the record itself does not move.
    SensorData* record = sensorData.get();
    sensorInterfaces.push_back(sensor);
    sensorDatas.push_back(std::move(sensorData));
    if (pollFramesInThread) {
      // Has to exist before the thread starts, since the first thing PollFramesThread does is wait
      // on it.
      record->threadStopEvent = std::make_unique<AutoResetEvent>(false);
      // std::thread has no name of its own; the interface's class name and device index
      // (e.g. "DummyK4AInterface0") name it in pollThreadNames.
      pollThreadNames.push_back(className + std::to_string(deviceIndex));
      record->pollFramesThread = std::make_unique<std::thread>(&KinectManager::PollFramesThread, this, record);
    }
  } catch (const std::exception& e) {
    Log::Error(e.what());
    Log::Error("Failed opening " + className + ", device-index: " + std::to_string(deviceIndex));
  }
}

void KinectManager::FinishStartUp() {
  if (consoleLogMessages) Log::Info(std::to_string(sensorDatas.size()) + " sensor(s) opened.");
  if (sensorDatas.empty()) {
    kinectInitialized = false;
    const std::string message = "No suitable depth-sensor found. Please check the connected devices and installed SDKs.";
    Log::Error(message);
    if (statusInfoText) SetStatusText(message);
    return;
  }
  kinectInitialized = true;
  // One sensor gives a null merger, two or more give a merger over all records. It is set before
  // the started event so that listeners can already query it.
  userBodyMerger = sensorDatas.size() > 1 ? std::make_shared<KinectUserBodyMerger>(sensorDatas) : nullptr;
  FireOnDepthSensorsStarted();
}

void KinectManager::PollFramesThread(SensorData* sensorData) {
  // A zero timeout tests the stop event without blocking. Until start-up finishes the loop only
  // yields, yet it can still be stopped.
  while (!sensorData->threadStopEvent->WaitOne(std::chrono::milliseconds(0))) {
    if (kinectInitialized) {
      KinectInterop::PollSensorFrames(sensorData);
      std::this_thread::sleep_for(std::chrono::milliseconds(KinectInterop::THREAD_SLEEP_TIME_MS));
    } else {
      std::this_thread::yield();
    }
  }
}

void KinectManager::StopDepthSensors() {
  // Makes repeated calls harmless: a second stop finds the flag false and does not fire the
  // stopped event again.
  if (!kinectInitialized) return;
  // Runs backwards so that erasing entry i never shifts one still to be visited: with three
  // sensors the order is 2, 1, 0.
  for (int i = static_cast<int>(sensorDatas.size()) - 1; i >= 0; --i) {
    SensorData* sensorData = sensorDatas[i].get();
    if (consoleLogMessages) {
      Log::Info("Closing S" + std::to_string(i) + ": " + sensorInterfaces[i]->GetInterfaceClassName());
    }
    if (sensorData->pollFramesThread) {
      sensorData->threadStopEvent->Set();
      // The join must precede both the reset of the event, which the thread reads in its loop
      // condition, and CloseSensor, which works on the record the thread polls.
      sensorData->pollFramesThread->join();
      sensorData->pollFramesThread.reset();
      sensorData->threadStopEvent.reset();
    }
    KinectInterop::CloseSensor(sensorData);
    sensorDatas.erase(sensorDatas.begin() + i);
    // Erased together with the data entry, because both lists are read with the same index.
    sensorInterfaces.erase(sensorInterfaces.begin() + i);
  }
  pollThreadNames.clear();
  kinectInitialized = false;
  FireOnDepthSensorsStopped();
}

}  // namespace orvane
