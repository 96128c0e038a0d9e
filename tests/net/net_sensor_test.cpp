// The network sensor against a stream server played by the test on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "kinect/KinectInterop.h"
#include "kinect/net/NetJson.h"
#include "kinect/net/TcpNetServer.h"
#include "kinect/net/NetClientInterface.h"
#include "net_test_util.h"
#include "platform/net/PortRun.h"
#include "platform/net/Sockets.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::WaitUntil;
using Bytes = std::vector<uint8_t>;

// The control and stream ports of a server the test drives by hand, on a free run of loopback
// ports outside the system's temporary range (another run when one of them is taken), so that
// test runs side by side never meet.
class FakeServer {
 public:
  FakeServer() {
    for (int tries = 0; tries < 20 && !Running(); ++tries) {
      Stop();
      if (const int run = net::PickPortRun("127.0.0.1", 5)) Start(run);
    }
  }
  // The servers go first: their handlers use the members below.
  ~FakeServer() { Stop(); }

  bool Running() const {
    return control && depth && body && control->IsServerRunning() && depth->IsServerRunning() &&
           body->IsServerRunning();
  }
  // Ends every connection and listens again on the same ports.
  void Restart() {
    // Start stored the real control port in base, so passing it again brings back the same three
    // ports. The recorded requests are kept, and counts go on across a restart.
    Stop();
    Start(base);
  }

 private:
  void Start(int basePort) {
    TcpNetServerSettings s;
    s.listenAddress = "127.0.0.1";
    // The handler holds the server itself: `control` is null while the server is being destroyed.
    auto server = std::make_unique<TcpNetServer>(basePort, "ControlServer", log, s);
    base = basePort;
    TcpNetServer* reply = server.get();
    server->SetReceivedMessageHandler([this, reply](NetConnData&, ReceivedMessageEventArgs& a) {
      const uint8_t type = a.message.frameData->at(0);
      {
        std::lock_guard g(lock);
        requests.push_back(type);
      }
      if (type == static_cast<uint8_t>(ControlMessageType::GetSensorData) && describe) {
        NetSensorData d;
        // A platform whose lens model this side lacks: mapping goes through the server's tables.
        d.sensorType = DepthSensorPlatform::RealSense;
        d.sensorId = "remote";
        d.depthImageWidth = 4;
        d.depthImageHeight = 2;
        const std::string json = nlohmann::json(d).dump();
        auto m = std::make_shared<NetMessageData>(NetMessageType::Control, FrameEncodeType::SensorDataJson, 0, 0, 1);
        m->SetData(Bytes(json.begin(), json.end()));
        m->SetCompressor(std::make_shared<NetCompressor>());
        reply->SendMessageToAllConnections(m);
      } else if (type == static_cast<uint8_t>(ControlMessageType::GetDST)) {
        std::vector<float> table;
        for (int i = 0; i < 8; ++i) table.insert(table.end(), {static_cast<float>(i), 0.0f, 1.0f});
        Bytes bytes(table.size() * 4);
        std::memcpy(bytes.data(), table.data(), bytes.size());
        auto m = std::make_shared<NetMessageData>(NetMessageType::Control, FrameEncodeType::DSTraw, 4, 2, 1);
        m->SetData(bytes);
        reply->SendMessageToAllConnections(m);
      }
    });
    control = std::move(server);
    depth = std::make_unique<TcpNetServer>(base + 2, "DepthServer", log, s);
    body = std::make_unique<TcpNetServer>(base + 4, "BodyDataServer", log, s);
  }
  void Stop() {
    control.reset();
    depth.reset();
    body.reset();
  }

 public:
  int Requests(ControlMessageType type) {
    std::lock_guard g(lock);
    return static_cast<int>(std::count(requests.begin(), requests.end(), static_cast<uint8_t>(type)));
  }

  int base = 0;
  std::atomic<bool> describe{true};  // off: description requests go unanswered
  std::shared_ptr<NetLog> log = std::make_shared<NetLog>();
  // Members are destroyed in reverse order, so the lock and the request list would go before these
  // servers. The destructor's call to Stop prevents a handler from running on destroyed members.
  std::unique_ptr<TcpNetServer> control, depth, body;
  std::mutex lock;
  std::vector<uint8_t> requests;
};

// A loopback port held by a socket that does not listen: connections to it are refused.
struct RefusingPort {
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The port in the zeroed address is 0, so bind picks a free one and getsockname tells which.
    // If a step fails, port stays 0, and the test checks for that.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port = ntohs(a.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int fd = -1;
  int port = 0;
};

std::string BodyLine(uint64_t id, uint64_t time) {
  BodyData b(kJointCount);
  b.liTrackingID = id;
  b.bIsTracked = true;
  for (int j = 0; j < kJointCount; ++j) {
    b.joint[j].trackingState = TrackingState::Tracked;
    // x grows by 0.01 per joint, so joint 10 is expected at 0.1 on the receiving side.
    b.joint[j].kinectPos = Vector3(0.01f * j, 0.5f, 2.0f);
  }
  float t = 0;
  return GetBodyFrameAsCsv({b}, 1, time, Vector3(-1, -1, 1), t, '\t');
}

