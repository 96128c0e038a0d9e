// The network sensor fed directly with what a server sends (no sockets): its camera model against
// the local sensor it mirrors, its textures once the sizes are described, and its threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/net/NetClientInterface.h"
#include "kinect/net/NetJson.h"
#include "kinect/sensors/SensorPipeline.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {
namespace {

using namespace KinectInterop;
namespace fs = std::filesystem;

class NetSensorModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.MakeCurrent();
    dataDir = fs::temp_directory_path() / ("orvane-netmodel-" + std::to_string(::getpid()));
    fs::create_directories(dataDir);
    KinectInterop::persistentDataPath = dataDir.string();
    local = engine.CreateObject("Local")->AddComponent<DummyK4AInterface>();
    localData = local->OpenSensor(nullptr, FrameSource::TypeAll, false, false);
    ASSERT_NE(localData, nullptr);
    remote = engine.CreateObject("Net")->AddComponent<NetClientInterface>();
    remote->connectToServer = false;
    remote->autoServerDiscovery = false;
  }
  void TearDown() override {
    if (remoteData) remote->CloseSensor(remoteData.get());
    local->CloseSensor(localData.get());
    KinectInterop::persistentDataPath.clear();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }
  void OpenRemote(SensorHost* host = nullptr) {
    remoteData = remote->OpenSensor(host, FrameSource::TypeAll, false, false);
    ASSERT_NE(remoteData, nullptr);
    remoteData->sensorInterface = remote;
  }
  // The control message that describes the local sensor, sizes replaced when given.
  void Describe(int depthW = 0, int depthH = 0) {
    auto net = local->GetNetSensorData(localData.get());
    if (depthW > 0) {
      net->depthImageWidth = depthW;
      net->depthImageHeight = depthH;
    }
    const std::string json = nlohmann::json(*net).dump();
    ReceivedMessageEventArgs args;
    args.message = NetMessageData(NetMessageType::Control, FrameEncodeType::SensorDataJson, 0, 0, 1);
    args.message.SetData(std::vector<uint8_t>(json.begin(), json.end()));
    remote->HandleMessage(NetMessageType::Control, args);
  }
  void Depth(int w, int h, uint16_t value, uint64_t time) {
    ReceivedMessageEventArgs args;
    args.message = NetMessageData(NetMessageType::Depth, FrameEncodeType::Raw, w, h, time);
    std::vector<uint16_t> v(static_cast<std::size_t>(w) * h, value);
    args.message.SetData(v.data(), v.size());
    remote->HandleMessage(NetMessageType::Depth, args);
  }

  Engine engine;
  fs::path dataDir;
  DummyK4AInterface* local = nullptr;
  std::unique_ptr<SensorData> localData;
  NetClientInterface* remote = nullptr;
  std::unique_ptr<SensorData> remoteData;
};

float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
float Distance(const Vector2& a, const Vector2& b) { return (a - b).Magnitude(); }

// Every mapping answers as the local sensor: points in metres within 1 mm, pixels within 0.5 px,
// lens distortion and the extrinsics between the cameras included.
TEST_F(NetSensorModelTest, MappingAnswersAsTheLocalSensor) {
  OpenRemote();
  Describe();
  ASSERT_TRUE(remote->IsSensorDataValid());
  SensorData& l = *localData;
  SensorData& r = *remoteData;
  ASSERT_EQ(r.depthImageWidth, 640);
  l.depthImage.assign(640 * 576, 1800);
  r.depthImage = l.depthImage;
  for (int y = 8; y < 576; y += 81) {
    for (int x = 10; x < 640; x += 90) {
      SCOPED_TRACE(::testing::Message() << "depth pixel " << x << ", " << y);
      const Vector2 px(static_cast<float>(x), static_cast<float>(y));
      const Vector3 want = local->MapDepthPointToSpaceCoords(&l, px, 1500);
      ASSERT_NE(want, Vector3::zero);
      EXPECT_LT(Distance(remote->MapDepthPointToSpaceCoords(&r, px, 1500), want), 0.001f);
      EXPECT_LT(Distance(remote->MapSpacePointToDepthCoords(&r, want), local->MapSpacePointToDepthCoords(&l, want)),
                0.5f);
      EXPECT_LT(Distance(remote->MapDepthPointToColorCoords(&r, px, 1500), local->MapDepthPointToColorCoords(&l, px, 1500)),
                0.5f);
      EXPECT_LT(Distance(remote->MapSpacePointToColorCoords(&r, want), local->MapSpacePointToColorCoords(&l, want)),
                0.5f);
    }
  }
  for (const Vector2 px : {Vector2(960, 540), Vector2(300, 200), Vector2(1600, 900)}) {
    SCOPED_TRACE(::testing::Message() << "color pixel " << px.x << ", " << px.y);
    EXPECT_LT(Distance(remote->MapColorPointToSpaceCoords(&r, px, 1500), local->MapColorPointToSpaceCoords(&l, px, 1500)),
              0.001f);
    const Vector2 want = local->MapColorPointToDepthCoords(&l, px, 0, 0);
    ASSERT_NE(want, Vector2::zero);
    EXPECT_LT(Distance(remote->MapColorPointToDepthCoords(&r, px, 0, 0), want), 0.5f);
  }
}

