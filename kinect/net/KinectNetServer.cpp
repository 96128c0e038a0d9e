/*
 * Serves the frames of one sensor over TCP, with a separate server per stream at a fixed offset
 * from the base port. Start caches the sensor's description and space tables and then opens the
 * servers. From then on each Update compares the time last sent on a stream with the sensor's
 * frame time and sends new frames to the streams that have clients. Control requests arrive on
 * connection threads and are answered from the cached data under controlLock_, so they do not call
 * into the sensor. Shutdown closes the servers first and destroys them afterwards.
 */
#include "kinect/net/KinectNetServer.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/net/NetJson.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "platform/image/ImageCodec.h"
#include "platform/net/NetClock.h"

namespace orvane {

using KinectInterop::FrameSource;
using KinectInterop::SensorData;

namespace {

bool Has(FrameSource flags, FrameSource f) { return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(f)) != 0; }

// A stream that was not opened has a null server and counts as having no clients. UpdateStreams
// tests this first, so an unwatched stream costs no encoding or compression, and its last time
// stays put, which lets a new client get the current frame on the next tick.
bool HasClients(const std::unique_ptr<TcpNetServer>& s) { return s && s->GetConnCount() > 0; }

// Packs each entry as three consecutive floats, so entry 2 starts at byte 24. The wire layout
// stays at 12 bytes per entry whatever the in-memory layout of Vector3 is, and the client unpacks
// it with the same stride.
std::vector<uint8_t> TableBytes(const std::vector<Vector3>& table) {
  std::vector<uint8_t> bytes(table.size() * 12);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float v[3] = {table[i].x, table[i].y, table[i].z};
    std::memcpy(bytes.data() + i * 12, v, 12);
  }
  return bytes;
}

// UpdateStreams compares these texts to detect a changed pose, so the two decimals set the
// sensitivity: 1.001 and 1.004 both give "1.00" and count as the same. Text longer than the buffer
// is cut by snprintf.
std::string VecText(const Vector3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buf;
}

}  // namespace

KinectNetServer::KinectNetServer() = default;
KinectNetServer::~KinectNetServer() { CloseNetServers(); }

// Assigning through the settings base copies the configuration alone. The copy shares the labels
// but has no servers, cached tables or sensor pointer until its own Start runs.
std::unique_ptr<Component> KinectNetServer::Clone() const {
  auto c = std::make_unique<KinectNetServer>();
  static_cast<KinectNetServerSettings&>(*c) = *this;
  c->connStatusText = connStatusText;
  c->serverStatusText = serverStatusText;
  c->consoleText = consoleText;
  return c;
}

void KinectNetServer::SetStatus(std::string text) {
  serverStatus_ = std::move(text);
  if (serverStatusText) serverStatusText->text = serverStatus_;
}

// When the sensor is missing, no server is created. The null controlFrameServer then makes Update
// return at once and IsServing give false, while the error stays visible in the status text.
void KinectNetServer::Start() {
  kinectManager = KinectManager::Instance();
  sensorData = kinectManager ? kinectManager->GetSensorData(sensorIndex) : nullptr;
  if (!sensorData || !sensorData->sensorInterface) {
    Log::Error("KinectManager not found or not initialized.");
    SetStatus("KinectManager not found or not initialized.");
    return;
  }
  DepthSensorInterface* sensor = sensorData->sensorInterface;
  Log::Info("Caching space tables of sensor " + std::to_string(sensorIndex) + "...");
  {
    // This is the lock the control handler takes. The cache is filled before InitNetServers opens
    // a port, so the first request already finds it complete.
    std::lock_guard guard(controlLock_);
    depthW_ = sensorData->depthImageWidth;
    depthH_ = sensorData->depthImageHeight;
    colorW_ = sensorData->colorImageWidth;
    colorH_ = sensorData->colorImageHeight;
    // A camera without a known size gets no table, and a later request for that table is left
    // unanswered.
    if (depthW_ > 0 && depthH_ > 0) depthSpaceTable_ = sensor->GetDepthCameraSpaceTable(sensorData);
    if (colorW_ > 0 && colorH_ > 0) colorSpaceTable_ = sensor->GetColorCameraSpaceTable(sensorData);
    if (auto net = sensor->GetNetSensorData(sensorData)) {
      const std::string text = nlohmann::json(*net).dump();
      sensorDataJson_.assign(text.begin(), text.end());
    }
  }
  Log::Info("Initing network servers of sensor " + std::to_string(sensorIndex) + "...");
  // The stream flags live in DepthSensorBase. A sensor that implements the interface in another
  // way is treated as offering every stream.
  auto* base = dynamic_cast<DepthSensorBase*>(sensor);
  InitNetServers(base ? base->frameSourceFlags : FrameSource::TypeAll);
}

