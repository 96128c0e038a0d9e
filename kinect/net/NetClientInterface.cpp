/*
 * Acts as a depth sensor whose frames come from a network server, with one TCP client per stream.
 * Receive handlers on connection threads check each message, hold it in the frame sync when
 * streams have to match, and leave the payload in guarded storage. The frame tick and
 * PollSensorFrames later move it into the sensor's own buffers. The server's description has to
 * arrive first, because image frames are checked against the sizes it announces. UpdateSensorData
 * also watches for silence and lost connections and reconnects after a delay, while the rendering
 * passes open and close the transformed streams they need.
 */
#include "kinect/net/NetClientInterface.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "kinect/net/NetJson.h"
#include "kinect/net/UdpBroadcastServer.h"
#include "kinect/sensors/SensorPipeline.h"
#include "kinect/sensors/k4a/K4ACameraModel.h"
#include "kinect/sensors/SensorSettingsJson.h"
#include "platform/image/ImageCodec.h"
#include "platform/net/NetClock.h"

namespace orvane {

// A key missing from the stored JSON takes its value from a default NetSensorModes, so settings
// saved without one of these fields still load.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NetSensorModes, serverHost, serverBasePort, getBodyIndexFrames)

using namespace KinectInterop;

namespace {

bool Has(FrameSource flags, FrameSource f) { return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(f)) != 0; }
// Maps a message type to its entry in the receive time and count arrays. Two type values ten apart
// would share an entry.
int Index(NetMessageType t) { return static_cast<int>(t) % 10; }
const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Applied to sizes that come from the server before they are multiplied or used for an allocation,
// so a bad header cannot ask for a huge or negative size.
bool SizeOk(int w, int h) {
  return w > 0 && h > 0 && w <= NetClientInterface::kMaxImageSide && h <= NetClientInterface::kMaxImageSide;
}

// Decodes `jpeg` into `decoded` (made when missing); false unless it is an image of w x h.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, std::unique_ptr<Texture2D>& decoded, int w, int h) {
  if (!decoded) decoded = std::make_unique<Texture2D>(1, 1, TextureFormat::RGB24);
  return ImageCodec::LoadImage(*decoded, jpeg, ImageCodec::ImageExpectation::JpegFrame(w, h));
}

// The newest received JPEG and its time when it is not the one `shownTime` says was applied.
std::vector<uint8_t> TakeNewJpeg(std::mutex& lock, std::vector<uint8_t>& data, const uint64_t& dataTime,
                                 uint64_t shownTime, uint64_t& time) {
  // Swapping under the lock hands over the bytes without a copy and empties the store, so each
  // JPEG is taken once and the slow decoding runs without the lock. `time` is written only when a
  // JPEG is returned.
  std::lock_guard guard(lock);
  std::vector<uint8_t> jpeg;
  if (!data.empty() && dataTime != shownTime) {
    jpeg.swap(data);
    time = dataTime;
  }
  return jpeg;
}

}  // namespace

NetClientInterface::NetClientInterface() = default;
// The receive handlers capture `this`, so their threads have to be finished before the members are
// destroyed.
NetClientInterface::~NetClientInterface() { CloseNetClients(); }

std::shared_ptr<BaseSensorSettings> NetClientInterface::DecodeSettings(const nlohmann::json& json) {
  return DecodeSettingsRecord<NetSensorSettings>(json);
}

// Copies the settings records and the label pointer. The copy has no connections and no received
// data until it is opened itself.
std::unique_ptr<Component> NetClientInterface::Clone() const {
  auto c = std::make_unique<NetClientInterface>();
  CopySettingsTo(*c);
  static_cast<NetSensorModes&>(*c) = *this;
  static_cast<NetComponentSettings&>(*c) = *this;
  c->clientStatusText = clientStatusText;
  return c;
}

std::shared_ptr<BaseSensorSettings> NetClientInterface::GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) {
  return GetSettingsRecord<NetSensorModes>(std::move(settings), *this);
}

void NetClientInterface::SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) {
  SetSettingsRecord<NetSensorModes>(settings, *this);
}

// Reports one sensor without contacting the server, so an entry in the list does not mean the
// server can be reached.
std::vector<SensorDeviceInfo> NetClientInterface::GetAvailableSensors() {
  SensorDeviceInfo info{serverHost + ":" + std::to_string(serverBasePort) + ", discovery: " +
                            TrueFalse(autoServerDiscovery),
                        "NetSensor", FrameSource::TypeAll};
  if (consoleLogMessages) Log::Info("  D0: " + info.sensorName + ", id: " + info.sensorId);
  return {info};
}