std::shared_ptr<NetMessageData> Depth(int w, int h, uint16_t value, uint64_t time) {
  auto m = std::make_shared<NetMessageData>(NetMessageType::Depth, FrameEncodeType::Raw, w, h, time);
  // The payload always fits the given width and height. A frame of another size than the described
  // one is thus a well-formed message that only the sensor can turn down.
  std::vector<uint16_t> v(static_cast<std::size_t>(w * h), value);
  m->SetData(v.data(), v.size());
  m->SetCompressor(std::make_shared<NetCompressor>());
  return m;
}

class NetSensorTest : public ::testing::Test {
 protected:
  void Open(int port) {
    engine.MakeCurrent();
    sensor = engine.CreateObject("Net")->AddComponent<NetClientInterface>();
    sensor->autoServerDiscovery = false;
    sensor->serverHost = "127.0.0.1";
    sensor->serverBasePort = port;
    data = sensor->OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypeBody, false, false);
    ASSERT_TRUE(data);
  }
  void TearDown() override {
    if (sensor && data) sensor->CloseSensor(data.get());
  }
  // One poll-thread pass, then the frame tick.
  void Tick() {
    sensor->PollSensorFrames(data.get());
    sensor->ProcessSensorDataInThread(data.get());
    sensor->UpdateSensorData(data.get(), nullptr, false);
  }
  Engine engine;
  NetClientInterface* sensor = nullptr;
  std::unique_ptr<SensorData> data;
};

TEST_F(NetSensorTest, RebuildsTheRemoteRecordThroughTheFrameTick) {
  FakeServer server;
  ASSERT_TRUE(server.Running());
  Open(server.base);
  ASSERT_TRUE(sensor->IsSensorDataValid());
  EXPECT_EQ(data->depthImageWidth, 4);
  EXPECT_EQ(sensor->GetSensorDeviceId(), "remote");

  // Bodies reach the record only at the frame tick, from the private buffer.
  ASSERT_TRUE(WaitUntil([&] { return server.body->GetConnCount() == 1 && server.depth->GetConnCount() == 1; }));
  auto body = std::make_shared<NetMessageData>(NetMessageType::BodyData, FrameEncodeType::K4b, 4, 2, 500);
  const std::string line = BodyLine(7, 500);
  body->SetData(Bytes(line.begin(), line.end()));
  server.body->SendMessageToAllConnections(body);
  server.depth->SendMessageToAllConnections(Depth(3, 2, 999, 400));   // not the described size: ignored
  server.depth->SendMessageToAllConnections(Depth(4, 2, 1200, 600));
  ASSERT_TRUE(WaitUntil([&] { return sensor->ReceivedCount(NetMessageType::BodyData) == 1 &&
                                     sensor->ReceivedCount(NetMessageType::Depth) == 2; }));
  EXPECT_EQ(data->trackedBodiesCount, 0u);
  Tick();
  ASSERT_EQ(data->trackedBodiesCount, 1u);
  EXPECT_EQ(data->alTrackedBodies[0].liTrackingID, 7u);
  EXPECT_NEAR(data->alTrackedBodies[0].joint[10].kinectPos.x, 0.1f, 1e-3f);
  EXPECT_EQ(data->lastBodyFrameTime, 500u);
  EXPECT_EQ(data->depthImage, std::vector<uint16_t>(8, 1200));
  EXPECT_EQ(data->lastDepthFrameTime, 600u);

  // A newer depth frame overwrites one not yet taken.
  server.depth->SendMessageToAllConnections(Depth(4, 2, 1300, 700));
  ASSERT_TRUE(WaitUntil([&] { return sensor->ReceivedCount(NetMessageType::Depth) == 3; }));
  server.depth->SendMessageToAllConnections(Depth(4, 2, 1400, 800));
  ASSERT_TRUE(WaitUntil([&] { return sensor->ReceivedCount(NetMessageType::Depth) == 4; }));
  Tick();
  EXPECT_EQ(data->depthImage, std::vector<uint16_t>(8, 1400));

  // Space table from the server: not there yet, so the answer is "not ready" (zero) at once and
  // the table is asked for once; rays at 1 m times a depth in metres give metres.
  CameraIntrinsics depthIntr;
  depthIntr.cameraType = 0;
  EXPECT_EQ(sensor->UnprojectPoint(depthIntr, Vector2(1, 1), 1.0f), Vector3::zero);
  ASSERT_TRUE(WaitUntil([&] { return sensor->UnprojectPoint(depthIntr, Vector2(1, 1), 1.0f) != Vector3::zero; }));
  EXPECT_EQ(sensor->UnprojectPoint(depthIntr, Vector2(1, 1), 1.5f), Vector3(7.5f, 0.0f, 1.5f));
  // Pixel reads check x and y on their own.
  EXPECT_EQ(sensor->UnprojectPoint(depthIntr, Vector2(5, 0), 1.0f), Vector3::zero);  // x beyond the row
  EXPECT_EQ(sensor->UnprojectPoint(depthIntr, Vector2(0, 2), 1.0f), Vector3::zero);
  EXPECT_EQ(sensor->UnprojectPoint(depthIntr, Vector2(-3, 1), 1.0f), Vector3::zero);
  EXPECT_EQ(server.Requests(ControlMessageType::GetDST), 1);
}