// The settings are copied into the server here, so changing the listen address later does not
// affect servers that are already open. The shared console gathers the log text of the servers in
// one place.
std::unique_ptr<TcpNetServer> KinectNetServer::MakeServer(int offset, const char* name) {
  TcpNetServerSettings s;
  s.listenAddress = listenAddress;
  s.replaceConnectionsFromSameAddress = replaceConnectionsFromSameAddress;
  return std::make_unique<TcpNetServer>(baseListenPort + offset, name, sbConsole, s);
}

// The offsets are a contract with the client, which adds the same numbers to its own base port. A
// stream that is not served leaves a gap and does not shift the ones after it. Renumbering one
// side alone would connect clients to the wrong stream.
void KinectNetServer::InitNetServers(FrameSource flags) {
  try {
    lastKeepAliveFrameTime = 0;
    lastSensorPoseStr.clear();
    // The range is for the status text and may contain unopened ports: with base 11000 and depth
    // as the single frame stream it reads 11000-11002, although nothing opens 11001.
    int lowest = baseListenPort, highest = baseListenPort;
    auto open = [&](int offset, const char* name) {
      highest = std::max(highest, baseListenPort + offset);
      return MakeServer(offset, name);
    };
    controlFrameServer = open(0, "ControlServer");
    controlFrameServer->SetReceivedMessageHandler(
        [this](NetConnData&, ReceivedMessageEventArgs& args) { ControlFrameReceived(args); });
    // Colour also needs the sensor's texture, because that texture is what gets encoded.
    if (Has(flags, FrameSource::TypeColor) && sensorData->colorImageTexture) colorFrameServer = open(1, "ColorServer");
    if (Has(flags, FrameSource::TypeDepth)) depthFrameServer = open(2, "DepthServer");
    if (Has(flags, FrameSource::TypeInfrared)) {
      // The lower bound of 1 avoids a zero-sized texture while the depth size is unknown. SendJpeg
      // makes a new one when the size turns out different.
      infraredTex2d = std::make_unique<Texture2D>(std::max(1, sensorData->depthImageWidth),
                                                  std::max(1, sensorData->depthImageHeight), TextureFormat::ARGB32);
      infraredFrameServer = open(3, "InfraredServer");
    }
    if (Has(flags, FrameSource::TypeBody)) bodyDataFrameServer = open(4, "BodyDataServer");
    if (Has(flags, FrameSource::TypeBodyIndex) && serveBodyIndexFrames) bodyIndexFrameServer = open(5, "BodyIndexServer");
    if (Has(flags, FrameSource::TypePose)) poseFrameServer = open(6, "PoseServer");
    // A transformed frame maps one camera's image onto the other, so both cameras must be
    // streaming. The body index variant needs the body index stream as well.
    if (Has(flags, FrameSource::TypeColor) && Has(flags, FrameSource::TypeDepth)) {
      depth2colorFrameServer = open(7, "TColorServer");
      color2depthFrameServer = open(8, "TDepthServer");
      if (Has(flags, FrameSource::TypeBodyIndex)) color2bodyIndexFrameServer = open(9, "TBodyIndex");
    }
    const std::string host = listenAddress.empty() ? net::LocalHostAddress() : listenAddress;
    if (listenForServerDiscovery) {
      DepthSensorInterface* sensor = sensorData->sensorInterface;
      // The fields are separated by bars: tag, host, base port, platform number and device id. The
      // client in this program reads the first three by position, so new fields belong at the end.
      const std::string response = "KNS|" + host + "|" + std::to_string(baseListenPort) + "|" +
                                   std::to_string(static_cast<int>(sensor->GetSensorPlatform())) + "|" +
                                   sensor->GetSensorDeviceId();
      autoDiscoveryServer = std::make_unique<UdpBroadcastServer>(baseListenPort, "DiscoveryServer", "KNS", response,
                                                                 sbConsole, discoveryListenAddress);
    }
    // A single port that fails to listen turns the whole status into an error naming the servers
    // concerned. The servers created so far are kept, so IsServing can be true while AllListening
    // is false.
    if (!AllListening()) {
      // A server that cannot bind its port serves nothing: no status that says it listens.
      std::string failed;
      for (const TcpNetServer* s : Servers()) {
        if (s && !s->IsServerRunning()) failed += (failed.empty() ? "" : ", ") + s->Name();
      }
      if (autoDiscoveryServer && !autoDiscoveryServer->IsServerRunning()) {
        failed += (failed.empty() ? "" : ", ") + std::string("DiscoveryServer");
      }
      const std::string text = "Error initing NetServer: cannot listen (" + failed + ")";
      Log::Error(text);
      SetStatus(text);
      return;
    }
    SetStatus("NetServer listens on " + host + ":" + std::to_string(lowest) + "-" + std::to_string(highest));
  } catch (const std::exception& e) {
    Log::Error(std::string("Error initing NetServer: ") + e.what());
    SetStatus(std::string("Error initing NetServer: ") + e.what());
  }
}

