#pragma once
// Common base of the sensor components: settings, the raw-frame hand-off between the poll
// thread and the frame tick, the depth and user histograms, and the sensor pose. The GPU passes
// are in DepthSensorBaseTextures.cpp and DepthSensorBaseFrames.cpp, the coordinate mapping in
// DepthSensorBaseMapping.cpp and the network description in DepthSensorBaseNet.cpp.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Component.h"
#include "kinect/BodyData.h"
#include "kinect/sensors/BodyTrackerPort.h"
#include "kinect/sensors/DepthSensorInterface.h"
#include "kinect/sensors/FrameSlot.h"
#include "kinect/sensors/GpuPass.h"
#include "kinect/sensors/SensorSettings.h"
#include "math/Matrix4x4.h"

namespace orvane {

class ComputeBuffer;
class ComputeShader;
class RenderTexture;
class Texture2D;

class DepthSensorBase : public Component, public DepthSensorInterface, public DepthSensorSettings {
 public:
  using PointCloudResolution = orvane::PointCloudResolution;

  static constexpr int MAX_DEPTH_DISTANCE_MM = 10000;
  static constexpr int MAX_BODY_QUEUE_LENGTH = 3;
  static constexpr bool getAllSensorFrames = false;

  // Settings beyond DepthSensorSettings: outputs, not copied with the settings.
  // When set, receives the point-cloud vertices (x, y, z, 1; zero where no point) every depth frame.
  std::shared_ptr<RenderTexture> pointCloudVertexTexture;
  // When set, receives the color of each point-cloud vertex.
  std::shared_ptr<RenderTexture> pointCloudColorTexture;

  DepthSensorBase();
  ~DepthSensorBase() override;

  void Awake() override;

  // The settings record of this kind decoded from JSON (missing keys keep their defaults; a
  // number that does not fit its field is refused with std::runtime_error).
  static std::shared_ptr<BaseSensorSettings> DecodeSettings(const nlohmann::json& json);

 protected:
  // Copies the settings (not the state) into a new component, for Clone.
  void CopySettingsTo(DepthSensorBase& other) const;

  // GetSensorSettings / SetSensorSettings of a kind whose record is SensorSettingsRecord<Part>:
  // the base fields and the component's `part`. A record of another kind (or none) is replaced
  // by a new one on the way out and gives only its base fields on the way in.
  template <class Part>
  std::shared_ptr<BaseSensorSettings> GetSettingsRecord(std::shared_ptr<BaseSensorSettings> settings,
                                                        const Part& part) {
    auto record = std::dynamic_pointer_cast<SensorSettingsRecord<Part>>(settings);
    if (!record) record = std::make_shared<SensorSettingsRecord<Part>>();
    DepthSensorBase::GetSensorSettings(record);
    static_cast<Part&>(*record) = part;
    return record;
  }
  template <class Part>
  void SetSettingsRecord(const std::shared_ptr<BaseSensorSettings>& settings, Part& part) {
    if (!settings) return;
    DepthSensorBase::SetSensorSettings(settings);
    if (auto record = std::dynamic_pointer_cast<SensorSettingsRecord<Part>>(settings)) part = *record;
  }

 public:

