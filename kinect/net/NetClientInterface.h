#pragma once
// A sensor without a device of its own: it connects to a sensor stream server and rebuilds the
// remote sensor's record from the streams. Handlers on the connection threads fill the private
// raw buffers under their locks; the frame tick hands them over as for any sensor. Finds the
// server by discovery when asked, keeps the control connection alive, notices a silent or lost
// server and reconnects.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kinect/net/NetFrameSync.h"
#include "kinect/net/TcpNetClient.h"
#include "kinect/sensors/DepthSensorBase.h"

namespace orvane {

class TextLabel;
class Texture2D;

// Settings copied with the sensor settings (and read from the multi-sensor configuration file).
struct NetSensorModes {
  std::string serverHost = "localhost";
  int serverBasePort = 11000;
  bool getBodyIndexFrames = true;
};

struct NetComponentSettings {
  bool autoServerDiscovery = true;
  // Where the discovery request goes (the broadcast address, or one server's address).
  std::string discoveryTarget = "255.255.255.255";
  // Off: opening connects nothing; the streams are fed through HandleMessage only (replays,
  // fuzzing).
  bool connectToServer = true;
};

class NetClientInterface : public DepthSensorBase, public NetSensorModes, public NetComponentSettings {
 public:
  using NetSensorSettings = SensorSettingsRecord<NetSensorModes>;

  static constexpr int THREAD_WAIT_TIME_MS = 100;
  static constexpr uint64_t keepAliveInterval = 20'000'000;  // 2 s
  static constexpr uint64_t disconnectAfter = 300'000'000;   // 30 s
  static constexpr uint64_t reconnectAfter = 50'000'000;     // 5 s
  static constexpr uint64_t waitTimeout = 50'000'000;        // 5 s, every blocking wait
  static constexpr int kMaxImageSide = 4096;                 // largest image side a server may describe

  TextLabel* clientStatusText = nullptr;

  NetClientInterface();
  ~NetClientInterface() override;