// Compression needs both the caller's request and the compressRawFrames setting. JPEG callers pass
// false because their payload is already compressed.
std::shared_ptr<NetMessageData> KinectNetServer::Message(NetMessageType type, FrameEncodeType enc, int w, int h,
                                                         uint64_t time, bool compress) const {
  auto m = std::make_shared<NetMessageData>(type, enc, w, h, time);
  if (compress && compressRawFrames) m->SetCompressor(compressor_);
  return m;
}

// The first payload byte selects the request. An empty payload is dropped before that byte is
// read.
void KinectNetServer::ControlFrameReceived(ReceivedMessageEventArgs& args) {
  const auto& payload = args.message.frameData;
  if (!sensorData || !payload || payload->empty() || !controlFrameServer) return;
  const uint8_t type = (*payload)[0];
  std::shared_ptr<NetOutMessage> reply;
  {
    // Building the reply under the lock means that two clients asking at the same moment cause one
    // build, not two. The send at the end happens after the lock is released, so it does not hold
    // up other requests.
    std::lock_guard guard(controlLock_);
    // The first request finds `cached` empty and converts the table; later ones return the stored
    // reply. For a 640 x 576 table the raw form is 640 * 576 * 12 = 4,423,680 bytes, which is why
    // the source is let go. With neither a reply nor a source the result is null and nothing is
    // sent.
    const auto table = [&](std::shared_ptr<NetOutMessage>& cached, DepthSensorInterface::SpaceTable& source,
                           FrameEncodeType enc, int w, int h) {
      if (!cached && source) {
        auto m = Message(NetMessageType::Control, enc, w, h, net::NowTicks(), true);
        m->SetData(TableBytes(*source));
        cached = NetOutMessage::Wrapped(*m);  // only the compressed bytes stay
        source.reset();
      }
      return cached;
    };
    switch (static_cast<ControlMessageType>(type)) {
      case ControlMessageType::GetSensorData:
        // Once this reply exists, sensorDataJson_ is not read again, so a later change to it would
        // not reach clients.
        if (!sensorDataReply_) {
          auto m = Message(NetMessageType::Control, FrameEncodeType::SensorDataJson, 0, 0, net::NowTicks(), true);
          m->SetData(sensorDataJson_);
          sensorDataReply_ = NetOutMessage::Wrapped(*m);
        }
        reply = sensorDataReply_;
        break;
      case ControlMessageType::GetDST:
        reply = table(depthTableReply_, depthSpaceTable_, FrameEncodeType::DSTraw, depthW_, depthH_);
        break;
      case ControlMessageType::GetCST:
        reply = table(colorTableReply_, colorSpaceTable_, FrameEncodeType::CSTraw, colorW_, colorH_);
        break;
      case ControlMessageType::KeepAlive:
      case ControlMessageType::Disconnect: return;
      default: Log::Error("Invalid control message: " + std::to_string(type)); return;
    }
  }
  // The reply goes to every control connection, so a client must cope with a table or description
  // it did not ask for.
  if (reply) controlFrameServer->SendMessageToAllConnections(reply);
}

