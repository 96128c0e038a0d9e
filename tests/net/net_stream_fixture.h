#pragma once
// A stream server over a small sensor whose record the test fills, and the network sensor
// connected to it, on a run of loopback ports outside the system's temporary range.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/net/KinectNetServer.h"
#include "kinect/net/NetClientInterface.h"
#include "net_test_util.h"
#include "platform/net/PortRun.h"
#include "platform/net/Sockets.h"

namespace orvane::testing {

// The served sensor: small images, every frame source, and frames only from the test.
class ServedSensor : public DepthSensorBase {
 public:
  static constexpr int kDepthW = 8, kDepthH = 4, kColorW = 16, kColorH = 8;

  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::DummyK4A;
  }
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override {
    return {{"served", "Served", KinectInterop::FrameSource::TypeAll}};
  }
  std::string GetInterfaceClassName() const override { return "ServedSensor"; }
  std::unique_ptr<Component> Clone() const override { return std::make_unique<ServedSensor>(); }
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource, bool syncDepthAndColor,
                                         bool syncBodyAndDepth) override {
    DepthSensorBase::OpenSensor(host, KinectInterop::FrameSource::TypeAll, syncDepthAndColor, syncBodyAndDepth);
    sensorPlatform = KinectInterop::DepthSensorPlatform::DummyK4A;
    sensorDeviceId = "served";
    auto sd = std::make_unique<SensorData>();
    sd->depthImageWidth = kDepthW;
    sd->depthImageHeight = kDepthH;
    sd->colorImageWidth = kColorW;
    sd->colorImageHeight = kColorH;
    sd->colorImageFormat = KinectInterop::ColorImageFormat::RGBA32;
    sd->colorImageStride = 4;
    sd->colorImageTexture = std::make_shared<Texture2D>(kColorW, kColorH);
    sd->depthImage.assign(kDepthW * kDepthH, 0);
    sd->bodyIndexImage.assign(kDepthW * kDepthH, 255);
    return sd;
  }
};

// A texture of smooth ramps (what JPEG keeps well), grey or in colour.
inline void FillRamp(Texture& tex, bool grey = false) {
  for (int y = 0; y < tex.Height(); ++y) {
    for (int x = 0; x < tex.Width(); ++x) {
      const auto r = static_cast<uint8_t>(60 + 8 * x + 6 * y), g = static_cast<uint8_t>(90 + 12 * y);
      tex.SetPixel32(x, y, grey ? Color32(r, r, r, 255) : Color32(r, g, 128, 255));
    }
  }
}

// Largest difference of a colour channel between two textures of the same size (256 when the
// sizes differ).
inline int MaxChannelDifference(const Texture& a, const Texture& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const Color32 p = a.GetPixel32(x, y), q = b.GetPixel32(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  }
  return worst;
}

class NetStreamTest : public ::testing::Test {
 protected:
  NetStreamTest() {
    dataDir = std::filesystem::temp_directory_path() / ("orvane-netstream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
    KinectInterop::persistentDataPath = dataDir.string();
    engine.MakeCurrent();
  }
  ~NetStreamTest() override {
    if (client && clientData) client->CloseSensor(clientData.get());
    if (serverObject) engine.Destroy(serverObject);
    if (KinectManager* m = KinectManager::Instance()) m->StopDepthSensors();
    if (controller) engine.Destroy(controller);
    engine.Step(0.0);
    KinectInterop::persistentDataPath.clear();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  // The tracking manager over the served sensor, and the stream server over it on a free run of
  // loopback ports outside the temporary range (another when a port is taken before it binds).
  void StartServer() {
    controller = engine.CreateObject("KinectController");
    controller->SetActive(false);
    served = controller->AddComponent<ServedSensor>();
    controller->AddComponent<KinectManager>();
    controller->SetActive(true);
    ASSERT_NE(KinectManager::Instance(), nullptr);
    servedData = KinectManager::Instance()->GetSensorData(0);
    ASSERT_NE(servedData, nullptr);
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int base = net::PickPortRun("127.0.0.1", KinectNetServer::kStreamCount);
      if (base == 0) continue;
      if (serverObject) {
        engine.Destroy(serverObject);
        engine.Step(0.0);
      }
      serverObject = engine.CreateObject("NetServer");
      serverObject->SetActive(false);
      server = serverObject->AddComponent<KinectNetServer>();
      server->baseListenPort = base;
      server->listenAddress = "127.0.0.1";
      serverObject->SetActive(true);
      engine.Step(0.0);  // the server's start-up
      if (server->AllListening()) return;
    }
    FAIL() << "no free range of loopback ports";
  }

  // The network sensor on the server's ports, with its description applied.
  void OpenClient(KinectInterop::FrameSource flags) {
    clientObject = engine.CreateObject("NetSensor");
    client = clientObject->AddComponent<NetClientInterface>();
    client->autoServerDiscovery = false;
    client->serverHost = "127.0.0.1";
    client->serverBasePort = server->baseListenPort;
    clientData = client->OpenSensor(nullptr, flags, false, false);
    ASSERT_NE(clientData, nullptr);
    ASSERT_TRUE(client->IsSensorDataValid());
  }

  // Clients on the named stream server.
  int Clients(const std::string& name) const {
    for (const auto& s : server->GetStreamStats()) {
      if (s.name == name) return s.clients;
    }
    return -1;
  }
  uint64_t Sent(const std::string& name) const {
    for (const auto& s : server->GetStreamStats()) {
      if (s.name == name) return s.messages;
    }
    return 0;
  }
  // One poll-thread pass of the network sensor, then its frame tick.
  void TickClient() {
    client->PollSensorFrames(clientData.get());
    client->ProcessSensorDataInThread(clientData.get());
    client->UpdateSensorData(clientData.get(), nullptr, false);
  }

  Engine engine;
  std::filesystem::path dataDir;
  SceneObject* controller = nullptr;
  SceneObject* serverObject = nullptr;
  SceneObject* clientObject = nullptr;
  ServedSensor* served = nullptr;
  KinectInterop::SensorData* servedData = nullptr;
  KinectNetServer* server = nullptr;
  NetClientInterface* client = nullptr;
  std::unique_ptr<KinectInterop::SensorData> clientData;
};

}  // namespace orvane::testing
