#pragma once
// Publishes the frames of one of the tracking manager's sensors to network clients: one TCP
// server per stream, control requests answered, keep-alives sent, discovery answered on request.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/graphics/TextureFormat.h"
#include "kinect/net/TcpNetServer.h"
#include "kinect/net/UdpBroadcastServer.h"
#include "kinect/sensors/DepthSensorInterface.h"

namespace orvane {

class KinectManager;
class TextLabel;
class Texture;
class Texture2D;

struct KinectNetServerSettings {
  int sensorIndex = 0;
  int baseListenPort = 11000;
  bool listenForServerDiscovery = false;
  bool serveBodyIndexFrames = true;
  bool compressRawFrames = true;
  std::string listenAddress;  // empty = all IPv4 interfaces
  // Discovery answers only on this address (empty = all IPv4 interfaces).
  std::string discoveryListenAddress;
  // A new client from an already connected address replaces the old one (off to serve several
  // clients on one machine).
  bool replaceConnectionsFromSameAddress = true;
};

class KinectNetServer : public Component, public KinectNetServerSettings {
 public:
  static constexpr uint64_t keepAliveInterval = 20'000'000;  // 2 s in 100 ns ticks
  static constexpr int kStreamCount = 10;

  TextLabel* connStatusText = nullptr;
  TextLabel* serverStatusText = nullptr;
  TextLabel* consoleText = nullptr;

  KinectNetServer();
  ~KinectNetServer() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  std::unique_ptr<Component> Clone() const override;

  // The status texts, also shown on the labels when set.
  std::string ServerStatus() const { return serverStatus_; }
  std::string ConnStatus() const { return connStatus_; }
  // The shared log of all servers, taken (cleared).
  std::string TakeConsole() { return sbConsole->Take(); }

  struct StreamStats {
    std::string name;
    int clients = 0;
    uint64_t messages = 0;
    uint64_t bytes = 0;
  };
  // One entry per opened stream server.
  std::vector<StreamStats> GetStreamStats() const;
  bool IsServing() const { return controlFrameServer != nullptr; }
  // Serving, and every opened server (discovery included) listens.
  bool AllListening() const;

 private:
  void InitNetServers(KinectInterop::FrameSource flags);
  std::array<const TcpNetServer*, kStreamCount> Servers() const;
  void CloseNetServers();
  void UpdateStreams();
  void ControlFrameReceived(ReceivedMessageEventArgs& args);
  std::unique_ptr<TcpNetServer> MakeServer(int offset, const char* name);
  std::shared_ptr<NetMessageData> Message(NetMessageType type, FrameEncodeType enc, int w, int h, uint64_t time,
                                          bool compress) const;
  void SetStatus(std::string text);
  // Sends `tex` as a JPEG of `w` x `h` through `scratch` (made at the texture's size); nothing
  // when it has no pixels, is not of that size or does not encode.
  void SendJpeg(TcpNetServer& server, NetMessageType type, const Texture& tex, std::unique_ptr<Texture2D>& scratch,
                TextureFormat scratchFormat, int w, int h, uint64_t time);

  KinectManager* kinectManager = nullptr;
  KinectInterop::SensorData* sensorData = nullptr;
  std::shared_ptr<NetLog> sbConsole = std::make_shared<NetLog>();
  std::shared_ptr<const NetCompressor> compressor_ = std::make_shared<NetCompressor>();

  std::unique_ptr<TcpNetServer> controlFrameServer, colorFrameServer, depthFrameServer, infraredFrameServer,
      bodyDataFrameServer, bodyIndexFrameServer, poseFrameServer, depth2colorFrameServer, color2depthFrameServer,
      color2bodyIndexFrameServer;
  std::unique_ptr<UdpBroadcastServer> autoDiscoveryServer;

  uint64_t lastColorFrameTime = 0, lastDepthFrameTime = 0, lastInfraredFrameTime = 0, lastBodyDataFrameTime = 0,
           lastBodyIndexFrameTime = 0,
           lastPoseFrameTime = 0, lastDepth2ColorFrameTime = 0, lastColor2DepthFrameTime = 0,
           lastColor2BodyIndexFrameTime = 0, lastKeepAliveFrameTime = 0;
  std::string lastSensorPoseStr;
  std::unique_ptr<Texture2D> colorTex2d_;  // the color image to encode
  std::unique_ptr<Texture2D> infraredTex2d;  // the rendered infrared image read back, to encode
  std::unique_ptr<Texture2D> depth2colorTex2d;
  std::vector<uint8_t> colorCamDepthFrameData;
  std::vector<uint8_t> colorCamBodyIndexFrameData;

  // What the control handler answers from (connection threads): built at start-up, when the
  // sensor's description and tables are fixed. Each reply is made and compressed once, on the
  // first request, and its wire bytes are sent again from then on; a table is dropped then.
  mutable std::mutex controlLock_;
  std::vector<uint8_t> sensorDataJson_;
  DepthSensorInterface::SpaceTable depthSpaceTable_, colorSpaceTable_;
  int depthW_ = 0, depthH_ = 0, colorW_ = 0, colorH_ = 0;
  std::shared_ptr<NetOutMessage> sensorDataReply_, depthTableReply_, colorTableReply_;

  std::string serverStatus_, connStatus_;
};

}  // namespace orvane