// A texture that does not have the announced size is skipped, since the client refuses frames
// whose size differs from the sensor description. The scratch texture is reused from frame to
// frame and remade when the size or format changes.
void KinectNetServer::SendJpeg(TcpNetServer& server, NetMessageType type, const Texture& tex,
                               std::unique_ptr<Texture2D>& scratch, TextureFormat scratchFormat, int w, int h,
                               uint64_t time) {
  if (!tex.HasPixels() || tex.Width() != w || tex.Height() != h) return;
  if (!scratch || scratch->Width() != w || scratch->Height() != h || scratch->Format() != scratchFormat) {
    scratch = std::make_unique<Texture2D>(w, h, scratchFormat);
  }
  if (!scratch->CopyFrom(tex)) return;
  auto jpeg = ImageCodec::EncodeToJPG(*scratch);
  if (jpeg.empty()) return;
  auto m = Message(type, FrameEncodeType::Jpeg, w, h, time, false);
  m->SetData(std::move(jpeg));
  server.SendMessageToAllConnections(m);
}

void KinectNetServer::Update() {
  if (!controlFrameServer) return;
  int connections = 0;
  // This counts connections per stream, so one client that receives five streams adds five.
  for (const auto& s : GetStreamStats()) connections += s.clients;
  connStatus_ = "NetServer running: " + std::to_string(connections) + " connections.";
  if (connStatusText) connStatusText->text = connStatus_;
  if (consoleText && sbConsole->HasText()) consoleText->text += sbConsole->Take();
  // An exception skips the remaining streams of this tick, and the next Update starts again from
  // the first one.
  try {
    UpdateStreams();
  } catch (const std::exception& e) {
    Log::Error(std::string("Error updating NetServer: ") + e.what());
  }
}

