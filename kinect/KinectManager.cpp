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
#include "kinect/sensors/DummyK4AInterface.h"
#include "kinect/sensors/Kinect4AzureInterface.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {

using KinectInterop::DepthSensorPlatform;
using KinectInterop::FrameSource;

KinectManager* KinectManager::instance = nullptr;

KinectManager::KinectManager() = default;

KinectManager::~KinectManager() {
  if (instance == this) {
    StopDepthSensors();
    instance = nullptr;
  }
}

KinectManager* KinectManager::Instance() { return instance; }

std::unique_ptr<Component> KinectManager::Clone() const {
  auto copy = std::make_unique<KinectManager>();
  copy->SetEnabled(Enabled());
  copy->useMultiCamConfig = useMultiCamConfig;
  copy->getDepthFrames = getDepthFrames;
  copy->getColorFrames = getColorFrames;
  copy->getInfraredFrames = getInfraredFrames;
  copy->getPoseFrames = getPoseFrames;
  copy->getBodyFrames = getBodyFrames;
  copy->pollFramesInThread = pollFramesInThread;
  copy->syncDepthAndColor = syncDepthAndColor;
  copy->syncBodyAndDepth = syncBodyAndDepth;
  copy->minUserDistance = minUserDistance;
  copy->maxUserDistance = maxUserDistance;
  copy->maxLeftRightDistance = maxLeftRightDistance;
  copy->maxTrackedUsers = maxTrackedUsers;
  copy->showAllowedUsersOnly = showAllowedUsersOnly;
  copy->userDetectionOrder = userDetectionOrder;
  copy->ignoreInferredJoints = ignoreInferredJoints;
  copy->ignoreZCoordinates = ignoreZCoordinates;
  copy->boneOrientationConstraints = boneOrientationConstraints;
  copy->waitTimeBeforeRemove = waitTimeBeforeRemove;
  copy->playerCalibrationPose = playerCalibrationPose;
  copy->displayImages = displayImages;
  copy->displayImageWidthPercent = displayImageWidthPercent;
  copy->statusInfoText = statusInfoText;
  copy->consoleLogMessages = consoleLogMessages;
  copy->OnDepthSensorsStarted = OnDepthSensorsStarted;
  copy->OnDepthSensorsStopped = OnDepthSensorsStopped;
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
  if (userManager && !userManager->kinectManager) userManager->kinectManager = this;
  if (!gestureManager) {
    gestureManager = GetComponent<KinectGestureManager>();
    if (!gestureManager) gestureManager = AddComponent<KinectGestureManager>();
  }

  boneConstraints = std::make_shared<BoneOrientationConstraints>();
  boneConstraints->AddDefaultConstraints();
  boneConstraints->SetDebugText(statusInfoText);

  StartDepthSensors();
}

void KinectManager::OnDestroy() {
  if (instance != this) return;
  StopDepthSensors();
  instance = nullptr;
}

void KinectManager::SetStatusText(const std::string& text) {
  statusInfoMessage = text;
  if (statusInfoText) statusInfoText->SetText(text);
}

KinectInterop::FrameSource KinectManager::GetFrameSourceFlags() const {
  FrameSource flags = FrameSource::TypeNone;
  if (getColorFrames != ColorTextureType::None) flags |= FrameSource::TypeColor;
  if (getDepthFrames != DepthTextureType::None) flags |= FrameSource::TypeDepth;
  if (getInfraredFrames != InfraredTextureType::None) flags |= FrameSource::TypeInfrared;
  if (getPoseFrames != PoseUsageType::None) flags |= FrameSource::TypePose;
  if (getBodyFrames != BodyTextureType::None) flags |= FrameSource::TypeBody | FrameSource::TypeBodyIndex;
  return flags;
}

DepthSensorInterface* KinectManager::CreateSensorInterface(DepthSensorPlatform sensorType, int deviceIndex) {
  std::unique_ptr<DepthSensorBase> sensor;
  switch (sensorType) {
    case DepthSensorPlatform::Kinect4Azure:
      sensor = std::make_unique<Kinect4AzureInterface>();
      break;
    case DepthSensorPlatform::DummyK4A:
      sensor = std::make_unique<DummyK4AInterface>();
      break;
    default:
      // RealSense and network sensor interfaces do not exist yet.
      throw std::runtime_error("Cannot create sensor interface of type: " + KinectInterop::ToString(sensorType));
  }
  Engine& engine = GetSceneObject()->GetEngine();
  SceneObject* object =
      engine.CreateObject(KinectInterop::ToString(sensorType) + std::to_string(deviceIndex), GetSceneObject());
  object->GetTransform().SetPositionAndRotation(Vector3::zero, Quaternion::identity);
  return object->AddComponent(std::move(sensor));
}

