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
#include "kinect/gestures/KinectGestureManager.h"
#include "kinect/gestures/KinectGestureTypes.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManagerSettings.h"
#include "kinect/KinectTypes.h"
#include "kinect/KinectUserManager.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/sensors/SensorHost.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace orvane {

class BoneOrientationConstraints;
struct CameraView;
class Texture;
class Transform;
class DepthSensorBase;
struct BaseSensorSettings;
class DepthSensorInterface;
class KinectUserBodyMerger;
class TextLabel;

class KinectManager : public Component,
                      public KinectGestureManager::BodySource,
                      public KinectUserManager::Host,
                      public SensorHost,
                      public KinectManagerSettings {
 public:
  using SensorData = KinectInterop::SensorData;
  using UserDetectionOrder = orvane::UserDetectionOrder;
  using JointType = KinectInterop::JointType;
  using JointIndex = KinectInterop::JointIndex;  // a joint as JointType or as its number

  // The stream uses are shared with the sensors (kinect/sensors/SensorHost.h).
  using DepthTextureType = orvane::DepthTextureType;
  using ColorTextureType = orvane::ColorTextureType;
  using InfraredTextureType = orvane::InfraredTextureType;
  using PoseUsageType = orvane::PoseUsageType;
  using BodyTextureType = orvane::BodyTextureType;
  using DisplayImageType = orvane::DisplayImageType;

  // Settings beyond KinectManagerSettings.
  KinectUserManager* userManager = nullptr;
  KinectGestureManager* gestureManager = nullptr;
  bool isPlayModeEnabled = false;
  std::string playModeData;  // pending body-frame line of play mode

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
  // Most sensors a multi-sensor configuration file may list (each gets a poll thread).
  static constexpr int kMaxConfigSensors = 16;

  // ---- What the sensors see of the manager (SensorHost) ----
  SensorHostSettings GetSensorHostSettings() const override;
  void ShowSensorStatus(const std::string& text) override { SetStatusText(text); }
  uint64_t GetUserIdInSlot(int slot) const override { return GetUserIdByIndex(slot); }
  const std::vector<Color>& GetUserBodyIndexColors() override { return GetBodyIndexColors(); }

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
  float GetEngineTime() const override;
  float GetRealTimeSinceStartup() const override;
  Vector3 GetSensorSpaceScale(int sensorIndex) const;
  Vector3 GetBodySensorSpaceScale() const override;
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
  Vector3 GetUserPosition(uint64_t userId) const override;
  KinectInterop::TrackingState GetJointTrackingState(uint64_t userId, JointIndex joint) const;
  bool IsJointTracked(uint64_t userId, JointIndex joint) const override;
  Vector3 GetJointPosition(uint64_t userId, JointIndex joint) const override;

  // ---- Sensor queries: a sensor index without a sensor gives the neutral value ----
  uint64_t GetColorFrameTime(int sensorIndex) const;
  uint64_t GetDepthFrameTime(int sensorIndex) const;
  uint64_t GetInfraredFrameTime(int sensorIndex) const;
  uint64_t GetBodyFrameTime(int sensorIndex) const;
  uint64_t GetBodyIndexFrameTime(int sensorIndex) const;
  int GetColorImageWidth(int sensorIndex) const;
  int GetColorImageHeight(int sensorIndex) const;
  int GetDepthImageWidth(int sensorIndex) const;
  int GetDepthImageHeight(int sensorIndex) const;
  Vector3 GetColorImageScale(int sensorIndex) const;
  Vector3 GetDepthImageScale(int sensorIndex) const;
  Vector3 GetInfraredImageScale(int sensorIndex) const;
  Texture* GetColorImageTex(int sensorIndex) const;
  Texture* GetDepthImageTex(int sensorIndex) const;
  Texture* GetInfraredImageTex(int sensorIndex) const;
  Texture* GetUsersImageTex(int sensorIndex) const;
  Texture* GetUsersImageTex() const { return GetUsersImageTex(btSensorIndex); }
  void SetColorImageTex(int sensorIndex, std::shared_ptr<Texture> tex);
  const std::vector<uint16_t>* GetRawDepthMap(int sensorIndex) const;
  const std::vector<uint16_t>* GetRawInfraredMap(int sensorIndex) const;
  // Depth in millimetres of a pixel inside the depth image; 0 for no reading or outside it.
  uint16_t GetDepthForPixel(int sensorIndex, int x, int y) const;
  uint16_t GetDepthForPixel(int sensorIndex, const Vector2& point) const;
  uint16_t GetDepthForIndex(int sensorIndex, int index) const;
  float GetSensorMinDistance(int sensorIndex) const;
  float GetSensorMaxDistance(int sensorIndex) const;
  void EnableSensorPoseData(int sensorIndex, bool enable);
  void SetSensorMinMaxIrValues(int sensorIndex, float minValue, float maxValue);
  Transform* GetSensorTransform(int sensorIndex) const;
  Vector2 MapSpacePointToDepthCoords(int sensorIndex, const Vector3& spacePos) const;
  Vector2 MapSpacePointToColorCoords(int sensorIndex, const Vector3& spacePos) const;
  Vector3 MapColorPointToSpaceCoords(int sensorIndex, const Vector2& colorPos, uint16_t depthValue) const;
  Vector2 MapDepthPointToColorCoords(int sensorIndex, const Vector2& depthPos, uint16_t depthValue) const;
  Vector2 MapColorPointToDepthCoords(int sensorIndex, const Vector2& colorPos, int minDist, int maxDist) const;
  // With bWorldCoords the point is scaled by the sensor space scale and moved into the world.
  Vector3 MapDepthPointToSpaceCoords(int sensorIndex, const Vector2& depthPos, uint16_t depthValue,
                                     bool bWorldCoords) const;
  int GetSensorBodyCount(int sensorIndex) const;
  uint64_t GetSensorBodyId(int sensorIndex, int bodyIndex) const;
  int GetSensorBodyIndex(int sensorIndex, int bodyIndex) const;
  Vector3 GetSensorJointKinectPosition(int sensorIndex, int bodyIndex, JointIndex joint, bool applySpaceScale) const;
  Vector3 GetSensorJointPosition(int sensorIndex, int bodyIndex, JointIndex joint) const;
  Quaternion GetSensorJointOrientation(int sensorIndex, int bodyIndex, JointIndex joint, bool flip) const;

  // ---- User and joint queries: an id that is not a user with a tracked body gives the neutral value ----
  int GetBodyIndexByUserId(uint64_t userId) const;
  std::vector<int> GetTrackedBodyIndices() const;
  int GetDisplayedBodyIndex() const { return selectedBodyIndex == 255 ? -1 : selectedBodyIndex; }
  void SetDisplayedBodyIndex(int i) { selectedBodyIndex = i < 0 ? 255 : (i & 0xFF); }
  Vector3 GetUserKinectPosition(uint64_t userId, bool applySpaceScale) const;
  Quaternion GetUserOrientation(uint64_t userId, bool flip) const;
  // The joint table entries; a number outside the joints comes back unchanged.
  JointType GetParentJoint(JointIndex joint) const { return KinectInterop::GetParentJoint(joint.Type()); }
  JointType GetNextJoint(JointIndex joint) const { return KinectInterop::GetNextJoint(joint.Type()); }
  Vector3 GetJointKinectPosition(uint64_t userId, JointIndex joint, bool applySpaceScale) const;
  Vector3 GetJointDirection(uint64_t userId, JointIndex joint, bool flipX, bool flipZ) const;
  Vector3 GetDirectionBetweenJoints(uint64_t userId, JointIndex firstJoint, JointIndex secondJoint, bool flipX,
                                    bool flipZ) const;
  Quaternion GetJointOrientation(uint64_t userId, JointIndex joint, bool flip) const;
  // Degrees between the bones to the joint's parent and to its next joint; 0 at an end joint.
  float GetAngleAtJoint(uint64_t userId, JointIndex joint) const;
  KinectInterop::HandState GetLeftHandState(uint64_t userId) const;
  KinectInterop::HandState GetRightHandState(uint64_t userId) const;
  // The box in which a hand moves, in world coordinates; the result starts as bValidBox.
  bool GetLeftHandInteractionBox(uint64_t userId, Vector3& leftBotBack, Vector3& rightTopFront, bool bValidBox) const;
  bool GetRightHandInteractionBox(uint64_t userId, Vector3& leftBotBack, Vector3& rightTopFront,
                                  bool bValidBox) const;
  // Box around the user's tracked joints: world positions, or with a camera their points over
  // the color image drawn in backgroundRect. False unless every bound moved.
  bool GetUserBoundingBox(uint64_t userId, const CameraView* foregroundCamera, int sensorIndex, const Rect& backgroundRect,
                          Vector3& posMin, Vector3& posMax) const;

  // ---- Overlays: joints over the color or depth image drawn in a screen rectangle ----
  // World point, through the camera, of the joint over the color image.
  Vector3 GetJointPosColorOverlay(uint64_t userId, JointIndex joint, int sensorIndex, const CameraView* camera,
                                  const Rect& imageRect) const;
  // Screen point of the joint over the color image.
  Vector2 GetJointPosColorOverlay(uint64_t userId, JointIndex joint, int sensorIndex, const Rect& imageRect) const;
  Vector3 GetJointPosDepthOverlay(uint64_t userId, JointIndex joint, int sensorIndex, const CameraView* camera,
                                  const Rect& imageRect) const;
  // World point of depth pixel (dx, dy); a depth of 0 is read from the depth map.
  Vector3 GetPosDepthOverlay(int dx, int dy, uint16_t depth, int sensorIndex, const CameraView* camera,
                             const Rect& imageRect) const;
  // The joint's color-image point mapped back to sensor space and into the world.
  Vector3 GetJointPosColorOverlayToDepthSpace(uint64_t userId, JointIndex joint, int sensorIndex) const;
  // Position of the joint in the depth or color image as fractions of the image size.
  Vector2 GetJointDepthMapPos(uint64_t userId, JointIndex joint, int sensorIndex) const;
  Vector2 GetJointColorMapPos(uint64_t userId, JointIndex joint, int sensorIndex) const;
  // Centred rectangle with the image's aspect over the camera's pixel rectangle (or the screen).
  Rect GetForegroundRectDepth(int sensorIndex, const CameraView* foregroundCamera) const;
  Rect GetForegroundRectColor(int sensorIndex, const CameraView* foregroundCamera) const;
  // Colors by body index for the body image: users get yellow (slot 0) or the slot's color.
  const std::vector<Color>& GetBodyIndexColors();
  // Joints of the user bounding box.
  static const std::vector<JointType>& UBB_Joints();

 private:
  friend class KinectManagerTestAccess;

  // Start-up steps of StartDepthSensors.
  std::vector<DepthSensorInterface*> FindSceneSensors();
  // Replaces the candidates with the file's sensor set; false when the file is missing or empty.
  bool LoadSensorsFromConfig(std::vector<DepthSensorInterface*>& candidates);
  void DestroySensors(const std::vector<DepthSensorInterface*>& sensors);
  DepthSensorInterface* AddDefaultSensor();
  void OpenSensors(const std::vector<DepthSensorInterface*>& candidates, KinectInterop::FrameSource flags);
  void OpenSensorAt(int position, DepthSensorInterface* sensor, KinectInterop::FrameSource flags);
  void FinishStartUp();
  void PollFramesThread(SensorData* sensorData);
  void UpdateTrackedBodies(int sensorIndex, SensorData* sensorData);
  void ProcessTrackedBodies();
  // The user's body, or null when the user has none that is tracked.
  const KinectInterop::BodyData* GetUserBody(uint64_t userId) const;
  // A joint of the user's body; null without the body or for a joint outside 0..31.
  const KinectInterop::JointData* GetUserJoint(uint64_t userId, JointIndex joint) const;
  // A user joint mapped from sensor space to its depth pixel, the depth there and its color pixel.
  struct JointColorPoint {
    SensorData* sensorData = nullptr;
    Vector3 kinectPos;
    Vector2 depthPos;
    uint16_t depth = 0;
    Vector2 colorPos;
  };
  // False when the user has no body, the sensor or joint is bad, or a step maps to nothing
  // (zero sensor point, zero depth pixel or depth, zero or non-finite color x).
  bool GetJointColorPoint(uint64_t userId, JointIndex joint, int sensorIndex, JointColorPoint& point) const;
  // Screen point of the joint over the color image drawn in imageRect, and the joint's sensor
  // space z; false when the joint or its depth pixel cannot be mapped.
  bool GetColorOverlayScreenPoint(uint64_t userId, JointIndex joint, int sensorIndex, const Rect& imageRect,
                                  Vector2& screen, float& jointZ) const;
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
  bool mergedBodiesTaken = false;  // the merger's list replaced the bodies in this frame tick
  std::string statusInfoMessage;
  std::vector<std::string> pollThreadNames;
  std::vector<Color> clrUsers = std::vector<Color>(KinectInterop::Constants::MaxBodyCount, Color::clear);
};

}  // namespace orvane