void KinectNetServer::UpdateStreams() {
  SensorData& sd = *sensorData;
  DepthSensorInterface* sensor = sd.sensorInterface;
  const uint64_t now = net::NowTicks();
  // The last time starts at zero, so the first tick with an active control connection sends a
  // keep-alive at once, and later ones follow after more than 2 s. The interval does not advance
  // while nobody is connected.
  if (now - lastKeepAliveFrameTime > keepAliveInterval && controlFrameServer->IsActive()) {
    lastKeepAliveFrameTime = now;
    auto m = Message(NetMessageType::Control, FrameEncodeType::Raw, 0, 0, now, false);
    m->SetData(std::vector<uint8_t>{static_cast<uint8_t>(ControlMessageType::KeepAlive)});
    controlFrameServer->SendMessageToAllConnections(m);
  }
  // The test is for a different time, not a later one, so a source whose clock jumps back still
  // gets through. The time is stored before encoding, which means a frame that fails to encode is
  // not tried again on each tick.
  if (HasClients(colorFrameServer) && lastColorFrameTime != sd.lastColorFrameTime) {
    lastColorFrameTime = sd.lastColorFrameTime;
    if (const Texture* tex = sd.colorImageTexture.get()) {
      SendJpeg(*colorFrameServer, NetMessageType::Color, *tex, colorTex2d_, tex->Format(), sd.colorImageWidth,
               sd.colorImageHeight, sd.lastColorFrameTime);
    }
  }
  if (HasClients(depthFrameServer) && lastDepthFrameTime != sd.lastDepthFrameTime && !sd.depthImage.empty()) {
    lastDepthFrameTime = sd.lastDepthFrameTime;
    auto m = Message(NetMessageType::Depth, FrameEncodeType::Raw, sd.depthImageWidth, sd.depthImageHeight,
                     sd.lastDepthFrameTime, true);
    m->SetData(sd.depthImage.data(), sd.depthImage.size());
    depthFrameServer->SendMessageToAllConnections(m);
  }
  // Infrared: the rendered image, sent when it was rendered again (not on every raw frame).
  if (HasClients(infraredFrameServer) && lastInfraredFrameTime != sd.lastInfraredImageTime) {
    lastInfraredFrameTime = sd.lastInfraredImageTime;
    if (const Texture* tex = sd.infraredImageTexture.get()) {
      SendJpeg(*infraredFrameServer, NetMessageType::Infrared, *tex, infraredTex2d, TextureFormat::ARGB32,
               sd.depthImageWidth, sd.depthImageHeight, sd.lastInfraredImageTime);
    }
  }
  if (HasClients(bodyDataFrameServer) && lastBodyDataFrameTime != sd.lastBodyFrameTime) {
    lastBodyDataFrameTime = sd.lastBodyFrameTime;
    float t = 0.0f;
    // The tab separator must match the one the client passes to its parser.
    const std::string text = KinectInterop::GetBodyFrameAsCsv(sd.alTrackedBodies, sd.trackedBodiesCount,
                                                              sd.lastBodyFrameTime, sd.sensorSpaceScale, t, '\t');
    auto m = Message(NetMessageType::BodyData, FrameEncodeType::K4b, sd.depthImageWidth, sd.depthImageHeight,
                     sd.lastBodyFrameTime, false);
    m->SetData(std::vector<uint8_t>(text.begin(), text.end()));
    bodyDataFrameServer->SendMessageToAllConnections(m);
  }
  if (HasClients(bodyIndexFrameServer) && lastBodyIndexFrameTime != sd.lastBodyIndexFrameTime &&
      !sd.bodyIndexImage.empty()) {
    lastBodyIndexFrameTime = sd.lastBodyIndexFrameTime;
    auto m = Message(NetMessageType::BodyIndex, FrameEncodeType::Raw, sd.depthImageWidth, sd.depthImageHeight,
                     sd.lastBodyIndexFrameTime, true);
    m->SetData(sd.bodyIndexImage);
    bodyIndexFrameServer->SendMessageToAllConnections(m);
  }
  if (HasClients(poseFrameServer) && lastPoseFrameTime != sd.lastSensorPoseFrameTime) {
    lastPoseFrameTime = sd.lastSensorPoseFrameTime;
    const std::string text = VecText(sd.sensorPosePosition) + " " + VecText(sd.sensorPoseRotation.EulerAngles());
    // A new pose frame with the same rounded text sends nothing, which keeps a sensor standing
    // still from filling the stream.
    if (text != lastSensorPoseStr) {
      lastSensorPoseStr = text;
      if (auto pose = sensor->GetSensorNetPoseData(&sd)) {
        const std::string json = nlohmann::json(*pose).dump();
        auto m = Message(NetMessageType::Pose, FrameEncodeType::Json, 0, 0, sd.lastSensorPoseFrameTime, false);
        m->SetData(std::vector<uint8_t>(json.begin(), json.end()));
        poseFrameServer->SendMessageToAllConnections(m);
      }
    }
  }
  // Transformed frames: enabled in the sensor only while someone is connected.
  if (HasClients(depth2colorFrameServer)) {
    // The texture doubles as the marker that the sensor's transform is on: it is made with the
    // enable call and dropped with the disable call, so each is made once per change.
    if (!depth2colorTex2d) {
      depth2colorTex2d = std::make_unique<Texture2D>(std::max(1, sd.depthImageWidth), std::max(1, sd.depthImageHeight));
      sensor->EnableDepthCameraColorFrame(&sd, true);
    }
    // The sensor call receives the last time by reference and may update it. Comparing with the
    // earlier value stops the same frame from being sent twice.
    const uint64_t before = lastDepth2ColorFrameTime;
    if (sensor->GetDepthCameraColorFrameTexture(&sd, depth2colorTex2d.get(), lastDepth2ColorFrameTime) &&
        lastDepth2ColorFrameTime != before) {
      auto jpeg = ImageCodec::EncodeToJPG(*depth2colorTex2d);
      if (!jpeg.empty()) {
        auto m = Message(NetMessageType::Depth2Color, FrameEncodeType::Jpeg, sd.depthImageWidth, sd.depthImageHeight,
                         lastDepth2ColorFrameTime, false);
        m->SetData(std::move(jpeg));
        depth2colorFrameServer->SendMessageToAllConnections(m);
      }
    }
  } else if (depth2colorTex2d) {
    depth2colorTex2d.reset();
    sensor->EnableDepthCameraColorFrame(&sd, false);
  }
  // Handles the raw transformed streams the way the texture above is handled, with a non-empty
  // buffer as the marker that the transform is on. The buffer has the colour camera's size: 1920 x
  // 1080 at 2 bytes per pixel gives 4,147,200 bytes.
  const auto bytesStream = [&](std::unique_ptr<TcpNetServer>& server, std::vector<uint8_t>& buffer, std::size_t bpp,
                               uint64_t& lastTime, NetMessageType type, auto enable, auto get) {
    if (HasClients(server)) {
      if (buffer.empty()) {
        buffer.assign(static_cast<std::size_t>(sd.colorImageWidth) * sd.colorImageHeight * bpp, 0);
        enable(true);
      }
      const uint64_t before = lastTime;
      if (get(buffer, lastTime) && lastTime != before) {
        auto m = Message(type, FrameEncodeType::Raw, sd.colorImageWidth, sd.colorImageHeight, lastTime, true);
        m->SetData(buffer);
        server->SendMessageToAllConnections(m);
      }
    } else if (!buffer.empty()) {
      buffer.clear();
      enable(false);
    }
  };
  bytesStream(
      color2depthFrameServer, colorCamDepthFrameData, 2, lastColor2DepthFrameTime, NetMessageType::Color2Depth,
      [&](bool on) { sensor->EnableColorCameraDepthFrame(&sd, on); },
      [&](std::vector<uint8_t>& b, uint64_t& t) { return sensor->GetColorCameraDepthFrameBytes(&sd, b, t) != nullptr; });
  bytesStream(
      color2bodyIndexFrameServer, colorCamBodyIndexFrameData, 1, lastColor2BodyIndexFrameTime,
      NetMessageType::Color2BodyIndex, [&](bool on) { sensor->EnableColorCameraBodyIndexFrame(&sd, on); },
      [&](std::vector<uint8_t>& b, uint64_t& t) { return sensor->GetColorCameraBodyIndexFrame(&sd, b, t) != nullptr; });
}