std::shared_ptr<BaseSensorSettings> KinectManager::GetSensorSettings(DepthSensorPlatform sensorType,
                                                                     const std::string& sJsonSettings) {
  if (sJsonSettings.empty()) return nullptr;
  const nlohmann::json j = nlohmann::json::parse(sJsonSettings);
  auto readBase = [&j](BaseSensorSettings& s) {
    auto get = [&j](const char* key, auto& value) {
      if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(value);
    };
    int mode = static_cast<int>(s.deviceStreamingMode);
    get("deviceStreamingMode", mode);
    s.deviceStreamingMode = static_cast<KinectInterop::DeviceStreamingMode>(mode);
    get("deviceIndex", s.deviceIndex);
    get("recordingFile", s.recordingFile);
    get("minDistance", s.minDistance);
    get("maxDistance", s.maxDistance);
    return get;
  };
  switch (sensorType) {
    case DepthSensorPlatform::DummyK4A: {
      auto settings = std::make_shared<BaseSensorSettings>();
      readBase(*settings);
      return settings;
    }
    case DepthSensorPlatform::Kinect4Azure: {
      auto settings = std::make_shared<Kinect4AzureInterface::K4ASensorSettings>();
      auto get = readBase(*settings);
      int color = static_cast<int>(settings->colorCameraMode), depth = static_cast<int>(settings->depthCameraMode),
          sync = static_cast<int>(settings->deviceSyncMode);
      get("colorCameraMode", color);
      get("depthCameraMode", depth);
      get("deviceSyncMode", sync);
      settings->colorCameraMode = static_cast<Kinect4AzureInterface::ColorCameraMode>(color);
      settings->depthCameraMode = static_cast<Kinect4AzureInterface::DepthCameraMode>(depth);
      settings->deviceSyncMode = static_cast<Kinect4AzureInterface::WiredSyncMode>(sync);
      get("subDeviceDelayUsec", settings->subDeviceDelayUsec);
      get("flipImuRotation", settings->flipImuRotation);
      get("playbackPosSeconds", settings->playbackPosSeconds);
      get("loopPlayback", settings->loopPlayback);
      return settings;
    }
    default:
      throw std::runtime_error("Cannot create settings for sensor type: " + KinectInterop::ToString(sensorType));
  }
}

KinectInterop::SensorData* KinectManager::GetSensorData(int sensorIndex) const {
  if (sensorIndex < 0 || sensorIndex >= static_cast<int>(sensorDatas.size())) return nullptr;
  SensorData* sensorData = sensorDatas[sensorIndex].get();
  if (!sensorData || !sensorData->sensorInterface || !sensorData->sensorInterface->IsSensorDataValid()) return nullptr;
  return sensorData;
}

void KinectManager::CopyResourceToDataFolder(const std::string& resourceName, const std::string& targetPath) {
  const auto bytes = Resources::LoadBytes(resourceName);
  if (!bytes) {
    Log::Warning("Resource not found: " + resourceName);
    return;
  }
  Log::Info("Copying '" + resourceName + "' to: " + targetPath);
  const auto slash = targetPath.find_last_of("/\\");
  if (slash != std::string::npos) Files::CreateFolder(targetPath.substr(0, slash));
  if (!Files::WriteAllBytes(targetPath, *bytes)) Log::Error("Cannot write file: " + targetPath);
}

namespace {

constexpr size_t kMaxConfigBytes = 16u << 20;

Vector3 ReadXyz(const nlohmann::json& j) {
  Vector3 v;
  if (!j.is_object()) return v;
  v.x = j.value("x", 0.0f);
  v.y = j.value("y", 0.0f);
  v.z = j.value("z", 0.0f);
  return v;
}

}  // namespace

