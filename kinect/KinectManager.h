#pragma once
// The tracking manager: one instance per process. Opens the depth sensors and polls each on a
// thread of its own, turns their newest body frames (or play-mode text lines) into bodies and
// users every frame, and answers the body and user queries of the rest of the system.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "kinect/BodyData.h"
#include "kinect/KinectGestureManager.h"
#include "kinect/KinectGestureTypes.h"
#include "kinect/KinectTypes.h"
#include "kinect/KinectUserManager.h"
#include "kinect/sensors/SensorData.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector3.h"

namespace orvane {

class BoneOrientationConstraints;
class DepthSensorBase;
struct BaseSensorSettings;
class DepthSensorInterface;
class KinectUserBodyMerger;
class TextLabel;

class KinectManager : public Component, public KinectGestureManager::BodySource {
 public:
  using SensorData = KinectInterop::SensorData;
  using UserDetectionOrder = orvane::UserDetectionOrder;

  enum class DepthTextureType : int32_t { None = 0, RawDepthData = 1, DepthTexture = 2 };
  enum class ColorTextureType : int32_t { None = 0, ColorTexture = 2 };
  enum class InfraredTextureType : int32_t { None = 0, RawInfraredData = 1, InfraredTexture = 2 };
  enum class PoseUsageType : int32_t { None = 0, RawPoseData = 1, DisplayInfo = 10, UpdateTransform = 20 };
  enum class BodyTextureType : int32_t { None = 0, RawBodyData = 1, BodyTexture = 2, UserTexture = 3 };
  enum class DisplayImageType : int32_t {
    None = 0,
    Sensor0ColorImage = 1,
    Sensor0DepthImage = 2,
    Sensor0InfraredImage = 3,
    Sensor1ColorImage = 17,
    Sensor1DepthImage = 18,
    Sensor1InfraredImage = 19,
    Sensor2ColorImage = 33,
    Sensor2DepthImage = 34,
    Sensor2InfraredImage = 35,
    UserBodyImage = 257
  };
  using DepthSensorStartStopEvent = Event<>;

  // Settings.
  bool useMultiCamConfig = false;
  DepthTextureType getDepthFrames = DepthTextureType::RawDepthData;
  ColorTextureType getColorFrames = ColorTextureType::None;
  InfraredTextureType getInfraredFrames = InfraredTextureType::None;
  PoseUsageType getPoseFrames = PoseUsageType::None;
  BodyTextureType getBodyFrames = BodyTextureType::RawBodyData;
  bool pollFramesInThread = true;
  bool syncDepthAndColor = false;
  bool syncBodyAndDepth = false;
  float minUserDistance = 0.0f;       // metres
  float maxUserDistance = 0.0f;       // metres; below 0.01 no limit
  float maxLeftRightDistance = 0.0f;  // metres; below 0.01 no limit
  int maxTrackedUsers = 0;            // 0 no limit
  bool showAllowedUsersOnly = false;
  UserDetectionOrder userDetectionOrder = UserDetectionOrder::Appearance;
  bool ignoreInferredJoints = false;
  bool ignoreZCoordinates = false;
  bool boneOrientationConstraints = true;
  float waitTimeBeforeRemove = 0.0f;  // seconds
  GestureType playerCalibrationPose = GestureType::None;
  KinectUserManager* userManager = nullptr;
  KinectGestureManager* gestureManager = nullptr;
  std::vector<DisplayImageType> displayImages;
  float displayImageWidthPercent = 0.2f;
  TextLabel* statusInfoText = nullptr;
  bool consoleLogMessages = true;
  bool isPlayModeEnabled = false;
  std::string playModeData;  // pending body-frame line of play mode
  DepthSensorStartStopEvent OnDepthSensorsStarted;
  DepthSensorStartStopEvent OnDepthSensorsStopped;

  KinectManager();
  ~KinectManager() override;

  static KinectManager* Instance();

  // Component callbacks.
  std::unique_ptr<Component> Clone() const override;
  void Awake() override;
  void Update() override;
  void OnOverlay() override;
  void OnDestroy() override;

  // ---- Start-up and sensor set ----
  bool IsInitialized() const { return kinectInitialized.load(); }
  bool IsDepthSensorsStarted() const { return kinectInitialized.load(); }
  void StartDepthSensors();
  void StopDepthSensors();
  KinectInterop::FrameSource GetFrameSourceFlags() const;
  // A new child object named after the kind and index, holding the interface of that kind.
  DepthSensorInterface* CreateSensorInterface(KinectInterop::DepthSensorPlatform sensorType, int deviceIndex);
  // The settings record of the kind decoded from JSON text; null for an empty text.
  std::shared_ptr<BaseSensorSettings> GetSensorSettings(KinectInterop::DepthSensorPlatform sensorType,
                                                        const std::string& sJsonSettings);
  void FireOnDepthSensorsStarted() { OnDepthSensorsStarted.Invoke(); }
  void FireOnDepthSensorsStopped() { OnDepthSensorsStopped.Invoke(); }
  int GetSensorCount() const { return static_cast<int>(sensorDatas.size()); }
  // The record of the sensor, or null for a bad index, a record without interface or invalid data.
  SensorData* GetSensorData(int sensorIndex) const;
  // Shows a message on statusInfoText when it is set.
  void SetStatusText(const std::string& text);
  // The last message meant for statusInfoText.
  const std::string& GetStatusText() const { return statusInfoMessage; }
  // The multi-sensor merger; null unless more than one sensor opened.
  KinectUserBodyMerger* GetUserBodyMerger() const { return userBodyMerger.get(); }
  // Names of the running poll threads: interface class name and device index.
  const std::vector<std::string>& GetPollThreadNames() const { return pollThreadNames; }