// Returns the sensor record before its image sizes are known; they are filled in when the server's
// description is applied. The caller owns the record and this object keeps a plain pointer to it,
// which CloseSensor clears.
std::unique_ptr<SensorData> NetClientInterface::OpenSensor(SensorHost* host, FrameSource dwFlags,
                                                           bool bSyncDepthAndColor, bool bSyncBodyAndDepth) {
  DepthSensorBase::OpenSensor(host, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
  if (deviceStreamingMode == DeviceStreamingMode::PlayRecording) {
    Log::Warning("Playback selected, but this is not applicable to the network sensor. Ignoring...");
  }
  host_ = host;
  everDescribed_ = false;
  sensorPlatform = DepthSensorPlatform::NetSensor;
  auto sd = std::make_unique<SensorData>();
  const Vector3 scale(-1.0f, -1.0f, 1.0f);
  sd->colorImageScale = sd->depthImageScale = sd->infraredImageScale = scale;
  sd->sensorSpaceScale = Vector3(-1.0f, -1.0f, 1.0f);
  sensorRotOffset = Vector3::zero;
  sensorRotFlipZ = true;
  sensorRotIgnoreY = true;
  sd->colorImageStride = 3;
  // Must be set before the clients connect, because HandleMessage drops whatever arrives while
  // this pointer is null.
  sensorData_ = sd.get();
  // Discovery can replace the host and port, so it has to finish before the clients use them. When
  // it fails, the configured address is used.
  if (autoServerDiscovery && connectToServer) BroadcastServerDiscovery();
  isFrameSyncNeeded = bSyncBodyAndDepth || bSyncDepthAndColor;
  // Made before the clients exist, so the connection threads find it in place from their first
  // message. The callback tells the sync which streams a set needs at the moment it asks.
  if (isFrameSyncNeeded) frameSync_ = std::make_unique<NetFrameSync>([this] { return RequiredSyncTypes(); });
  if (connectToServer) InitNetClients(dwFlags);
  if (consoleLogMessages) {
    Log::Info("NetSensor opened: " + serverHost + ":" + std::to_string(serverBasePort) + ", discovery: " +
              TrueFalse(autoServerDiscovery));
  }
  return sd;
}

namespace {

// Empty fields are kept, so positions stay meaningful: "KNS||11000" gives "KNS", "" and "11000". A
// text without bars gives one part.
std::vector<std::string> SplitBars(const std::string& response) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = response.find('|', start);
    parts.push_back(response.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

// The host may have 1 to 253 characters, and additional fields after the port are accepted. The
// content of the port field is not judged here.
bool ValidDiscoveryParts(const std::vector<std::string>& parts) {
  return parts.size() >= 3 && parts[0] == "KNS" && !parts[1].empty() && parts[1].size() <= 253;
}

}  // namespace

bool NetClientInterface::IsDiscoveryResponse(const std::string& response) {
  return ValidDiscoveryParts(SplitBars(response));
}

// The host is taken even when the port field is unusable, in which case the configured port stays.
bool NetClientInterface::ApplyDiscoveryResponse(const std::string& response) {
  const std::vector<std::string> parts = SplitBars(response);
  if (!ValidDiscoveryParts(parts)) return false;
  serverHost = parts[1];
  try {
    std::size_t used = 0;
    const int port = std::stoi(parts[2], &used);
    // Comparing `used` with the field length refuses text such as "11000x", where stoi stops after
    // five characters. The upper bound leaves room for the stream offsets: the highest accepted
    // base is 65525, and offset 9 then gives 65534. Text that is not a number, or is too large for
    // an int, throws and likewise leaves the port alone.
    if (used == parts[2].size() && port > 0 && port < 65536 - 10) serverBasePort = port;
  } catch (const std::exception&) {
  }
  return true;
}

bool NetClientInterface::BroadcastServerDiscovery() {
  // One good answer is remembered for the life of this object, so a later open uses the host found
  // before and does not broadcast again.
  if (bBroadcastResponseReceived) return true;
  std::string error;
  // The timeout is held in 100 ns ticks, and dividing by 10,000 gives milliseconds: 50,000,000
  // ticks become 5000 ms.
  const std::string answer = RequestDiscovery(discoveryTarget, serverBasePort, "KNS",
                                              static_cast<int>(waitTimeout / 10000), &error, &IsDiscoveryResponse);
  if (!error.empty()) Log::Error("Server discovery failed: " + error);
  if (answer.empty() || !ApplyDiscoveryResponse(answer)) {
    if (answer.empty()) Log::Warning("Timed out waiting for response from the broadcast server.");
    else Log::Warning("Invalid discovery response: '" + PeerTextForLog(answer) + "'");
    return false;
  }
  bBroadcastResponseReceived = true;
  if (consoleLogMessages) {
    Log::Info("Auto discovery - server host: " + serverHost + ", port: " + std::to_string(serverBasePort));
  }
  return true;
}

// Opens a client and puts it in the slot, replacing an earlier one. The handler is set before the
// connection is started, so the first message cannot arrive without one.
void NetClientInterface::MakeClient(std::unique_ptr<TcpNetClient>& slot, int offset, const char* desc, bool decompress,
                                    NetMessageType stream, std::shared_ptr<const NetMessageData> msgOnConnect) {
  auto client = std::make_unique<TcpNetClient>(sbConsole, decompress ? decompressor_ : nullptr);
  client->SetReceivedMessageHandler(
      [this, stream](NetConnData&, ReceivedMessageEventArgs& args) { HandleMessage(stream, args); });
  client->ConnectToServer(serverHost, serverBasePort + offset, desc, std::move(msgOnConnect));
  std::unique_ptr<TcpNetClient> old;
  {
    // The lock covers just the exchange. Closing the old client joins its threads, and their
    // handlers can take this same lock through RequiredSyncTypes, so closing while holding it
    // could deadlock.
    std::lock_guard guard(clientsLock_);
    old = std::exchange(slot, std::move(client));
  }
  if (old) {
    old->Close();
    old->SetReceivedMessageHandler(nullptr);
  }
}

// The client is moved out under the lock and closed outside it, for the same reason as in
// MakeClient. An empty slot is accepted, which makes closing repeatable.
void NetClientInterface::CloseClient(std::unique_ptr<TcpNetClient>& slot) {
  std::unique_ptr<TcpNetClient> client;
  {
    std::lock_guard guard(clientsLock_);
    client = std::move(slot);
  }
  if (!client) return;
  client->Close();  // joins its threads: no handler runs after this
  client->SetReceivedMessageHandler(nullptr);
}

// Brings the three transformed streams in line with the want flags: a wanted stream without a
// client is opened, and an unwanted one is closed. Nothing happens where the two already agree, so
// it can be called after any change of a flag.
void NetClientInterface::UpdateTransformedClients() {
  if (!connectToServer) return;
  const auto keep = [&](std::unique_ptr<TcpNetClient>& client, bool wanted, int offset, const char* desc,
                        bool decompress, NetMessageType stream) {
    if (wanted && !client) MakeClient(client, offset, desc, decompress, stream);
    if (!wanted && client) CloseClient(client);
  };
  keep(depth2colorFrameClient, wantDepth2Color_, 7, "tcolor", false, NetMessageType::Depth2Color);
  // Two passes share this stream, each with its own flag. It stays open when one pass goes away
  // and closes once both flags are false.
  keep(color2depthFrameClient, wantColor2DepthForVertices_ || wantColor2DepthForColorDepth_, 8, "tdepth", true,
       NetMessageType::Color2Depth);
  keep(color2bodyIndexFrameClient, wantColor2BodyIndex_, 9, "tbodyindex", true, NetMessageType::Color2BodyIndex);
}

// Resets the state of the previous connection before opening new clients. Clearing
// bInvalidSensorData lets the description be waited for again after an earlier timeout, and
// clearing disconnectedAt ends the pending reconnect.
void NetClientInterface::InitNetClients(FrameSource dwFlags) {
  try {
    {
      std::lock_guard guard(netDataLock_);
      bGotNetSensorData = false;
      netSensorData.reset();
    }
    bSetNetSensorData = false;
    bInvalidSensorData = false;
    disconnectedAt = 0;
    lastKeepAliveFrameTime = 0;
    controlWasActive_ = false;
    initAt_ = net::NowTicks();
    for (auto& t : lastReceiveTime_) t = 0;
    // The request for the description is handed over as the message to send on connecting. The
    // control stream is opened first because image frames are dropped until the announced sizes
    // are known.
    MakeClient(controlFrameClient, 0, "control", true, NetMessageType::Control,
               GetControlMessage(ControlMessageType::GetSensorData));
    // The decompress argument mirrors the server: raw frames and control replies may be compressed
    // there, while JPEG images, body text and pose text are sent as they are.
    if (Has(dwFlags, FrameSource::TypeColor)) MakeClient(colorFrameClient, 1, "color", false, NetMessageType::Color);
    if (Has(dwFlags, FrameSource::TypeDepth)) MakeClient(depthFrameClient, 2, "depth", true, NetMessageType::Depth);
    if (Has(dwFlags, FrameSource::TypeInfrared)) {
      MakeClient(infraredFrameClient, 3, "infrared", false, NetMessageType::Infrared);
    }
    if (Has(dwFlags, FrameSource::TypeBody)) {
      MakeClient(bodyDataFrameClient, 4, "body-data", false, NetMessageType::BodyData);
    }
    if (Has(dwFlags, FrameSource::TypeBodyIndex) && getBodyIndexFrames) {
      MakeClient(bodyIndexFrameClient, 5, "body-index", true, NetMessageType::BodyIndex);
    }
    if (Has(dwFlags, FrameSource::TypePose)) MakeClient(poseFrameClient, 6, "pose", false, NetMessageType::Pose);
    // After a reconnect the passes that still live get their streams back.
    UpdateTransformedClients();
  } catch (const std::exception& e) {
    Log::Error("Error while initing the net clients.");
    Log::Error(e.what());
  }
}

// Leaves the slots empty, so closing the sensor, reconnecting and the destructor can each call it
// without regard to the others. The wait for the goodbye is limited by waitTimeout, so an
// unresponsive server cannot hold it forever.
void NetClientInterface::CloseNetClients() {
  try {
    if (controlFrameClient && controlFrameClient->IsActive()) {
      SendControlMessage(ControlMessageType::Disconnect);
      // The goodbye goes out before the connection closes.
      WaitFor([&] { return !controlFrameClient->IsActive() || !controlFrameClient->HasPendingSends(); });
    }
    for (auto* c : {&controlFrameClient, &colorFrameClient, &depthFrameClient, &infraredFrameClient,
                    &bodyDataFrameClient, &bodyIndexFrameClient, &poseFrameClient, &depth2colorFrameClient,
                    &color2depthFrameClient, &color2bodyIndexFrameClient}) {
      CloseClient(*c);
    }
  } catch (const std::exception& e) {
    Log::Error("Error while closing the net servers.");
    Log::Error(e.what());
  }
}

// The order matters: the connection threads are joined first, and after that the base class closes
// and the pointer their handlers used is cleared.
void NetClientInterface::CloseSensor(SensorData* sensorData) {
  CloseNetClients();
  DepthSensorBase::CloseSensor(sensorData);
  if (frameSync_) frameSync_->Clear();
  sensorData_ = nullptr;
  if (consoleLogMessages) {
    Log::Info("NetSensor closed: " + serverHost + ":" + std::to_string(serverBasePort) + ", discovery: " +
              TrueFalse(autoServerDiscovery));
  }
}

// A request is a single byte holding its type, which the server reads from the start of the
// payload.
std::shared_ptr<NetMessageData> NetClientInterface::GetControlMessage(ControlMessageType type) const {
  auto m = std::make_shared<NetMessageData>(NetMessageType::Control, FrameEncodeType::Raw, 0, 0, net::NowTicks());
  m->SetData(std::vector<uint8_t>{static_cast<uint8_t>(type)});
  return m;
}

void NetClientInterface::SendControlMessage(ControlMessageType type) {
  if (controlFrameClient && controlFrameClient->IsActive()) {
    controlFrameClient->SendMessageToAllConnections(GetControlMessage(type));
  }
}

bool NetClientInterface::IsControlConnected() const { return controlFrameClient && controlFrameClient->IsActive(); }

// True when a client exists but is neither trying nor connected, which includes a connection that
// was up and got lost. Without a client it is false.
bool NetClientInterface::ControlConnectFailed() const {
  return controlFrameClient && !controlFrameClient->IsConnecting() && !controlFrameClient->IsConnected();
}

// Blocks the calling thread and polls until the condition holds or waitTimeout has passed. The
// condition is tested before the first sleep, so one that already holds costs no delay. No lock is
// held here, so the condition must take the ones it needs.
bool NetClientInterface::WaitFor(const std::function<bool()>& done) {
  const uint64_t end = net::NowTicks() + waitTimeout;
  while (!done()) {
    if (net::NowTicks() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(THREAD_WAIT_TIME_MS));
  }
  return true;
}

// Takes the received description out under the lock and applies it outside. The move empties
// netSensorData, so a second call returns false until another description arrives, even though
// bGotNetSensorData stays set.
bool NetClientInterface::ApplyPendingDescription() {
  std::unique_ptr<NetSensorData> net;
  {
    std::lock_guard guard(netDataLock_);
    if (!bGotNetSensorData || !netSensorData) return false;
    net = std::move(netSensorData);
  }
  if (!sensorData_) return false;
  SensorData& sd = *sensorData_;
  SetNetSensorData(net.get(), &sd, host_);
  // The record is kept marked as a network sensor. The server's real sensor type goes to
  // remotePlatform_, which later selects the camera model.
  sensorPlatform = DepthSensorPlatform::NetSensor;
  remotePlatform_ = net->sensorType;
  const std::size_t depthPixels = static_cast<std::size_t>(sd.depthImageWidth) * sd.depthImageHeight;
  // The buffers are refilled only when the pixel count changes, so a reconnect to a server with
  // the same size keeps the last frame in place.
  if (sd.depthImage.size() != depthPixels) sd.depthImage.assign(depthPixels, 0);
  if (sd.bodyIndexImage.size() != depthPixels) sd.bodyIndexImage.assign(depthPixels, 255);
  if (sd.alTrackedBodies.empty()) sd.alTrackedBodies.assign(1, BodyData(kJointCount));
  bSetNetSensorData = true;
  everDescribed_ = true;
  texturesPending_ = true;
  return true;
}

bool NetClientInterface::IsSensorDataValid() {
  if (bInvalidSensorData) return false;
  if (bSetNetSensorData) return true;
  // After a reconnect the record keeps the last description until the new one arrives (the frame
  // tick applies it): queries on the frame thread are not held while the server is away.
  if (everDescribed_) {
    ApplyPendingDescription();
    return true;
  }
  // The first query blocks until the description arrives or waitTimeout runs out. A timeout sets
  // bInvalidSensorData, so further queries fail at once and do not each wait again, until
  // InitNetClients clears the flag.
  const bool arrived = WaitFor([&] {
    std::lock_guard guard(netDataLock_);
    return bGotNetSensorData;
  });
  if (!arrived) {
    bInvalidSensorData = true;
    return false;
  }
  ApplyPendingDescription();
  return bSetNetSensorData;
}

// Gives the newest arrival time over all the streams, or 0 when nothing has arrived since the
// clients were opened.
uint64_t NetClientInterface::GetLatestTimestamp() const {
  uint64_t latest = 0;
  for (const auto& t : lastReceiveTime_) latest = std::max(latest, t.load());
  return latest;
}

uint64_t NetClientInterface::ReceivedCount(NetMessageType type) const { return receivedCount_[Index(type)]; }

// Applying the description does not depend on the connection, so one that arrived just before a
// loss is still used. The keep-alive time is zero after a connect, which makes the first active
// tick send one immediately.
void NetClientInterface::UpdateSendControlMessages(uint64_t now, bool controlActive) {
  ApplyPendingDescription();
  if (controlActive && now - lastKeepAliveFrameTime > keepAliveInterval) {
    lastKeepAliveFrameTime = now;
    SendControlMessage(ControlMessageType::KeepAlive);
  }
}

// Runs once per frame tick: it checks the connection, sends control messages, takes over the
// newest images and pose, and then lets the base class process the rest. The ticks that disconnect
// on a timeout or start a reconnect return early with true.
bool NetClientInterface::UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) {
  if (!sensorData) return false;
  SensorData& sd = *sensorData;
  if (clientStatusText && sbConsole->HasText()) clientStatusText->text = sbConsole->Take();
  const uint64_t now = net::NowTicks();
  const bool controlActive = IsControlConnected();
  if (controlActive) controlWasActive_ = true;
  const uint64_t latest = GetLatestTimestamp();

  // Any message on any stream counts as a sign of life. A connection thread can store a time later
  // than `now`, which was read earlier, and the unsigned difference would then wrap to a huge
  // value; testing now > latest first prevents a false timeout.
  if (latest != 0 && now > latest && now - latest >= disconnectAfter && controlActive) {
    Log::Warning("Server timeout detected. Disconnecting...");
    disconnectedAt = now;
    CloseNetClients();
    return true;
  }
  // Lost only once the connection was up, or when it never came up within the connect time.
  if (disconnectedAt == 0 && controlFrameClient && !controlActive && !controlFrameClient->IsConnecting() &&
      (controlWasActive_ || now - initAt_ >= reconnectAfter)) {
    Log::Error("Server disconnection detected.");
    CloseNetClients();
    disconnectedAt = now;
  }
  // Starting again resets disconnectedAt and initAt_. If the attempt fails, the check above closes
  // the clients after another reconnectAfter and a new delay begins, so attempts continue for as
  // long as the server is away.
  if (disconnectedAt != 0 && now - disconnectedAt >= reconnectAfter) {
    if (consoleLogMessages) Log::Info("Start reconnecting...");
    CloseNetClients();
    // Frames held from the old connection must not be paired with frames from the new one.
    if (frameSync_) frameSync_->Clear();
    InitNetClients(frameSourceFlags);
    return true;
  }
  UpdateSendControlMessages(now, controlActive);
  {
    // The body handler reads this matrix on a connection thread. Writing it under the lock keeps
    // that thread from seeing it half updated.
    std::lock_guard guard(matrixLock_);
    sensorToWorld_ = GetSensorToWorldMatrix();
  }

  if (!isPlayMode) {
    uint64_t jpegTime = 0;
    const auto jpeg = TakeNewJpeg(colorFrameLock, colorImageData, lastColorImageTime, sd.lastColorFrameTime, jpegTime);
    if (!jpeg.empty() && sd.colorImageWidth > 0 && sd.colorImageHeight > 0) {
      if (!sd.colorImageTexture) {
        sd.colorImageTexture = std::make_shared<Texture2D>(sd.colorImageWidth, sd.colorImageHeight, TextureFormat::RGB24);
      }
      // Decoding goes into a temporary texture, so a damaged image or one of the wrong size leaves
      // the visible texture as it was. The formats must also agree, because the raw bytes are
      // copied without conversion.
      Texture2D decoded(1, 1, TextureFormat::RGB24);
      const auto expected =
          ImageCodec::ImageExpectation::JpegFrame(sd.colorImageTexture->Width(), sd.colorImageTexture->Height());
      if (ImageCodec::LoadImage(decoded, jpeg, expected) && decoded.Format() == sd.colorImageTexture->Format()) {
        sd.colorImageTexture->LoadRawTextureData(decoded.RawData());
      }
      currentColorTimestamp = jpegTime;
      sd.lastColorFrameTime = jpegTime;
    }
    UpdateInfraredImage(sd);
    std::optional<NetPoseData> pose;
    {
      // The pose is copied under the lock and applied outside it, so the network thread is not
      // held up by the transform update.
      std::lock_guard guard(netPoseLock);
      if (netPoseData && netPoseData->sensorPoseTime != sd.lastSensorPoseFrameTime) pose = netPoseData;
    }
    if (pose) {
      SetSensorNetPoseData(&*pose, &sd, host);
      ApplySensorPoseUpdate(host);
    }
  }
  InitTexturesWhenSized(sd, host);
  if (host) bIgnoreZCoordinates = host->GetSensorHostSettings().ignoreZCoordinates;
  return DepthSensorBase::UpdateSensorData(sensorData, host, isPlayMode);
}

// Runs once for each applied description, since the sizes are unknown when the sensor is opened.
// Without a host the request stays pending for a later tick. Textures that already exist do not
// trigger the set-up again.
void NetClientInterface::InitTexturesWhenSized(SensorData& sd, SensorHost* host) {
  if (!host || !texturesPending_) return;
  texturesPending_ = false;
  const SensorHostSettings settings = host->GetSensorHostSettings();
  const bool wantsDepth = settings.getDepthFrames == DepthTextureType::DepthTexture;
  const bool wantsBody = settings.getBodyFrames == BodyTextureType::BodyTexture ||
                         settings.getBodyFrames == BodyTextureType::UserTexture;
  if ((wantsDepth && !sd.depthImage.empty() && !sd.depthImageTexture) ||
      (wantsBody && !sd.bodyIndexImage.empty() && !sd.bodyImageTexture)) {
    KinectInterop::InitSensorData(&sd, host);
  }
}

// Infrared images have the depth camera's size. The JPEG is taken before decoding, so a bad one is
// dropped and the previous picture and its time remain.
void NetClientInterface::UpdateInfraredImage(SensorData& sd) {
  uint64_t time = 0;
  const auto jpeg = TakeNewJpeg(infraredFrameLock, infraredImageData, lastInfraredImageTime, sd.lastInfraredImageTime, time);
  const int w = sd.depthImageWidth, h = sd.depthImageHeight;
  if (jpeg.empty() || !DecodeJpeg(jpeg, infraredImageTex, w, h)) return;
  if (!sd.infraredImageTexture || sd.infraredImageTexture->Width() != w || sd.infraredImageTexture->Height() != h) {
    sd.infraredImageTexture = std::make_unique<RenderTexture>(w, h);
  }
  sd.infraredImageTexture->CopyFrom(*infraredImageTex);
  sd.lastInfraredImageTime = time;
}

// ---- receive handlers (connection threads) ----

std::set<NetMessageType> NetClientInterface::RequiredSyncTypes() const {
  // Lists the streams a synchronised set must contain. Only connected ones are included, so a
  // stream that is down does not hold back the others.
  std::set<NetMessageType> types;
  std::lock_guard guard(clientsLock_);
  const auto connected = [](const std::unique_ptr<TcpNetClient>& c) { return c && c->IsConnected(); };
  if (isSyncDepthAndColor && connected(colorFrameClient)) types.insert(NetMessageType::Color);
  if (connected(depthFrameClient)) types.insert(NetMessageType::Depth);
  if (connected(infraredFrameClient)) types.insert(NetMessageType::Infrared);
  if (isSyncBodyAndDepth && connected(bodyDataFrameClient)) types.insert(NetMessageType::BodyData);
  if (isSyncBodyAndDepth && connected(bodyIndexFrameClient)) types.insert(NetMessageType::BodyIndex);
  if (isSyncDepthAndColor && connected(depth2colorFrameClient)) types.insert(NetMessageType::Depth2Color);
  if (isSyncDepthAndColor && connected(color2depthFrameClient)) types.insert(NetMessageType::Color2Depth);
  if (isSyncBodyAndDepth && connected(color2bodyIndexFrameClient)) types.insert(NetMessageType::Color2BodyIndex);
  return types;
}

// Decides which messages go through the frame sync. Depth and infrared always do when a sync
// exists, while control and pose messages bypass it.
bool NetClientInterface::SyncWanted(NetMessageType type) const {
  if (!frameSync_) return false;
  switch (type) {
    case NetMessageType::Color:
    case NetMessageType::Depth2Color:
    case NetMessageType::Color2Depth: return isSyncDepthAndColor;
    case NetMessageType::Depth:
    case NetMessageType::Infrared: return true;
    case NetMessageType::BodyData:
    case NetMessageType::BodyIndex:
    case NetMessageType::Color2BodyIndex: return isSyncBodyAndDepth;
    default: return false;
  }
}

// Entry point of every stream on its connection thread, and also of the frames the sync releases.
// A message is checked, then either handed to the sync or dispatched to the handler for its type.
void NetClientInterface::HandleMessage(NetMessageType stream, ReceivedMessageEventArgs& args) {
  if (!sensorData_) return;
  NetMessageData& m = args.message;
  // Each stream carries its own kind only (the control stream only control messages).
  if (m.msgType != stream) return;
  // Raw frames carry exactly width x height x bytes per pixel (checked again here: not every
  // message comes through the unwrapping that checks it).
  if (!m.CheckPayloadSize()) return;
  // Set before the frame is processed, so a frame that waits in the sync still shows that the
  // server is alive. Messages refused by the checks above do not count.
  lastReceiveTime_[Index(stream)] = net::NowTicks();
  // A message is counted once it is handled (stored or held for the sync): whoever sees the
  // count sees what the message brought.
  if (!args.synched && SyncWanted(stream)) {
    // Adding a frame can release a set of matching frames, possibly of several types. Each one
    // re-enters with the synched flag set, which keeps it from being added again, and is
    // dispatched by its own type and not by the stream that completed the set.
    auto set = frameSync_->Add(m);
    for (auto& frame : set) {
      ReceivedMessageEventArgs again{std::move(frame), true};
      HandleMessage(again.message.msgType, again);
    }
    ++receivedCount_[Index(stream)];
    return;
  }
  try {
    switch (stream) {
      case NetMessageType::Control: ControlFrameReceived(m); break;
      case NetMessageType::Color: ColorFrameReceived(m); break;
      case NetMessageType::Depth: DepthFrameReceived(m); break;
      case NetMessageType::Infrared: InfraredFrameReceived(m); break;
      case NetMessageType::BodyData: BodyDataFrameReceived(m); break;
      case NetMessageType::BodyIndex: BodyIndexFrameReceived(m); break;
      case NetMessageType::Pose: PoseFrameReceived(m); break;
      case NetMessageType::Depth2Color: Depth2ColorFrameReceived(m); break;
      case NetMessageType::Color2Depth: Color2DepthFrameReceived(m); break;
      case NetMessageType::Color2BodyIndex: Color2BodyIndexFrameReceived(m); break;
      default: Log::Error("Unknown message type: " + std::to_string(static_cast<int>(stream)));
    }
  } catch (const std::exception& e) {
    // Malformed JSON or an impossible size ends up here. The message is dropped and logged, and
    // the connection thread goes on with the next one.
    Log::Error(std::string("Error handling a network frame: ") + e.what());
  }
  // Frames released by the sync were counted when they first arrived, so counting them here would
  // count them twice.
  if (!args.synched) ++receivedCount_[Index(stream)];
}

void NetClientInterface::ControlFrameReceived(const NetMessageData& m) {
  // Keep-alive messages carry one byte and end here, after HandleMessage has noted their arrival
  // time.
  if (!m.frameData || m.frameData->size() <= 2) return;
  const std::vector<uint8_t>& data = *m.frameData;
  if (m.encType == FrameEncodeType::DSTraw || m.encType == FrameEncodeType::CSTraw) {
    if (!SizeOk(m.frameWidth, m.frameHeight)) return;
    // The table is built without the lock and then swapped in as a shared pointer. A caller still
    // holding the previous table can go on reading it.
    auto table = std::make_shared<std::vector<Vector3>>(static_cast<std::size_t>(m.frameWidth) * m.frameHeight);
    for (std::size_t i = 0; i < table->size(); ++i) {
      float v[3];
      std::memcpy(v, data.data() + i * 12, 12);
      (*table)[i] = Vector3(v[0], v[1], v[2]);
    }
    const bool color = m.encType == FrameEncodeType::CSTraw;
    {
      std::lock_guard guard(netDataLock_);
      (color ? netColorTable_ : netDepthTable_) = std::move(table);
      (color ? netColorTableW_ : netDepthTableW_) = m.frameWidth;
    }
    if (consoleLogMessages) Log::Info(color ? "Got net-cst" : "Got net-dst");
  } else if (m.encType == FrameEncodeType::SensorDataJson) {
    auto net = std::make_unique<NetSensorData>(
        nlohmann::json::parse(data.begin(), data.end()).get<NetSensorData>());
    // A size of 0 x 0 is accepted as a camera that delivers nothing. Otherwise both sides must be
    // in range, so 640 x 0 is refused along with the whole description.
    if ((net->depthImageWidth != 0 || net->depthImageHeight != 0) && !SizeOk(net->depthImageWidth, net->depthImageHeight))
      throw std::runtime_error("depth size out of range");
    if ((net->colorImageWidth != 0 || net->colorImageHeight != 0) && !SizeOk(net->colorImageWidth, net->colorImageHeight))
      throw std::runtime_error("color size out of range");
    // The announced sizes are kept apart from the sensor record. Connection threads can check
    // frames against them at once, while the record itself changes later on the frame thread.
    describedDepthW_ = net->depthImageWidth;
    describedDepthH_ = net->depthImageHeight;
    describedColorW_ = net->colorImageWidth;
    describedColorH_ = net->colorImageHeight;
    {
      std::lock_guard guard(netDataLock_);
      netSensorData = std::move(net);
      bGotNetSensorData = true;
    }
    if (consoleLogMessages) Log::Info("Got net-sensor-data");
  }
}

// Accepts a frame when it has the expected encoding and exactly the announced size of its camera.
// A width of zero is refused separately, because it would otherwise match a camera announced as 0
// x 0.
bool NetClientInterface::IsDescribedFrame(const NetMessageData& m, FrameEncodeType enc, bool depthCamera) const {
  if (m.encType != enc || !m.frameData || m.frameData->empty() || m.frameWidth == 0) return false;
  return depthCamera ? m.frameWidth == describedDepthW_ && m.frameHeight == describedDepthH_
                     : m.frameWidth == describedColorW_ && m.frameHeight == describedColorH_;
}

namespace {

// The payload's little-endian 16-bit values into the slot, with the message's time.
void StoreValues(PixelSlot<uint16_t>& slot, const NetMessageData& m) {
  const std::vector<uint8_t>& data = *m.frameData;
  // The bytes are combined low byte first, so 0x34 followed by 0x12 gives 0x1234, whatever the
  // byte order of this machine. Pixels and time are written in one step, so a reader gets a
  // matching pair.
  slot.With([&](std::vector<uint16_t>& frame, uint64_t& time) {
    frame.resize(data.size() / 2);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    time = m.timestamp;
  });
}

// The payload as is into the slot, with the message's time.
void StoreBytes(PixelSlot<uint8_t>& slot, const NetMessageData& m) {
  slot.With([&](std::vector<uint8_t>& frame, uint64_t& time) {
    frame = *m.frameData;
    time = m.timestamp;
  });
}

// A received JPEG kept for the frame tick.
void KeepJpeg(std::mutex& lock, std::vector<uint8_t>& data, uint64_t& dataTime, const NetMessageData& m) {
  // A JPEG that has not been taken yet is overwritten, so a slow frame tick skips to the newest
  // image and no queue builds up.
  std::lock_guard guard(lock);
  data = *m.frameData;
  dataTime = m.timestamp;
}

}  // namespace

void NetClientInterface::ColorFrameReceived(const NetMessageData& m) {
  if (IsDescribedFrame(m, FrameEncodeType::Jpeg, false)) KeepJpeg(colorFrameLock, colorImageData, lastColorImageTime, m);
}

void NetClientInterface::DepthFrameReceived(const NetMessageData& m) {
  if (!IsDescribedFrame(m, FrameEncodeType::Raw, true)) return;
  // A newer depth frame replaces one not taken yet; the poll thread moves it into the raw frame.
  StoreValues(netDepthFrame_, m);
}

void NetClientInterface::InfraredFrameReceived(const NetMessageData& m) {
  if (IsDescribedFrame(m, FrameEncodeType::Jpeg, true)) {
    KeepJpeg(infraredFrameLock, infraredImageData, lastInfraredImageTime, m);
  }
}

// Parses the tab-separated body text here on the connection thread and stores the result for the
// frame tick.
void NetClientInterface::BodyDataFrameReceived(const NetMessageData& m) {
  if (m.encType != FrameEncodeType::K4b || !m.frameData) return;
  const std::string_view text(reinterpret_cast<const char*>(m.frameData->data()), m.frameData->size());
  Matrix4x4 toWorld;
  {
    // Copying the matrix keeps the lock short, since the parsing that follows can take longer.
    std::lock_guard guard(matrixLock_);
    toWorld = sensorToWorld_;
  }
  std::vector<BodyData> bodies;
  uint64_t relTime = 0;
  const int count = SetBodyFrameFromCsv(text, "\t", bodies, toWorld, bIgnoreZCoordinates, relTime);
  // A negative count means the text could not be parsed, and the previous body frame stays. Zero
  // is valid and stores a frame without bodies.
  if (count < 0) return;
  StoreBodyFrame(bodies, static_cast<uint32_t>(count), m.timestamp);
  currentBodyTimestamp = m.timestamp;
}

void NetClientInterface::BodyIndexFrameReceived(const NetMessageData& m) {
  if (!IsDescribedFrame(m, FrameEncodeType::Raw, true)) return;
  StoreBytes(rawBodyIndexImage, m);
  currentBodyIndexTimestamp = m.timestamp;
}

void NetClientInterface::PoseFrameReceived(const NetMessageData& m) {
  if (m.encType != FrameEncodeType::Json || !m.frameData) return;
  // Parsing happens before the lock is taken. If it throws, the last good pose remains.
  auto pose = nlohmann::json::parse(m.frameData->begin(), m.frameData->end()).get<NetPoseData>();
  std::lock_guard guard(netPoseLock);
  netPoseData = pose;
}

void NetClientInterface::Depth2ColorFrameReceived(const NetMessageData& m) {
  if (IsDescribedFrame(m, FrameEncodeType::Jpeg, true)) {
    KeepJpeg(depthCamColorFrameLock, depth2colorImageData, lastDepth2ColorImageTime, m);
  }
}

void NetClientInterface::Color2DepthFrameReceived(const NetMessageData& m) {
  // This depth image is mapped onto the colour camera, so it is checked against the colour size
  // although it holds depth values.
  if (IsDescribedFrame(m, FrameEncodeType::Raw, false)) StoreValues(colorCamDepthDataFrame, m);
}

void NetClientInterface::Color2BodyIndexFrameReceived(const NetMessageData& m) {
  if (IsDescribedFrame(m, FrameEncodeType::Raw, false)) StoreBytes(colorCamBodyIndexFrame, m);
}

// ---- transformed-frame passes: the base passes, fed by their streams ----

bool NetClientInterface::WantStream(bool& want, bool wanted) {
  // Returns true in every case, so that it can close an && chain in the create methods. A stream
  // is then requested only after the base pass was created successfully.
  want = wanted;
  UpdateTransformedClients();  // a closed stream is joined first: no frame arrives into freed storage
  return true;
}

bool NetClientInterface::CreatePointCloudVertexShader(SensorData* sensorData) {
  // The pass bakes the server's table into its buffer: it waits (tried again every tick) until
  // the table is here.
  if (!RequestTable(pointCloudResolution == PointCloudResolution::ColorCameraResolution)) return false;
  // At depth camera resolution the flag is set to false, because the pass then works from the
  // ordinary depth stream.
  return DepthSensorBase::CreatePointCloudVertexShader(sensorData) &&
         WantStream(wantColor2DepthForVertices_, pointCloudResolution == PointCloudResolution::ColorCameraResolution);
}

void NetClientInterface::DisposePointCloudVertexShader(SensorData* sensorData) {
  WantStream(wantColor2DepthForVertices_, false);
  DepthSensorBase::DisposePointCloudVertexShader(sensorData);
}

bool NetClientInterface::CreatePointCloudColorShader(SensorData* sensorData) {
  // At depth camera resolution the colours must be aligned to the depth image, which the server
  // does and sends as a stream of its own.
  return DepthSensorBase::CreatePointCloudColorShader(sensorData) &&
         WantStream(wantDepth2Color_, pointCloudResolution == PointCloudResolution::DepthCameraResolution);
}

bool NetClientInterface::UpdatePointCloudColorShader(SensorData* sensorData) {
  // Without that stream the base class supplies the colours. Otherwise the newest aligned JPEG is
  // used here.
  if (!wantDepth2Color_ || !sensorData) return DepthSensorBase::UpdatePointCloudColorShader(sensorData);
  SensorData& sd = *sensorData;
  uint64_t time = 0;
  const auto jpeg =
      TakeNewJpeg(depthCamColorFrameLock, depth2colorImageData, lastDepth2ColorImageTime, sd.lastDepthCamColorFrameTime, time);
  const int w = sd.depthImageWidth, h = sd.depthImageHeight;
  // Nothing new, or an image that does not decode, is not an error: the textures keep their last
  // content and the pass goes on.
  if (jpeg.empty() || !DecodeJpeg(jpeg, depth2colorImageTex, w, h)) return true;
  if (!pointCloudAlignedColorTex || pointCloudAlignedColorTex->Width() != w || pointCloudAlignedColorTex->Height() != h) {
    pointCloudAlignedColorTex = std::make_unique<Texture2D>(w, h, TextureFormat::RGB24);
  }
  pointCloudAlignedColorTex->CopyFrom(*depth2colorImageTex);
  if (sd.depthCamColorImageTexture) CopyTexture(*pointCloudAlignedColorTex, *sd.depthCamColorImageTexture);
  if (pointCloudColorTexture) GraphicsDevice::Current().Blit(pointCloudAlignedColorTex.get(), *pointCloudColorTexture);
  // Recorded last, so the time changes only when the textures have received the image it belongs
  // to.
  sd.lastDepthCamColorFrameTime = time;
  return true;
}

void NetClientInterface::DisposePointCloudColorShader(SensorData* sensorData) {
  WantStream(wantDepth2Color_, false);
  DepthSensorBase::DisposePointCloudColorShader(sensorData);
}

bool NetClientInterface::CreateColorDepthShader(SensorData* sensorData) {
  return DepthSensorBase::CreateColorDepthShader(sensorData) && WantStream(wantColor2DepthForColorDepth_, true);
}

void NetClientInterface::DisposeColorDepthShader(SensorData* sensorData) {
  // The stream is closed before the base class releases the pass, the reverse of the order used
  // when creating it.
  WantStream(wantColor2DepthForColorDepth_, false);
  DepthSensorBase::DisposeColorDepthShader(sensorData);
}

bool NetClientInterface::CreateColorBodyIndexShader(SensorData* sensorData) {
  return DepthSensorBase::CreateColorBodyIndexShader(sensorData) && WantStream(wantColor2BodyIndex_, true);
}

void NetClientInterface::DisposeColorBodyIndexShader(SensorData* sensorData) {
  WantStream(wantColor2BodyIndex_, false);
  DepthSensorBase::DisposeColorBodyIndexShader(sensorData);
}

Vector2Int NetClientInterface::GetPointCloudTexResolution(SensorData* sensorData) {
  if (sensorData) {
    const bool colorRes = pointCloudResolution == PointCloudResolution::ColorCameraResolution;
    // The wait applies the description itself, because the frame tick that normally does so may
    // not run while this thread is blocked. If no size arrives in time, the base class answers
    // from the record as it stands.
    WaitFor([&] {
      ApplyPendingDescription();
      return (colorRes ? sensorData->colorImageWidth : sensorData->depthImageWidth) > 0;
    });
  }
  return DepthSensorBase::GetPointCloudTexResolution(sensorData);
}

// ---- camera model from the remote calibration and tables ----

DepthSensorInterface::SpaceTable NetClientInterface::RequestTable(bool color) {
  // Returns the table when it has arrived and null otherwise, without waiting for the network.
  // Callers are expected to ask again, and the time of the last request keeps those repeats from
  // flooding the server.
  bool ask = false;
  bool timedOut = false;
  SpaceTable table;
  {
    std::lock_guard guard(netDataLock_);
    table = color ? netColorTable_ : netDepthTable_;
    uint64_t& askedAt = color ? colorTableAskedAt_ : depthTableAskedAt_;
    if (table) {
      askedAt = 0;
      return table;
    }
    const uint64_t now = net::NowTicks();
    // An askedAt of zero means that no request is open. With a waitTimeout of 5 s, for example, a
    // first call at 0 s sends a request, calls at 1 s and 4 s just return null, and one at 5 s
    // logs a warning and asks again.
    if (askedAt != 0 && now - askedAt >= waitTimeout) timedOut = true;
    if (askedAt == 0 || timedOut) {
      askedAt = now;
      ask = true;
    }
  }
  if (timedOut) Log::Warning(color ? "Timed out waiting for net-cst." : "Timed out waiting for net-dst.");
  // Not ready: the caller gets the neutral answer now and the table once it arrived.
  if (ask && IsControlConnected()) SendControlMessage(color ? ControlMessageType::GetCST : ControlMessageType::GetDST);
  else if (ask) {
    std::lock_guard guard(netDataLock_);
    (color ? colorTableAskedAt_ : depthTableAskedAt_) = 0;  // asked once the control stream is up
  }
  return nullptr;
}

DepthSensorInterface::SpaceTable NetClientInterface::GetDepthCameraSpaceTable(SensorData*) { return RequestTable(false); }
DepthSensorInterface::SpaceTable NetClientInterface::GetColorCameraSpaceTable(SensorData*) { return RequestTable(true); }

// Sensors of these two kinds are computed with the K4A lens model from the received calibration.
// The others use the server's ray tables or plain pinhole formulas in the methods below.
bool NetClientInterface::HasRemoteLensModel() const {
  const DepthSensorPlatform remote = remotePlatform_;
  return remote == DepthSensorPlatform::Kinect4Azure || remote == DepthSensorPlatform::DummyK4A;
}

Vector3 NetClientInterface::UnprojectPoint(const CameraIntrinsics& intr, const Vector2& pixel, float depth) {
  if (depth <= 0.0f) return Vector3::zero;
  if (HasRemoteLensModel()) return K4ACameraModel::UnprojectPoint(intr, pixel, depth);
  // Type 1 selects the colour table and type 0 the depth table. There is no table for other
  // values.
  if (intr.cameraType != 0 && intr.cameraType != 1) return Vector3::zero;
  const bool color = intr.cameraType == 1;
  const SpaceTable table = RequestTable(color);
  int width = 0;
  {
    std::lock_guard guard(netDataLock_);
    width = color ? netColorTableW_ : netDepthTableW_;
  }
  if (!table || width <= 0) return Vector3::zero;
  // Only the width is stored, so the height follows from the entry count: 368,640 entries at width
  // 640 give 576 rows. Pixel (2, 1) is then entry 2 + 640 * 1 = 642.
  const int height = static_cast<int>(table->size() / static_cast<std::size_t>(width));
  // Adding 0.5 rounds to the nearest pixel: 10.4 gives 10 and 10.5 gives 11. The lower bound is
  // tested on the float, because the cast cuts toward zero and would turn a position of -0.7 into
  // column 0.
  const int x = static_cast<int>(pixel.x + 0.5f), y = static_cast<int>(pixel.y + 0.5f);
  if (pixel.x + 0.5f < 0.0f || pixel.y + 0.5f < 0.0f || x >= width || y >= height) return Vector3::zero;
  // The table holds the rays at 1 m: a depth in metres gives metres, as the local sensor does.
  return (*table)[static_cast<std::size_t>(x) + static_cast<std::size_t>(width) * y] * depth;
}

void NetClientInterface::UnprojectRow(const CameraIntrinsics& intr, int y, int width, float depth, Vector3* out) {
  if (HasRemoteLensModel()) {
    // The whole row is written even without a usable depth, so the caller does not read old values
    // from `out`.
    if (depth <= 0.0f) {
      std::fill(out, out + width, Vector3::zero);
      return;
    }
    K4ACameraModel::UnprojectRow(intr, y, width, depth, out);
    return;
  }
  DepthSensorBase::UnprojectRow(intr, y, width, depth, out);
}

Vector2 NetClientInterface::ProjectPoint(const CameraIntrinsics& intr, const Vector3& point) {
  if (HasRemoteLensModel()) return K4ACameraModel::ProjectPoint(intr, point);
  // A depth of zero would divide by zero, so it gives the zero vector. Otherwise this is a pinhole
  // projection without distortion: x = 0.5, z = 2, fx = 500 and ppx = 320 give 0.25 * 500 + 320 =
  // 445.
  if (point == Vector3::zero || point.z == 0.0f) return Vector2::zero;
  return Vector2(point.x / point.z * intr.fx + intr.ppx, point.y / point.z * intr.fy + intr.ppy);
}

Vector3 NetClientInterface::TransformPoint(const CameraExtrinsics& extr, const Vector3& p) {
  if (HasRemoteLensModel()) return K4ACameraModel::TransformPoint(extr, p);
  // Incomplete calibration gives the zero vector, which keeps the indexing below within the
  // arrays.
  if (extr.rotation.size() < 9 || extr.translation.size() < 3) return Vector3::zero;
  const auto& r = extr.rotation;
  const auto& t = extr.translation;
  // RealSense stores the rotation column by column, the other sensors handled here row by row.
  // Without translation, the point (1, 0, 0) becomes (r[0], r[1], r[2]) for RealSense and (r[0],
  // r[3], r[6]) for the rest. Mixing them up would apply the inverse rotation.
  if (remotePlatform_ == DepthSensorPlatform::RealSense) {
    return Vector3(r[0] * p.x + r[3] * p.y + r[6] * p.z + t[0], r[1] * p.x + r[4] * p.y + r[7] * p.z + t[1],
                   r[2] * p.x + r[5] * p.y + r[8] * p.z + t[2]);
  }
  return Vector3(r[0] * p.x + r[1] * p.y + r[2] * p.z + t[0], r[3] * p.x + r[4] * p.y + r[5] * p.z + t[1],
                 r[6] * p.x + r[7] * p.y + r[8] * p.z + t[2]);
}

Vector2 NetClientInterface::MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos,
                                                       uint16_t depthVal) {
  // The lens model needs the sensor record, so a null pointer goes to the base class instead.
  if (sensorData && HasRemoteLensModel()) {
    return K4ACameraModel::MapDepthPointToColorCoords(*sensorData, depthPos, depthVal);
  }
  return DepthSensorBase::MapDepthPointToColorCoords(sensorData, depthPos, depthVal);
}

Vector3 NetClientInterface::ColorSpaceToDepthSpace(SensorData* sensorData, const Vector3& colorPointMm) {
  if (HasRemoteLensModel()) return K4ACameraModel::ColorToDepthSpace(*sensorData, colorPointMm);
  return DepthSensorBase::ColorSpaceToDepthSpace(sensorData, colorPointMm);
}

// Moves the newest received depth frame into the raw frame that the base class works from, and
// polledDepthTime_ keeps the same frame from being taken twice. The raw frame is accessed inside
// the access to the received one, so other code must not nest the two the other way round.
void NetClientInterface::PollSensorFrames(SensorData*) {
  netDepthFrame_.TakeIfNewer(polledDepthTime_, [&](const std::vector<uint16_t>& frame, uint64_t time) {
    rawDepthImage.With([&](std::vector<uint16_t>& raw, uint64_t& rawTime) {
      raw = frame;
      rawTime = time;
    });
  });
}

}  // namespace orvane