TEST_F(NetSensorTest, ReconnectsAfterTheServerRestarts) {
  FakeServer server;
  ASSERT_TRUE(server.Running());
  Open(server.base);
  ASSERT_TRUE(sensor->IsSensorDataValid());
  ASSERT_TRUE(WaitUntil([&] { return server.Requests(ControlMessageType::GetSensorData) == 1; }));
  Tick();
  server.describe = false;
  server.Restart();
  ASSERT_TRUE(server.Running());
  // Lost at once, reconnected 5 s later, and the description asked for again.
  const auto ticks = [&] {
    sensor->UpdateSensorData(data.get(), nullptr, false);
    return server.Requests(ControlMessageType::GetSensorData) == 2;
  };
  EXPECT_TRUE(WaitUntil(ticks, std::chrono::seconds(12)));
  EXPECT_TRUE(WaitUntil([&] { return sensor->IsControlConnected(); }));
  // While the new description has not come, the record keeps the last one: a query is answered
  // at once instead of holding the frame thread for the description's wait.
  EXPECT_TRUE(sensor->IsSensorDataValid());
  EXPECT_EQ(data->depthImageWidth, 4);
}

TEST_F(NetSensorTest, NoServerMakesTheSensorInvalidAfterTheWait) {
  // The socket keeps the port for the whole test, so no other program can start listening on it
  // meanwhile.
  const RefusingPort nobody;
  ASSERT_NE(nobody.port, 0);
  Open(nobody.port);
  // This first call is the one that may wait for a description before it gives up.
  EXPECT_FALSE(sensor->IsSensorDataValid());
  EXPECT_FALSE(sensor->IsSensorDataValid());  // at once the second time
}

// Datagrams that are no discovery answer (a stray reply, another service) are skipped: the
// sensor waits on for a valid one.
TEST(NetSensorDiscovery, WaitsForAValidAnswer) {
  std::string error;
  auto responder = net::UdpSocket::Bind("127.0.0.1", 0, false, &error);
  ASSERT_TRUE(responder) << error;
  std::thread answer([&] {
    uint8_t buffer[64];
    std::size_t size = 0;
    std::string from;
    uint16_t fromPort = 0;
    if (!responder->ReceiveFrom(buffer, sizeof buffer, net::Millis(5000), size, from, fromPort, nullptr)) return;
    for (const std::string text : {"HELLO", "KNS|", "KNS|127.0.0.1|12345|104|dev"}) {
      responder->SendTo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), from, fromPort, nullptr);
    }
  });
  Engine engine;
  engine.MakeCurrent();
  auto* sensor = engine.CreateObject("Net")->AddComponent<NetClientInterface>();
  sensor->discoveryTarget = "127.0.0.1";
  sensor->serverBasePort = responder->Port();
  EXPECT_TRUE(sensor->BroadcastServerDiscovery());
  answer.join();
  EXPECT_EQ(sensor->serverHost, "127.0.0.1");
  EXPECT_EQ(sensor->serverBasePort, 12345);
}

TEST(NetSensorDiscovery, ResponseSetsHostAndKeepsAPortThatDoesNotParse) {
  Engine engine;
  engine.MakeCurrent();
  auto* sensor = engine.CreateObject("Net")->AddComponent<NetClientInterface>();
  sensor->serverBasePort = 11000;
  // The port field does not parse, but the response still counts: the host is taken over and the
  // port keeps its earlier value.
  EXPECT_TRUE(sensor->ApplyDiscoveryResponse("KNS|127.0.0.2|x12|4|dev"));
  EXPECT_EQ(sensor->serverHost, "127.0.0.2");
  EXPECT_EQ(sensor->serverBasePort, 11000);
  EXPECT_TRUE(sensor->ApplyDiscoveryResponse("KNS|127.0.0.1|12000|4|dev"));
  EXPECT_EQ(sensor->serverBasePort, 12000);
  // One response has a different first field and the next lacks a port field. Both are refused,
  // and the last check shows that neither changed the host.
  EXPECT_FALSE(sensor->ApplyDiscoveryResponse("KNX|1.2.3.4|1"));
  EXPECT_FALSE(sensor->ApplyDiscoveryResponse("KNS|1.2.3.4"));
  EXPECT_EQ(sensor->serverHost, "127.0.0.1");
}

}  // namespace
}  // namespace orvane