// The order follows the port offsets 0 to 9. Streams that are not open appear as null, so callers
// must test each entry.
std::array<const TcpNetServer*, KinectNetServer::kStreamCount> KinectNetServer::Servers() const {
  return {controlFrameServer.get(),     colorFrameServer.get(),       depthFrameServer.get(),
          infraredFrameServer.get(),    bodyDataFrameServer.get(),    bodyIndexFrameServer.get(),
          poseFrameServer.get(),        depth2colorFrameServer.get(), color2depthFrameServer.get(),
          color2bodyIndexFrameServer.get()};
}

bool KinectNetServer::AllListening() const {
  if (!controlFrameServer) return false;
  for (const TcpNetServer* s : Servers()) {
    if (s && !s->IsServerRunning()) return false;
  }
  return !autoDiscoveryServer || autoDiscoveryServer->IsServerRunning();
}

std::vector<KinectNetServer::StreamStats> KinectNetServer::GetStreamStats() const {
  std::vector<StreamStats> out;
  for (const TcpNetServer* s : Servers()) {
    if (s) out.push_back({s->Name(), s->GetConnCount(), s->MessagesSent(), s->BytesSent()});
  }
  return out;
}

// Can be called again without effect, because the first call leaves the pointers null. OnDestroy
// followed by the destructor relies on this.
void KinectNetServer::CloseNetServers() {
  // Servers are closed and their threads joined before the handler they call goes away.
  for (auto* s : {&controlFrameServer, &colorFrameServer, &depthFrameServer, &infraredFrameServer,
                  &bodyDataFrameServer, &bodyIndexFrameServer, &poseFrameServer, &depth2colorFrameServer,
                  &color2depthFrameServer, &color2bodyIndexFrameServer}) {
    if (*s) (*s)->Close();
  }
  if (controlFrameServer) controlFrameServer->SetReceivedMessageHandler(nullptr);
  if (autoDiscoveryServer) autoDiscoveryServer->Close();
  for (auto* s : {&controlFrameServer, &colorFrameServer, &depthFrameServer, &infraredFrameServer,
                  &bodyDataFrameServer, &bodyIndexFrameServer, &poseFrameServer, &depth2colorFrameServer,
                  &color2depthFrameServer, &color2bodyIndexFrameServer}) {
    s->reset();
  }
  autoDiscoveryServer.reset();
}

void KinectNetServer::OnDestroy() {
  try {
    // Read before closing, because closing clears the pointer. A component that failed to start
    // keeps its error text this way.
    const bool wasServing = controlFrameServer != nullptr;
    CloseNetServers();
    if (wasServing) SetStatus("NetServer closed.");
  } catch (const std::exception& e) {
    Log::Error(std::string("Error closing NetServer: ") + e.what());
    SetStatus(std::string("Error closing NetServer: ") + e.what());
  }
}

}  // namespace orvane