  // ---- Frame loop and users ----
  void CalibrateUser(uint64_t userId, int bodyIndex, const Vector3& userPos);
  void RemoveUser(uint64_t userId);
  void ClearKinectUsers();
  void ResetJointFilters() {}
  Vector3 avatarRootPosition;
  void SetAvatarRootPos(const Vector3& newRootPosition) { avatarRootPosition = newRootPosition; }

  // Where debug image p (0-based position in displayImages) is drawn on a screen of sw x sh
  // pixels for a texture of texW x texH with the given image scale (negative width or height:
  // mirrored). False when it is not drawn.
  static bool GetDisplayImageRect(int p, float sw, float sh, float widthPercent, int texW, int texH,
                                  const Vector3& imageScale, Rect& rect);

  // ---- Body-frame text and play mode ----
  std::string GetBodyFrameData(float& fCurrentTime, char delimiter);
  bool IsPlayModeEnabled() const { return isPlayModeEnabled; }
  void EnablePlayMode(bool bEnabled);
  bool SetBodyFrameData(const std::string& sLine);

  // ---- Queries ----
  float GetEngineTime() const;
  float GetRealTimeSinceStartup() const;
  Vector3 GetSensorSpaceScale(int sensorIndex) const;
  Matrix4x4 GetSensorToWorldMatrix(int sensorIndex) const;
  uint64_t GetBodyFrameTimestamp() const { return lastBodyFrameTime; }
  uint32_t GetBodyCount() const { return trackedBodiesCount; }
  int GetMaxBodyCount() const { return KinectInterop::Constants::MaxBodyCount; }
  int GetJointCount() const { return KinectInterop::kJointCount; }
  int GetPrimaryBodySensorIndex() const { return btSensorIndex; }
  bool IsTrackedUsersLimited() const { return bLimitedUsers; }
  bool IsUserDetected(int i) const;
  bool IsUserTracked(uint64_t userId) const;
  int GetUsersCount() const;
  std::vector<uint64_t> GetAllUserIds() const;
  int GetMaxUserIndex() const;
  std::vector<int> GetAllUserIndices() const;
  uint64_t GetUserIdByIndex(int i) const;
  int GetUserIndexById(uint64_t userId) const override;
  uint64_t GetPrimaryUserID() const override;
  bool SetPrimaryUserID(uint64_t userId);
  KinectInterop::BodyData GetUserBodyData(uint64_t userId) const;
  Vector3 GetUserPosition(uint64_t userId) const;
  KinectInterop::TrackingState GetJointTrackingState(uint64_t userId, int joint) const;
  bool IsJointTracked(uint64_t userId, int joint) const override;
  Vector3 GetJointPosition(uint64_t userId, int joint) const override;

 private:
  friend class KinectManagerTestAccess;

  void PollFramesThread(SensorData* sensorData);
  void UpdateTrackedBodies(int sensorIndex, SensorData* sensorData);
  void ProcessTrackedBodies();
  // The user's body, or null when the user has none that is tracked.
  const KinectInterop::BodyData* GetUserBody(uint64_t userId) const;
  void CopyResourceToDataFolder(const std::string& resourceName, const std::string& targetPath);

  void ApplyBoneConstraints();
  // Replaces the body list with the merged bodies of all sensors.
  void TakeMergedBodies();

  static KinectManager* instance;

  std::atomic<bool> kinectInitialized{false};  // read by the poll threads
  std::vector<DepthSensorInterface*> sensorInterfaces;
  std::vector<std::unique_ptr<SensorData>> sensorDatas;
  uint64_t lastBodyFrameTime = 0;
  uint32_t trackedBodiesCount = 0;
  std::vector<KinectInterop::BodyData> alTrackedBodies;
  int btSensorIndex = -1;
  int selectedBodyIndex = 255;
  bool bLimitedUsers = false;
  std::shared_ptr<BoneOrientationConstraints> boneConstraints;
  std::shared_ptr<KinectUserBodyMerger> userBodyMerger;
  std::string statusInfoMessage;
  std::vector<std::string> pollThreadNames;
  std::vector<Color> clrUsers = std::vector<Color>(KinectInterop::Constants::MaxBodyCount);
};

}  // namespace orvane