  static std::shared_ptr<BaseSensorSettings> DecodeSettings(const nlohmann::json& json);

  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::NetSensor;
  }
  std::string GetInterfaceClassName() const override { return "NetClientInterface"; }
  std::unique_ptr<Component> Clone() const override;
  std::shared_ptr<BaseSensorSettings> GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) override;
  void SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) override;
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  bool IsSensorDataValid() override;
  bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) override;
  SpaceTable GetDepthCameraSpaceTable(SensorData* sensorData) override;
  SpaceTable GetColorCameraSpaceTable(SensorData* sensorData) override;
  // The camera model of the remote sensor: for the depth-camera family its lens model on the
  // described calibration (the answers of the local sensor, in the same units); for others the
  // server's space tables. Without what it needs it answers zero (not ready).
  Vector3 UnprojectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector2& pixel, float depth) override;
  void UnprojectRow(const KinectInterop::CameraIntrinsics& intr, int y, int width, float depth, Vector3* out) override;
  Vector2 ProjectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector3& point) override;
  Vector3 TransformPoint(const KinectInterop::CameraExtrinsics& extr, const Vector3& point) override;
  Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) override;
  // Poll thread: the newest received depth frame becomes the raw depth frame (this thread is the
  // only writer of it, as the histograms that read it expect).
  void PollSensorFrames(SensorData* sensorData) override;
  // Waits up to 5 s for the size of the chosen resolution to be described.
  Vector2Int GetPointCloudTexResolution(SensorData* sensorData) override;

  // Sends the discovery request and waits up to 5 s for a valid answer (others are skipped);
  // true when one set the host and port.
  bool BroadcastServerDiscovery();
  // Applies a discovery answer ("KNS|host|port|..."); false when it is not one.
  bool ApplyDiscoveryResponse(const std::string& response);
  // Whether the text is a discovery answer ApplyDiscoveryResponse takes.
  static bool IsDiscoveryResponse(const std::string& response);

  // Messages received per stream (for tools and tests).
  uint64_t ReceivedCount(NetMessageType type) const;
  // Feeds a message to the stream's handler as a connection thread would.
  void HandleMessage(NetMessageType stream, ReceivedMessageEventArgs& args);
  bool IsControlConnected() const;
  // The control connection was tried and did not come up (refused, unreachable, timed out).
  bool ControlConnectFailed() const;

 protected:
  // The passes of the transformed frames connect their streams while they live.
  bool CreatePointCloudVertexShader(SensorData* sensorData) override;
  void DisposePointCloudVertexShader(SensorData* sensorData) override;
  bool CreatePointCloudColorShader(SensorData* sensorData) override;
  bool UpdatePointCloudColorShader(SensorData* sensorData) override;
  void DisposePointCloudColorShader(SensorData* sensorData) override;
  bool CreateColorDepthShader(SensorData* sensorData) override;
  void DisposeColorDepthShader(SensorData* sensorData) override;
  bool CreateColorBodyIndexShader(SensorData* sensorData) override;
  void DisposeColorBodyIndexShader(SensorData* sensorData) override;
  Vector3 ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm) override;

 private:
  void InitNetClients(KinectInterop::FrameSource dwFlags);
  void CloseNetClients();
  // Connects the transformed-frame streams the live passes want and closes the others.
  void UpdateTransformedClients();
  void CloseClient(std::unique_ptr<TcpNetClient>& client);
  // Sets whether a pass wants its stream and connects or closes it; true.
  bool WantStream(bool& want, bool wanted);
  void UpdateSendControlMessages(uint64_t now, bool controlActive);
  std::shared_ptr<NetMessageData> GetControlMessage(ControlMessageType type) const;
  void SendControlMessage(ControlMessageType type);
  uint64_t GetLatestTimestamp() const;
  // A client of the stream at base + offset in `slot` (replacing one there), connecting.
  void MakeClient(std::unique_ptr<TcpNetClient>& slot, int offset, const char* desc, bool decompress,
                  NetMessageType stream, std::shared_ptr<const NetMessageData> msgOnConnect = nullptr);
  // Applies a description that arrived (frame thread); false when none was pending.
  bool ApplyPendingDescription();
  // Decodes a newly received infrared JPEG into the record's infrared image (frame thread).
  void UpdateInfraredImage(SensorData& sd);
  bool WaitFor(const std::function<bool()>& done);
  // The server's table, or none yet: then it is asked for (again once 5 s passed without it).
  SpaceTable RequestTable(bool color);
  // The remote sensor is of the depth-camera family, whose lens model this side has.
  bool HasRemoteLensModel() const;
  // Reruns the record's texture set-up once the sizes are known (frame thread).
  void InitTexturesWhenSized(SensorData& sd, SensorHost* host);
  std::set<NetMessageType> RequiredSyncTypes() const;
  bool SyncWanted(NetMessageType type) const;

  // A frame of the encoding whose size is the described one of its camera, with a payload.
  bool IsDescribedFrame(const NetMessageData& m, FrameEncodeType enc, bool depthCamera) const;
  void ControlFrameReceived(const NetMessageData& m);
  void ColorFrameReceived(const NetMessageData& m);
  void DepthFrameReceived(const NetMessageData& m);
  void InfraredFrameReceived(const NetMessageData& m);
  void BodyDataFrameReceived(const NetMessageData& m);
  void BodyIndexFrameReceived(const NetMessageData& m);
  void PoseFrameReceived(const NetMessageData& m);
  void Depth2ColorFrameReceived(const NetMessageData& m);
  void Color2DepthFrameReceived(const NetMessageData& m);
  void Color2BodyIndexFrameReceived(const NetMessageData& m);

  SensorHost* host_ = nullptr;
  SensorData* sensorData_ = nullptr;
  std::shared_ptr<NetLog> sbConsole = std::make_shared<NetLog>();
  std::shared_ptr<const NetDecompressor> decompressor_ = std::make_shared<NetDecompressor>();
  std::unique_ptr<TcpNetClient> controlFrameClient, colorFrameClient, depthFrameClient, infraredFrameClient,
      bodyDataFrameClient, bodyIndexFrameClient, poseFrameClient, depth2colorFrameClient, color2depthFrameClient,
      color2bodyIndexFrameClient;
  // Guards swapping the clients against the frame synchroniser, which asks which are connected
  // from connection threads.
  mutable std::mutex clientsLock_;
  // The transformed-frame streams the live passes want (kept over a reconnect).
  bool wantDepth2Color_ = false, wantColor2DepthForVertices_ = false, wantColor2DepthForColorDepth_ = false,
       wantColor2BodyIndex_ = false;
  std::atomic<bool> bBroadcastResponseReceived{false};

  // Description and space tables from the server (connection threads write, others read).
  mutable std::mutex netDataLock_;
  std::unique_ptr<KinectInterop::NetSensorData> netSensorData;
  bool bGotNetSensorData = false;
  SpaceTable netDepthTable_, netColorTable_;
  int netDepthTableW_ = 0, netColorTableW_ = 0;
  // When each table was last asked for (0: not asked since it was last missing).
  uint64_t depthTableAskedAt_ = 0, colorTableAskedAt_ = 0;
  std::atomic<int> describedDepthW_{0}, describedDepthH_{0}, describedColorW_{0}, describedColorH_{0};
  std::atomic<bool> bSetNetSensorData{false};
  std::atomic<bool> everDescribed_{false};  // a description was applied since the sensor opened
  std::atomic<bool> bInvalidSensorData{false};
  std::atomic<KinectInterop::DepthSensorPlatform> remotePlatform_{KinectInterop::DepthSensorPlatform::None};

  // Receive times per stream (local ticks), counts per stream.
  std::atomic<uint64_t> lastReceiveTime_[10] = {};
  std::atomic<uint64_t> receivedCount_[10] = {};
  uint64_t lastKeepAliveFrameTime = 0;
  uint64_t disconnectedAt = 0;
  uint64_t initAt_ = 0;
  bool controlWasActive_ = false;

  std::mutex colorFrameLock;
  std::vector<uint8_t> colorImageData;
  uint64_t lastColorImageTime = 0;
  std::mutex infraredFrameLock;
  std::vector<uint8_t> infraredImageData;
  uint64_t lastInfraredImageTime = 0;
  std::unique_ptr<Texture2D> infraredImageTex;  // decode texture (frame thread)
  std::mutex depthCamColorFrameLock;
  std::vector<uint8_t> depth2colorImageData;
  uint64_t lastDepth2ColorImageTime = 0;
  std::unique_ptr<Texture2D> depth2colorImageTex;  // decode texture (frame thread)
  std::mutex netPoseLock;
  std::optional<KinectInterop::NetPoseData> netPoseData;
  // The sensor-to-world matrix for the body handler (set on the frame thread).
  std::mutex matrixLock_;
  Matrix4x4 sensorToWorld_ = Matrix4x4::identity;

  // Received depth frames (connection thread) waiting for the poll thread.
  PixelSlot<uint16_t> netDepthFrame_;
  uint64_t polledDepthTime_ = 0;  // poll thread
  bool texturesPending_ = false;  // a description was applied; textures not yet checked (frame thread)

  bool isFrameSyncNeeded = false;
  std::unique_ptr<NetFrameSync> frameSync_;
};

}  // namespace orvane