  // DepthSensorInterface.
  std::string GetSensorDeviceId() override { return sensorDeviceId; }
  std::shared_ptr<BaseSensorSettings> GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) override;
  void SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  void EnablePoseStream(SensorData* sensorData, bool bEnable) override;
  void SetMinMaxInfraredValues(float minValue, float maxValue) override;
  void InitSensorData(SensorData* sensorData, SensorHost* host) override;
  bool IsSensorDataValid() override { return true; }
  void PollSensorFrames(SensorData*) override {}
  void PollCoordTransformFrames(SensorData*) override {}
  void ProcessSensorDataInThread(SensorData* sensorData) override;
  bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) override;
  bool UpdateTransformedFrameTextures(SensorData* sensorData, SensorHost* host) override;
  bool UpdateSensorTextures(SensorData* sensorData, SensorHost* host, uint64_t prevDepthFrameTime,
                            uint64_t prevIrFrameTime) override;
  Transform* GetSensorTransform() override;
  Matrix4x4 GetSensorToWorldMatrix() override;
  void SetSensorToWorldMatrix(const Vector3& sensorWorldPosition, const Quaternion& sensorWorldRotation,
                              bool isUpdateTransform) override;
  void SetSensorToWorldMatrix(const Matrix4x4& mSensor2World, bool isUpdateTransform) override;
  SpaceTable GetDepthCameraSpaceTable(SensorData* sensorData) override;
  SpaceTable GetColorCameraSpaceTable(SensorData* sensorData) override;
  Vector3 MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) override;
  Vector2 MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos) override;
  Vector3 MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos, uint16_t depthVal) override;
  Vector2 MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos) override;
  Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) override;
  Vector2 MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist,
                                     int maxDist) override;
  Vector2Int GetPointCloudTexResolution(SensorData* sensorData) override;
  std::unique_ptr<KinectInterop::NetSensorData> GetNetSensorData(SensorData* sensorData) override;
  void SetNetSensorData(const KinectInterop::NetSensorData* netSensorData, SensorData* sensorData,
                        SensorHost* host) override;
  std::unique_ptr<KinectInterop::NetPoseData> GetSensorNetPoseData(SensorData* sensorData) override;
  void SetSensorNetPoseData(const KinectInterop::NetPoseData* netPoseData, SensorData* sensorData,
                            SensorHost* host) override;
  void EnableDepthCameraColorFrame(SensorData* sensorData, bool isEnable) override;
  void EnableColorCameraDepthFrame(SensorData* sensorData, bool isEnable) override;
  const std::vector<uint16_t>* GetColorCameraDepthFrame(SensorData* sensorData, std::vector<uint16_t>& copyToFrame,
                                                        uint64_t& frameTime) override;
  const std::vector<uint8_t>* GetColorCameraDepthFrameBytes(SensorData* sensorData,
                                                            std::vector<uint8_t>& copyToFrame,
                                                            uint64_t& frameTime) override;
  void EnableColorCameraBodyIndexFrame(SensorData* sensorData, bool isEnable) override;
  // The newest color-in-depth-camera texture (null when not enabled); copies it into
  // `copyToTex2D` when given and newer than `frameTime`, and updates `frameTime`.
  Texture2D* GetDepthCameraColorFrameTexture(SensorData* sensorData, Texture2D* copyToTex2D,
                                             uint64_t& frameTime) override;
  const std::vector<uint8_t>* GetColorCameraBodyIndexFrame(SensorData* sensorData, std::vector<uint8_t>& copyToFrame,
                                                           uint64_t& frameTime) override;

  // Camera model of the concrete sensor; the base has none and returns zero.
  virtual Vector3 UnprojectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector2& pixel, float depth);
  // UnprojectPoint for the pixels (0, y) .. (width - 1, y) into out[0..width); a model may solve a
  // row faster than pixel by pixel.
  virtual void UnprojectRow(const KinectInterop::CameraIntrinsics& intr, int y, int width, float depth, Vector3* out);
  virtual Vector2 ProjectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector3& point);
  virtual Vector3 TransformPoint(const KinectInterop::CameraExtrinsics& extr, const Vector3& point);

  // hFOV and vFOV (degrees) from the image size and the focal lengths.
  static void EstimateFOV(KinectInterop::CameraIntrinsics& intr);

  // The rotation of the sensor pose with its Euler z negated when sensorRotFlipZ.
  Quaternion GetSensorRotationNotZFlipped(bool bInverted);

  struct BodyTrackerState;
  // Body tracking worker (DepthSensorBaseBodyTracking.cpp): a concrete sensor calls
  // InitBodyTracking when it opens and PollBodyFrame with every capture on its poll thread;
  // CloseSensor stops it. InitBodyTracking is true when a tracker runs afterwards.
  bool InitBodyTracking(KinectInterop::FrameSource dwFlags, SensorData* sensorData,
                        const BodyTracking::TrackerFactory& createTracker, bool bCreateTracker);
  // The capture behind the newest converted body frame (or null); pushes `capture` to the tracker.
  BodyTracking::CapturePtr PollBodyFrame(SensorData* sensorData, const BodyTracking::CapturePtr& capture);
  bool HasBodyTracker() const;
  // Name of the body tracker thread: "BT-" + class name + device index.
  std::string GetBodyTrackerThreadName() const;
  // Captures in the tracker's queue.
  int GetBodyQueueCount() const;
  // Folder of the body tracker's runtime files, copied into the working folder when the tracker
  // starts; empty: no copy.
  std::string bodyTrackingSdkFolder;

  // Unlocked state read by the tracking manager and the derived sensors.
  KinectInterop::FrameSource frameSourceFlags = KinectInterop::FrameSource::TypeNone;
  bool isSyncDepthAndColor = false;
  bool isSyncBodyAndDepth = false;
  bool consoleLogMessages = false;
  std::string sensorDeviceId;
  KinectInterop::DepthSensorPlatform sensorPlatform = KinectInterop::DepthSensorPlatform::None;
  Vector3 sensorRotOffset;  // Euler degrees
  bool sensorRotFlipZ = false;
  bool sensorRotIgnoreY = false;
  float sensorRotValueY = 0.0f;
  float minInfraredValue = 0.0f;
  float maxInfraredValue = 0.0f;

 protected:
  // Stops the body tracker thread and the tracker; releases what is still queued.
  virtual void StopBodyTracking();
  // Steps of the body conversion, in this order after the joints are converted.
  virtual void CalcBodyHandStates(KinectInterop::BodyData& bodyData, uint64_t bodyTimestamp);
  virtual void CalcBodySpecialJoints(KinectInterop::BodyData& bodyData);
  virtual void CalcBodyJointOrients(KinectInterop::BodyData& bodyData);
  // One pass of the body tracker thread (exposed for tests): pops the newest frame and converts it.
  void BodyTrackerIteration(SensorData* sensorData);

  // GPU passes (point cloud, transformed frames, raw textures): each is created when someone
  // wants its output, updated every frame tick with new frames and disposed when unwanted.
  // The parsed pointCloudPlayerList: items trimmed and parsed as int, -1 for one that does not
  // parse; empty for an empty list.
  virtual std::vector<int> GetPointCloudPlayerIndices();
  virtual bool CreatePointCloudVertexShader(SensorData* sensorData);
  virtual void UpdatePointCloudVertexShader(SensorData* sensorData, SensorHost* host);
  virtual void DisposePointCloudVertexShader(SensorData* sensorData);
  virtual bool CreatePointCloudColorShader(SensorData* sensorData);
  virtual bool UpdatePointCloudColorShader(SensorData* sensorData);
  virtual void DisposePointCloudColorShader(SensorData* sensorData);
  virtual bool CreateColorDepthShader(SensorData* sensorData);
  virtual bool UpdateColorDepthShader(SensorData* sensorData);
  virtual void DisposeColorDepthShader(SensorData* sensorData);
  virtual bool CreateColorBodyIndexShader(SensorData* sensorData);
  virtual bool UpdateColorBodyIndexShader(SensorData* sensorData);
  virtual void DisposeColorBodyIndexShader(SensorData* sensorData);
  virtual bool CreateDepthTexShader(SensorData* sensorData);
  virtual void DisposeDepthTexShader(SensorData* sensorData);
  virtual bool CreateInfraredTexShader(SensorData* sensorData);
  virtual void DisposeInfraredTexShader(SensorData* sensorData);
  // Body index per listed player (of the host's user slots) among the record's tracked
  // bodies, -1 for a player without a tracked body.
  void GetPointCloudBodyIndices(SensorData* sensorData, SensorHost* host, const std::vector<int>& playerIndices,
                                std::vector<int>& bodyIndices);

  // Transformed frames for concrete PollSensorFrames / PollCoordTransformFrames (poll thread):
  // each copies into its frame when it is enabled and sets the frame time, under its lock.
  bool StoreDepthCamColorFrame(const uint8_t* data, size_t count, uint64_t frameTime);
  bool StoreColorCamDepthFrame(const uint16_t* data, size_t count, uint64_t frameTime);
  bool StoreColorCamBodyIndexFrame(const uint8_t* data, size_t count, uint64_t frameTime);

  // The color-camera depth frame feeds both the color-resolution point cloud and the color-depth
  // pass: it is dropped only when neither still needs it.
  bool ColorCamDepthFrameInUse(SensorData* sensorData) const;
  void ReleaseColorCamDepthFrameIfUnused(SensorData* sensorData);

  // A point of the color camera (millimetres) in the depth camera, for the color-to-depth search;
  // the base applies color2DepthExtr in metres.
  virtual Vector3 ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm);

  // Space table of one camera: the cache when it has the size, else the cache file, else
  // computed with `map` (pixel at 1000 mm) and saved.
  SpaceTable GetCameraSpaceTable(SensorData* sensorData, bool colorCamera, int width, int height);

  // A pose a network peer sent, on the sensor and its record (caller holds poseFrameLock).
  void SetPeerPose(SensorData& sensorData, const Vector3& position, const Quaternion& rotation);

  // Shows the new pose on the transform or the status text, as the host asks.
  void ApplySensorPoseUpdate(SensorHost* host);

  // Raw-frame hand-off for concrete PollSensorFrames (poll thread). A raw buffer is refilled
  // only when the frame tick consumed the previous frame (its raw timestamp equals the record's
  // frame time); otherwise the new frame is dropped and false is returned. The copy and the new
  // timestamp are written together under the buffer's lock; at most the buffer's size is copied.
  bool StoreRawDepthFrame(SensorData* sensorData, const uint16_t* data, size_t count, uint64_t timestamp);
  bool StoreRawColorFrame(SensorData* sensorData, const uint8_t* data, size_t count, uint64_t timestamp);
  bool StoreRawInfraredFrame(SensorData* sensorData, const uint16_t* data, size_t count, uint64_t timestamp);
  // Replaces the private body list (the body tracker's output).
  void StoreBodyFrame(const std::vector<KinectInterop::BodyData>& bodies, uint32_t count, uint64_t timestamp);
  // Replaces the raw body-index image.
  void StoreBodyIndexFrame(const uint8_t* data, size_t count, uint64_t timestamp);

  // The body tracker's output: `count` meaningful entries of `bodies`.
  struct BodyFrame {
    uint32_t count = 0;
    std::vector<KinectInterop::BodyData> bodies;
  };
  // A histogram of the depth frame: counts per millimetre, their running sum, and the points counted.
  struct DepthHistogram {
    std::vector<int> counts;
    std::vector<int> equalized;
    int totalPoints = 0;
  };

  // Raw frames (poll thread stores, frame tick takes), each with its time under its own lock.
  PixelSlot<uint8_t> rawColorImage;
  PixelSlot<uint16_t> rawDepthImage;
  PixelSlot<uint16_t> rawInfraredImage;
  PixelSlot<uint8_t> rawBodyIndexImage;
  FrameSlot<BodyFrame> rawBodyFrame;
  // Histograms of the depth frame, made on the poll thread; empty counts when not wanted.
  FrameSlot<DepthHistogram> depthHistogram;  // every reading
  FrameSlot<DepthHistogram> bodyHistogram;   // readings between min and max distance
  // Transformed frames (poll thread stores, frame tick takes).
  PixelSlot<uint8_t> depthCamColorDataFrame;  // depth size x color stride
  PixelSlot<uint16_t> colorCamDepthDataFrame;  // color size
  PixelSlot<uint8_t> colorCamBodyIndexFrame;  // color size

  std::mutex poseFrameLock;
  Vector3 rawPosePosition;
  Quaternion rawPoseRotation;
  uint64_t rawPoseTimestamp = 0;
  Vector3 sensorPosePosition;
  Quaternion sensorPoseRotation;

  // Body options of the host, read by the body tracker.
  std::atomic<bool> bIgnoreZCoordinates{false};
  std::atomic<bool> bIgnoreInferredJoints{false};

  // Published copies of the raw timestamps: written by the poll thread, read by the frame tick.
  std::atomic<uint64_t> currentColorTimestamp{0};
  std::atomic<uint64_t> currentDepthTimestamp{0};
  std::atomic<uint64_t> currentInfraredTimestamp{0};
  std::atomic<uint64_t> currentPoseTimestamp{0};
  std::atomic<uint64_t> currentBodyTimestamp{0};
  std::atomic<uint64_t> currentBodyIndexTimestamp{0};

  // GPU passes (frame thread).
  GpuPass pointCloudVertexPass;
  GpuPass pointCloudColorPass;
  GpuPass colorDepthPass;
  GpuPass colorBodyIndexPass;
  GpuPass depthTexPass;
  GpuPass infraredTexPass;
  std::unique_ptr<ComputeShader> pointCloudVertexShader;
  int pointCloudVertexKernel = -1;
  Vector2Int pointCloudVertexRes;
  std::vector<int> pointCloudPlayerIndices;
  std::vector<int> pointCloudBodyIndices;
  std::unique_ptr<RenderTexture> pointCloudVertexRT;
  std::unique_ptr<ComputeBuffer> pointCloudSpaceBuffer;
  std::unique_ptr<ComputeBuffer> pointCloudDepthBuffer;
  std::unique_ptr<ComputeBuffer> pointCloudBodyIndexBuffer;
  // Whether the vertex pass made the record's colorBodyIndexBuffer (only then does it release it).
  bool pointCloudOwnsColorBodyIndexBuffer = false;
  Vector2Int pointCloudColorRes;
  std::unique_ptr<Texture2D> pointCloudAlignedColorTex;
  std::vector<uint8_t> colorCamDepthFrameBytes;  // returned by GetColorCameraDepthFrameBytes

  // Space-table caches (frame thread).
  SpaceTable depth2SpaceTable;
  SpaceTable color2SpaceTable;

  std::unique_ptr<BodyTrackerState> bodyTracking;

  Vector3 initialPosePosition;
  Quaternion initialPoseRotation;
  Matrix4x4 matTransformPose = Matrix4x4::identity;
  Matrix4x4 matLocalPose = Matrix4x4::identity;
};

}  // namespace orvane