void KinectManager::StartDepthSensors() {
  try {
    const FrameSource flags = GetFrameSourceFlags();

    std::vector<DepthSensorInterface*> candidates;
    auto addCandidate = [&candidates](DepthSensorInterface* s) {
      // Interfaces destroyed earlier in this frame (a previous start-up) are gone already.
      if (auto* c = dynamic_cast<Component*>(s); c && c->IsDestroyed()) return;
      if (std::find(candidates.begin(), candidates.end(), s) == candidates.end()) candidates.push_back(s);
    };
    for (auto* s : GetSceneObject()->GetComponents<DepthSensorInterface>()) addCandidate(s);
    for (auto* s : GetSceneObject()->GetComponentsInChildren<DepthSensorInterface>()) addCandidate(s);

    if (useMultiCamConfig) {
      const std::string& fileName = KinectInterop::MULTI_CAM_CONFIG_FILE_NAME;
      const std::string path = KinectInterop::GetDataFilePath(fileName);
      if (!Files::FileExists(path)) CopyResourceToDataFolder(fileName, path);

      const auto text = Files::ReadAllText(path, kMaxConfigBytes);
      if (!text || text->empty()) {
        Log::Error("Can't find config file: " + fileName);
      } else {
        const nlohmann::json config = nlohmann::json::parse(*text);
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
          auto* component = dynamic_cast<Component*>(*it);
          if (!component) continue;
          // An interface on the manager's own object goes alone: destroying that object would
          // destroy the manager.
          if (component->GetSceneObject() == GetSceneObject())
            Destroy(component);
          else
            Destroy(component->GetSceneObject());
        }
        candidates.clear();

        const auto camPose = config.find("camPose");
        const auto settings = config.find("settings");
        if (camPose == config.end() || settings == config.end() || !camPose->is_array() || !settings->is_array() ||
            camPose->size() != settings->size()) {
          throw std::runtime_error("Invalid multi-camera config. Probably CamPoses and Settings don't match.");
        }
        for (size_t i = 0; i < camPose->size(); ++i) {
          const nlohmann::json& pose = (*camPose)[i];
          const auto sensorType = static_cast<DepthSensorPlatform>(pose.value("sensorType", 0));
          DepthSensorInterface* sensor = CreateSensorInterface(sensorType, pose.value("sensorIndex", 0));
          const nlohmann::json& settingsText = (*settings)[i];
          if (auto record = GetSensorSettings(sensorType, settingsText.is_string() ? settingsText.get<std::string>()
                                                                                   : std::string())) {
            sensor->SetSensorSettings(record);
          }
          const Vector3 position = ReadXyz(pose.value("position", nlohmann::json::object()));
          const Vector3 rotation = ReadXyz(pose.value("rotation", nlohmann::json::object()));
          sensor->SetSensorToWorldMatrix(position, Quaternion::Euler(rotation), true);
          candidates.push_back(sensor);
        }
      }
    }

    if (candidates.empty()) {
      GetTransform().SetPositionAndRotation(Vector3(0.0f, 1.0f, 0.0f), Quaternion::identity);
      candidates.push_back(AddComponent<Kinect4AzureInterface>());
    }

    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
      DepthSensorInterface* sensor = candidates[i];
      auto* base = dynamic_cast<DepthSensorBase*>(sensor);
      const std::string className = sensor->GetInterfaceClassName();
      const bool enabled = !base || base->Enabled();
      const auto mode = base ? base->deviceStreamingMode : KinectInterop::DeviceStreamingMode::ConnectedSensor;
      const int deviceIndex = base ? base->deviceIndex : 0;
      if (!enabled || mode == KinectInterop::DeviceStreamingMode::Disabled || deviceIndex < 0) {
        if (consoleLogMessages) Log::Info("S" + std::to_string(i) + ": " + className + " disabled.");
        continue;
      }
      if (consoleLogMessages) {
        Log::Info("Opening S" + std::to_string(i) + ": " + className + ", device-index: " +
                  std::to_string(deviceIndex));
      }
      try {
        std::unique_ptr<SensorData> sensorData = sensor->OpenSensor(this, flags, syncDepthAndColor, syncBodyAndDepth);
        if (!sensorData) continue;
        sensorData->sensorInterface = sensor;
        sensorData->sensorIntPlatform = sensor->GetSensorPlatform();
        KinectInterop::InitSensorData(sensorData.get(), this);
        SensorData* record = sensorData.get();
        sensorInterfaces.push_back(sensor);
        sensorDatas.push_back(std::move(sensorData));
        if (pollFramesInThread) {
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

    if (consoleLogMessages) Log::Info(std::to_string(sensorDatas.size()) + " sensor(s) opened.");

    if (sensorDatas.empty()) {
      kinectInitialized = false;
      const std::string message =
          "No suitable depth-sensor found. Please check the connected devices and installed SDKs.";
      Log::Error(message);
      if (statusInfoText) SetStatusText(message);
    } else {
      kinectInitialized = true;
      userBodyMerger = sensorDatas.size() > 1 ? std::make_shared<KinectUserBodyMerger>(sensorDatas) : nullptr;
      FireOnDepthSensorsStarted();
    }
  } catch (const std::exception& e) {
    Log::Error(e.what());
    Log::Error(std::string("Start-up failed: ") + e.what());
    if (statusInfoText) SetStatusText(e.what());
  }
}

void KinectManager::PollFramesThread(SensorData* sensorData) {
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
  if (!kinectInitialized) return;
  for (int i = static_cast<int>(sensorDatas.size()) - 1; i >= 0; --i) {
    SensorData* sensorData = sensorDatas[i].get();
    if (consoleLogMessages) {
      Log::Info("Closing S" + std::to_string(i) + ": " + sensorInterfaces[i]->GetInterfaceClassName());
    }
    if (sensorData->pollFramesThread) {
      sensorData->threadStopEvent->Set();
      sensorData->pollFramesThread->join();
      sensorData->pollFramesThread.reset();
      sensorData->threadStopEvent.reset();
    }
    KinectInterop::CloseSensor(sensorData);
    sensorDatas.erase(sensorDatas.begin() + i);
    sensorInterfaces.erase(sensorInterfaces.begin() + i);
  }
  pollThreadNames.clear();
  kinectInitialized = false;
  FireOnDepthSensorsStopped();
}

}  // namespace orvane