// The depth and body-index textures the host wants are made once the description gives sizes.
TEST_F(NetSensorModelTest, TexturesAreMadeOnceTheSizesArrive) {
  const int savedLevel = KinectInterop::graphicsShaderLevel;
  KinectInterop::graphicsShaderLevel = GraphicsDevice::ComputeShaderLevel;
  KinectShaders::RegisterPrograms(GraphicsDevice::Current().Programs());
  SceneObject* holder = engine.CreateObject("Settings");
  holder->SetActive(false);  // the manager only carries the settings
  auto* host = holder->AddComponent<KinectManager>();
  host->getDepthFrames = KinectManager::DepthTextureType::DepthTexture;
  host->getBodyFrames = KinectManager::BodyTextureType::BodyTexture;
  OpenRemote(host);
  KinectInterop::InitSensorData(remoteData.get(), host);  // at start-up: no sizes yet
  EXPECT_EQ(remoteData->depthImageTexture, nullptr);
  Describe(64, 48);
  remote->UpdateSensorData(remoteData.get(), host, false);
  ASSERT_NE(remoteData->depthImageTexture, nullptr);
  EXPECT_EQ(remoteData->depthImageTexture->Width(), 64);
  ASSERT_NE(remoteData->bodyImageTexture, nullptr);
  EXPECT_EQ(remoteData->bodyImageTexture->Height(), 48);
  remote->CloseSensor(remoteData.get());
  KinectInterop::CloseSensor(remoteData.get());
  remoteData.reset();
  KinectInterop::graphicsShaderLevel = savedLevel;
}

// The point cloud bakes the server's space table into its pass: without the table the pass waits
// and is made once the table is here, instead of baking zeros for good.
TEST_F(NetSensorModelTest, PointCloudWaitsForTheServersTable) {
  const int savedLevel = KinectInterop::graphicsShaderLevel;
  KinectInterop::graphicsShaderLevel = GraphicsDevice::ComputeShaderLevel;
  KinectShaders::RegisterPrograms(GraphicsDevice::Current().Programs());
  SceneObject* holder = engine.CreateObject("Settings");
  holder->SetActive(false);
  auto* host = holder->AddComponent<KinectManager>();
  constexpr int w = 16, h = 8;
  OpenRemote(host);
  Describe(w, h);
  remote->UpdateSensorData(remoteData.get(), host, false);
  remoteData->depthImage.assign(w * h, 2000);
  remoteData->lastDepthFrameTime = 7;
  remote->pointCloudVertexTexture = std::make_shared<RenderTexture>(w, h, TextureFormat::RGBAFloat);
  remote->UpdateTransformedFrameTextures(remoteData.get(), host);
  EXPECT_EQ(remote->pointCloudVertexTexture->GetPixel(3, 2).a, 0.0f);  // nothing baked yet

  ReceivedMessageEventArgs args;
  args.message = NetMessageData(NetMessageType::Control, FrameEncodeType::DSTraw, w, h, 1);
  std::vector<float> table;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) table.insert(table.end(), {0.01f * x, 0.02f * y, 1.0f});
  }
  std::vector<uint8_t> bytes(table.size() * 4);
  std::memcpy(bytes.data(), table.data(), bytes.size());
  args.message.SetData(bytes);
  remote->HandleMessage(NetMessageType::Control, args);
  remote->UpdateTransformedFrameTextures(remoteData.get(), host);
  const Color v = remote->pointCloudVertexTexture->GetPixel(3, 2);
  EXPECT_NEAR(v.r, -0.03f * 2.0f, 2e-3f);  // the ray at 1 m, times 2 m, in the sensor's scale
  EXPECT_NEAR(v.g, -0.04f * 2.0f, 2e-3f);
  EXPECT_NEAR(v.b, 2.0f, 2e-3f);
  EXPECT_EQ(v.a, 1.0f);
  remote->pointCloudVertexTexture.reset();
  remote->UpdateTransformedFrameTextures(remoteData.get(), host);
  KinectInterop::graphicsShaderLevel = savedLevel;
}

// Depth frames arrive on a connection thread while the poll thread makes the depth histogram and
// the frame tick takes the frames; a new description with another size comes in between (a
// reconnect). The connection thread never touches what the poll thread reads (ThreadSanitizer).
TEST_F(NetSensorModelTest, DepthFramesAndTheHistogramShareNoUnlockedBuffer) {
  SceneObject* holder = engine.CreateObject("Settings");
  holder->SetActive(false);
  auto* host = holder->AddComponent<KinectManager>();
  host->getDepthFrames = KinectManager::DepthTextureType::DepthTexture;
  OpenRemote(host);
  Describe(32, 24);
  remote->UpdateSensorData(remoteData.get(), host, false);
  remote->InitSensorData(remoteData.get(), host);  // the histogram is wanted
  std::atomic<bool> stop{false};
  std::atomic<int> described{0};
  std::thread poll([&] {
    while (!stop) KinectInterop::PollSensorFrames(remoteData.get());
  });
  std::thread connection([&] {
    for (int i = 1; i <= 400; ++i) {
      if (i == 200) {
        Describe(40, 30);
        described = 1;
      }
      const bool second = described.load() != 0;
      Depth(second ? 40 : 32, second ? 30 : 24, static_cast<uint16_t>(1000 + i), static_cast<uint64_t>(i));
    }
  });
  for (int i = 0; i < 200; ++i) remote->UpdateSensorData(remoteData.get(), host, false);
  connection.join();
  // The last frame reaches the record through the poll thread and the frame tick.
  const auto done = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (remoteData->lastDepthFrameTime != 400u && std::chrono::steady_clock::now() < done) {
    remote->UpdateSensorData(remoteData.get(), host, false);
  }
  stop = true;
  poll.join();
  EXPECT_EQ(remoteData->lastDepthFrameTime, 400u);
  EXPECT_EQ(remoteData->depthImageWidth, 40);
  EXPECT_EQ(remoteData->depthImage, std::vector<uint16_t>(40 * 30, 1400));
}

}  // namespace
}  // namespace orvane
