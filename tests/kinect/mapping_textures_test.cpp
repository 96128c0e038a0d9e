// Sensor images, point-cloud vertices and transformed frames of DepthSensorBase on the CPU
// graphics device, driven through the forwarding functions as the manager drives them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/KinectUserManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/sensors/SensorPipeline.h"
#include "kinect/shaders/KinectPrograms.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using KinectInterop::FrameSource;
using KinectInterop::SensorData;

// The dummy sensor with its poll-thread producers and pass state in reach.
class FrameSensor : public DummyK4AInterface {
 public:
  using DepthSensorBase::GetPointCloudPlayerIndices;
  using DepthSensorBase::StoreColorCamBodyIndexFrame;
  using DepthSensorBase::StoreColorCamDepthFrame;
  using DepthSensorBase::StoreDepthCamColorFrame;
  // Live() shows whether the sensor currently holds the pass. Passes are made and dropped inside
  // UpdateTransformedFrameTextures, so the tests ask after such a call or after closing the
  // sensor.
  bool HasVertexPass() const { return pointCloudVertexPass.Live(); }
  bool HasColorDepthPass() const { return colorDepthPass.Live(); }
};

// Each test fills the record by hand in place of the poll thread, advances the frame times and
// then calls an update function. The shader level and data path are global, so SetUp and TearDown
// bracket them.
class SensorTexturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = fs::temp_directory_path() / ("orvane-textures-" + std::to_string(::getpid()));
    fs::create_directories(dataDir);
    KinectInterop::persistentDataPath = dataDir.string();
    savedLevel = KinectInterop::graphicsShaderLevel;
    // Below this level InitSensorData makes no images, so the tests must not depend on what the
    // level was before.
    KinectInterop::graphicsShaderLevel = GraphicsDevice::ComputeShaderLevel;
    // Registered again for each test, because one of them removes a program from the current
    // device.
    KinectShaders::RegisterPrograms(GraphicsDevice::Current().Programs());
    // The manager and user manager only carry settings here: their object never wakes up.
    SceneObject* holder = engine.CreateObject("Settings");
    // Deactivated before the components are added, otherwise they could wake as they are added.
    holder->SetActive(false);
    manager = holder->AddComponent<KinectManager>();
    users = holder->AddComponent<KinectUserManager>();
    // Linked by hand, since neither component wakes up here to find the other.
    manager->userManager = users;
    sensor = engine.CreateObject("Sensor")->AddComponent<FrameSensor>();
    data = sensor->OpenSensor(nullptr, FrameSource::TypeAll, false, false);
    ASSERT_NE(data, nullptr);
    data->sensorInterface = sensor;
  }
  void TearDown() override {
    // A test may have closed the record already, so closing has to work a second time.
    KinectInterop::CloseSensor(data.get());
    KinectInterop::graphicsShaderLevel = savedLevel;
    KinectInterop::persistentDataPath.clear();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }

  // A small depth frame of w x h: gives the record its frames and a new frame time.
  void SmallFrames(int w, int h) {
    // The pixels start as no reading (depth 0) and no body (index 255). The frame times are left
    // alone, so a test still calls NextFrame before it expects a redraw.
    data->depthImageWidth = w;
    data->depthImageHeight = h;
    data->depthImage.assign(static_cast<size_t>(w) * h, 0);
    data->infraredImage.assign(data->depthImage.size(), 0);
    data->bodyIndexImage.assign(data->depthImage.size(), 255);
  }
  // Makes the current contents of the record count as a new frame. The update functions compare
  // frame times, not pixels.
  void NextFrame() {
    // The previous times are taken before the counters advance. In the other order both would be
    // equal and the frame would pass for one already drawn.
    data->prevDepthFrameTime = data->lastDepthFrameTime;
    data->prevInfraredFrameTime = data->lastInfraredFrameTime;
    ++data->lastDepthFrameTime;
    ++data->lastInfraredFrameTime;
    ++data->lastBodyIndexFrameTime;
  }

  Engine engine;
  fs::path dataDir;
  // The global level found in SetUp, put back by TearDown.
  int savedLevel = 0;
  // These pointers refer to components made through the engine, which the fixture does not delete
  // itself.
  KinectManager* manager = nullptr;
  KinectUserManager* users = nullptr;
  FrameSensor* sensor = nullptr;
  std::unique_ptr<SensorData> data;
};

TEST_F(SensorTexturesTest, InitMakesTheImagesTheManagerAsksFor) {
  // 32 pixels, from which the buffer counts below follow.
  SmallFrames(8, 4);
  manager->getDepthFrames = KinectManager::DepthTextureType::DepthTexture;
  manager->getInfraredFrames = KinectManager::InfraredTextureType::InfraredTexture;
  // UserTexture and BodyTexture lead to different programs: the histogram one here, and the body
  // one at the end of this test.
  manager->getBodyFrames = KinectManager::BodyTextureType::UserTexture;
  KinectInterop::InitSensorData(data.get(), manager);
  ASSERT_NE(data->depthImageTexture, nullptr);
  EXPECT_EQ(data->depthImageTexture->Width(), 8);
  EXPECT_EQ(data->depthImageMaterial->ProgramName(), "Kinect/DepthHistImageShader");
  // 32 depth values of 16 bits, packed two to an element, need 16 elements.
  EXPECT_EQ(data->depthImageBuffer->Count(), 16);  // two depth values per element
  // One element per millimetre from 0 to 10000, both ends included.
  EXPECT_EQ(data->depthHistBuffer->Count(), 10001);
  EXPECT_EQ(data->infraredImageMaterial->ProgramName(), "Kinect/InfraredImageShader");
  EXPECT_EQ(data->bodyImageMaterial->ProgramName(), "Kinect/UserHistImageShader");
  // 32 one-byte indices packed four to an element.
  EXPECT_EQ(data->bodyIndexBuffer->Count(), 8);  // four body indices per element
  // Closing clears the images but leaves the record usable, so the same one is initialised again
  // below. The nulls there show that nothing was made, not that something old was cleared.
  KinectInterop::CloseSensor(data.get());
  EXPECT_EQ(data->depthImageTexture, nullptr);
  EXPECT_EQ(data->bodyIndexBuffer, nullptr);

  // Below the compute level, or without the program, nothing is made.
  KinectInterop::graphicsShaderLevel = 40;
  KinectInterop::InitSensorData(data.get(), manager);
  EXPECT_EQ(data->depthImageTexture, nullptr);
  KinectInterop::graphicsShaderLevel = GraphicsDevice::ComputeShaderLevel;
  // Taking away just the depth program shows that the images are made independently: the body
  // image, with its own program, still appears.
  GraphicsDevice::Current().Programs().Remove(KinectShaders::kDepthHistImageShader);
  manager->getBodyFrames = KinectManager::BodyTextureType::BodyTexture;
  KinectInterop::InitSensorData(data.get(), manager);
  EXPECT_EQ(data->depthImageTexture, nullptr);
  EXPECT_EQ(data->bodyImageMaterial->ProgramName(), "Kinect/UserBodyImageShader");
}

TEST_F(SensorTexturesTest, ImagesAreRenderedOncePerNewFrame) {
  SmallFrames(4, 2);
  manager->getDepthFrames = KinectManager::DepthTextureType::DepthTexture;
  manager->getInfraredFrames = KinectManager::InfraredTextureType::InfraredTexture;
  manager->getBodyFrames = KinectManager::BodyTextureType::BodyTexture;
  KinectInterop::InitSensorData(data.get(), manager);
  // Infrared values are scaled over this range, so 250 becomes 250 / 1000 * 255, about 64.
  sensor->SetMinMaxInfraredValues(0.0f, 1000.0f);
  // Four pixels to a row: 0 to 3000 are y = 0, and 400, 1000, 12000, 2000 are y = 1.
  data->depthImage = {0, 1000, 2000, 3000, 400, 1000, 12000, 2000};
  // Cumulative histogram of the in-range values; element 0 holds the total.
  data->depthHistBufferData.assign(10001, 0);
  // The entry for d counts the in-range pixels at d or nearer: 2 from 1000 mm, 4 from 2000 and 5
  // from 3000. The 400 and 12000 readings are out of range and left out.
  for (int d = 1; d <= 10000; ++d) data->depthHistBufferData[d] = (d >= 1000) + (d >= 1000) + 2 * (d >= 2000) + (d >= 3000);
  // Matches the last histogram entry, so 1000 mm lies at 2 / 5 of the points and 3000 mm at 5 / 5.
  // This is why the nearer pixel comes out brighter.
  data->depthHistTotalPoints = 5;
  data->infraredImage = {0, 250, 500, 1000, 2000, 0, 0, 0};
  data->bodyIndexImage = {255, 0, 0, 255, 1, 1, 255, 255};
  NextFrame();
  ASSERT_TRUE(KinectInterop::UpdateSensorTextures(data.get(), manager));

  const RenderTexture& depth = *data->depthImageTexture;
  EXPECT_EQ(depth.GetPixel32(0, 0).a, 0);  // no reading
  EXPECT_EQ(depth.GetPixel32(0, 1).a, 0);  // nearer than minDistance (0.5 m)
  EXPECT_EQ(depth.GetPixel32(2, 1).a, 0);  // beyond maxDistance
  EXPECT_EQ(depth.GetPixel32(1, 0).a, 255);
  EXPECT_GT(depth.GetPixel32(1, 0).r, depth.GetPixel32(3, 0).r);  // nearer is brighter
  EXPECT_EQ(depth.GetPixel32(1, 0), depth.GetPixel32(1, 1));      // same depth, same colour

  const RenderTexture& ir = *data->infraredImageTexture;
  EXPECT_EQ(ir.GetPixel32(0, 0).r, 0);
  EXPECT_NEAR(ir.GetPixel32(1, 0).r, 64, 1);
  EXPECT_EQ(ir.GetPixel32(3, 0).r, 255);
  EXPECT_EQ(ir.GetPixel32(0, 1).r, 255);  // clamped

  const RenderTexture& body = *data->bodyImageTexture;
  EXPECT_EQ(body.GetPixel32(0, 0).a, 0);
  EXPECT_EQ(body.GetPixel32(1, 0).a, 255);
  EXPECT_EQ(body.GetPixel32(1, 0), body.GetPixel32(2, 0));
  EXPECT_NE(body.GetPixel32(1, 0), body.GetPixel32(0, 1));  // another body, another colour

  // The same frame times again: nothing is redrawn.
  data->depthImage.assign(8, 1000);
  data->prevDepthFrameTime = data->lastDepthFrameTime;
  data->prevInfraredFrameTime = data->lastInfraredFrameTime;
  KinectInterop::UpdateSensorTextures(data.get(), manager);
  // The first pixel now reads 1000 mm, yet its old transparent value stays because the frame time
  // has not moved.
  EXPECT_EQ(depth.GetPixel32(0, 0).a, 0);
  NextFrame();
  KinectInterop::UpdateSensorTextures(data.get(), manager);
  // The same depth image is drawn once the time advances, so the time alone held it back.
  EXPECT_EQ(depth.GetPixel32(0, 0).a, 255);
}

TEST_F(SensorTexturesTest, RawDepthAndInfraredTexturesFollowTheirTargets) {
  SmallFrames(4, 1);
  // The raw textures are made by their users, not by InitSensorData. The update function looks at
  // which targets are set and keeps a material for those.
  data->depthTexTexture = std::make_shared<RenderTexture>(4, 1, TextureFormat::RGBAFloat);
  data->infraredTexTexture = std::make_shared<RenderTexture>(4, 1, TextureFormat::RGBAFloat);
  sensor->minDistance = 1.0f;
  sensor->maxDistance = 3.0f;
  sensor->SetMinMaxInfraredValues(0.0f, 100.0f);
  // Called before there is a frame: this call makes the materials, and UpdateSensorTextures
  // further down fills the textures.
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  ASSERT_NE(data->depthTexMaterial, nullptr);
  ASSERT_NE(data->infraredTexMaterial, nullptr);
  data->depthImage = {0, 1000, 2000, 3000};
  data->infraredImage = {0, 25, 50, 100};
  NextFrame();
  KinectInterop::UpdateSensorTextures(data.get(), manager);
  const RenderTexture& d = *data->depthTexTexture;
  // A missing reading is marked by alpha 0, which tells it apart from a pixel at minDistance,
  // whose red is 0 as well.
  EXPECT_EQ(d.GetPixel(0, 0).a, 0.0f);
  EXPECT_FLOAT_EQ(d.GetPixel(1, 0).r, 0.0f);
  // The depth range of 1 to 3 m is stretched to 0 to 1: (2000 - 1000) / (3000 - 1000) = 0.5.
  EXPECT_FLOAT_EQ(d.GetPixel(2, 0).r, 0.5f);
  EXPECT_FLOAT_EQ(d.GetPixel(3, 0).r, 1.0f);
  EXPECT_FLOAT_EQ(data->infraredTexTexture->GetPixel(2, 0).r, 0.5f);

  // Dropping one target must release its own material and leave the other in place.
  data->depthTexTexture.reset();
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  EXPECT_EQ(data->depthTexMaterial, nullptr);
  EXPECT_NE(data->infraredTexMaterial, nullptr);
}

TEST_F(SensorTexturesTest, PlayerListParsing) {
  const struct {
    const char* list;
    // The list is split at commas and the pieces trimmed. A piece that is not a whole number gives
    // -1, as do the empty one after "4," and "5 6". An empty list gives no entries at all rather
    // than one -1.
    std::vector<int> indices;
  } cases[] = {{"1, x ,3", {1, -1, 3}}, {"", {}}, {"-1", {-1}}, {" 2 ", {2}}, {"4,", {4, -1}}, {"5 6", {-1}}};
  for (const auto& c : cases) {
    sensor->pointCloudPlayerList = c.list;
    EXPECT_EQ(sensor->GetPointCloudPlayerIndices(), c.indices) << '"' << c.list << '"';
  }
}

// Point-cloud vertices of the dummy's depth camera over a wall at 2 m with two bodies on it.
class PointCloudTest : public SensorTexturesTest {
 protected:
  void SetUp() override {
    SensorTexturesTest::SetUp();
    w = data->depthImageWidth;
    h = data->depthImageHeight;
    data->depthImage.assign(static_cast<size_t>(w) * h, 2000);
    // The first two pixels of row 0 carry unusable depths. The vertex test expects alpha 0 for
    // both.
    data->depthImage[0] = 0;
    data->depthImage[1] = 300;  // nearer than minDistance
    data->bodyIndexImage.assign(data->depthImage.size(), 255);
    for (int y = 0; y < h; ++y) {
      // Each body is a vertical stripe over the full height, so a test can probe it at any row.
      for (int x = 100; x < 200; ++x) data->bodyIndexImage[static_cast<size_t>(y) * w + x] = 0;
      for (int x = 400; x < 500; ++x) data->bodyIndexImage[static_cast<size_t>(y) * w + x] = 1;
    }
    data->trackedBodiesCount = 2;
    data->alTrackedBodies.assign(2, KinectInterop::BodyData(KinectInterop::kJointCount));
    data->alTrackedBodies[0].liTrackingID = 11;
    data->alTrackedBodies[0].iBodyIndex = 0;
    data->alTrackedBodies[0].bIsTracked = true;
    data->alTrackedBodies[1].liTrackingID = 22;
    data->alTrackedBodies[1].iBodyIndex = 1;
    data->alTrackedBodies[1].bIsTracked = true;
    // User 0 stands on body index 1, user 1 on body index 0.
    ASSERT_EQ(users->CalibrateUser(22, 1, data->alTrackedBodies, UserDetectionOrder::Appearance, GestureType::None,
                                   nullptr),
              0);
    ASSERT_EQ(users->CalibrateUser(11, 0, data->alTrackedBodies, UserDetectionOrder::Appearance, GestureType::None,
                                   nullptr),
              1);
    // Setting a target is what asks for the vertex pass. The next transformed-frame update makes
    // it.
    sensor->pointCloudVertexTexture = std::make_shared<RenderTexture>(w, h, TextureFormat::RGBAFloat);
    NextFrame();
  }
  // Reads whichever target is set at the moment, so it must not be called while a test has reset
  // it.
  Color Vertex(int x, int y) const { return sensor->pointCloudVertexTexture->GetPixel(x, y); }

  int w = 0, h = 0;
};

TEST_F(PointCloudTest, VerticesAreTheSpaceTableRaysAtTheDepth) {
  // One call both makes the pass and renders with it, as SetUp has left a new frame waiting.
  ASSERT_TRUE(sensor->UpdateTransformedFrameTextures(data.get(), manager));
  ASSERT_TRUE(sensor->HasVertexPass());
  auto table = sensor->GetDepthCameraSpaceTable(data.get());
  for (const auto& [x, y] : {std::pair{320, 300}, std::pair{5, 570}, std::pair{639, 0}}) {
    const Vector3 ray = (*table)[static_cast<size_t>(y) * w + x];
    const Color v = Vertex(x, y);
    // Half floats: about three significant digits.
    EXPECT_NEAR(v.r, -ray.x * 2.0f, 2e-3f);
    EXPECT_NEAR(v.g, -ray.y * 2.0f, 2e-3f);
    EXPECT_NEAR(v.b, 2.0f, 2e-3f);
    // No player list is set, so pixels without a body, such as (320, 300), are drawn too.
    EXPECT_EQ(v.a, 1.0f);
  }
  EXPECT_EQ(Vertex(0, 0).a, 0.0f);
  // The 300 mm reading is nearer than minDistance, so it is dropped like a missing one.
  EXPECT_EQ(Vertex(1, 0).a, 0.0f);

  // Without a target the pass is dropped.
  sensor->pointCloudVertexTexture.reset();
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  EXPECT_FALSE(sensor->HasVertexPass());
}

TEST_F(PointCloudTest, PlayerListKeepsOnlyTheListedUsers) {
  const struct {
    // The list names user slots, not body indices: "0" is the user on body index 1 and keeps the
    // right stripe. "-1" keeps both bodies, and "7" names no user and keeps nothing.
    const char* list;
    bool left, right;  // body index 0 at x 100..199, body index 1 at x 400..499
  } cases[] = {{"0", false, true}, {"1", true, false}, {"1, x ,0", true, true}, {"-1", true, true}, {"7", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    sensor->pointCloudPlayerList = c.list;
    // Filled with a value the pass does not write, so pixels left over from an earlier case cannot
    // pass the checks.
    sensor->pointCloudVertexTexture->Fill(Color(9, 9, 9, 9));
    sensor->UpdateTransformedFrameTextures(data.get(), manager);
    EXPECT_EQ(Vertex(150, 300).a, c.left ? 1.0f : 0.0f);
    EXPECT_EQ(Vertex(450, 300).a, c.right ? 1.0f : 0.0f);
    // Once a list is set the background goes as well, even with "-1".
    EXPECT_EQ(Vertex(300, 300).a, 0.0f);  // no body
    // The list is read when the pass is made: drop it for the next case.
    auto target = sensor->pointCloudVertexTexture;
    // The update without a target drops the pass. With the target back, the next round makes a new
    // one that reads the new list.
    sensor->pointCloudVertexTexture.reset();
    sensor->UpdateTransformedFrameTextures(data.get(), manager);
    sensor->pointCloudVertexTexture = target;
    // The new pass also needs a frame it has not seen, or it would leave the target as filled.
    NextFrame();
  }
}

TEST_F(PointCloudTest, ColorResolutionUsesDepthAndBodiesSeenByTheColorCamera) {
  // A small colour image keeps the colour space table quick; its rays are those of the colour lens.
  const int cw = 96, ch = 64;
  data->colorImageWidth = cw;
  data->colorImageHeight = ch;
  sensor->pointCloudResolution = DepthSensorBase::PointCloudResolution::ColorCameraResolution;
  sensor->pointCloudPlayerList = "0";  // user 0 stands on body index 1
  // The target has the color image's size, because at this resolution there is one vertex per
  // color pixel.
  sensor->pointCloudVertexTexture = std::make_shared<RenderTexture>(cw, ch, TextureFormat::RGBAFloat);
  // Makes the passes before any frame is stored. The Store calls below then have somewhere to put
  // their data.
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  ASSERT_TRUE(sensor->HasVertexPass());
  ASSERT_NE(data->colorBodyIndexBuffer, nullptr);  // filled by the body-index-in-colour pass

  std::vector<uint16_t> depth(static_cast<size_t>(cw) * ch, 1500);
  std::vector<uint8_t> bodies(depth.size(), 255);
  // The left half, x below 48, shows body index 1, which is the listed user 0. The right half
  // stays 255.
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw / 2; ++x) bodies[static_cast<size_t>(y) * cw + x] = 1;
  // The body indices reach the vertex pass one frame after they arrive (that pass runs first).
  for (uint64_t t : {1u, 2u}) {
    // The Store calls stand in for the poll thread. Their time stamp has to advance for the frame
    // to count as new.
    ASSERT_TRUE(sensor->StoreColorCamBodyIndexFrame(bodies.data(), bodies.size(), t));
    ASSERT_TRUE(sensor->StoreColorCamDepthFrame(depth.data(), depth.size(), t));
    sensor->UpdateTransformedFrameTextures(data.get(), manager);
  }
  auto table = sensor->GetColorCameraSpaceTable(data.get());
  ASSERT_EQ(table->size(), depth.size());
  const Vector3 ray = (*table)[10 * cw + 10];
  // The pass bakes into half floats: about three significant digits.
  EXPECT_NEAR(Vertex(10, 10).r, -ray.x * 1.5f, 2e-3f);
  EXPECT_NEAR(Vertex(10, 10).g, -ray.y * 1.5f, 2e-3f);
  EXPECT_NEAR(Vertex(10, 10).b, 1.5f, 2e-3f);
  EXPECT_EQ(Vertex(10, 10).a, 1.0f);
  EXPECT_EQ(Vertex(80, 10).a, 0.0f);  // no body there
}

// The colour-camera depth and body-index frames feed the colour-resolution point cloud and the
// consumers that enabled them: when one of them goes, the frames keep reaching the other.
TEST_F(PointCloudTest, ColorCameraFramesStayWhileAnotherUserNeedsThem) {
  const int cw = 96, ch = 64;
  const size_t pixels = static_cast<size_t>(cw) * ch;
  data->colorImageWidth = cw;
  data->colorImageHeight = ch;
  sensor->pointCloudResolution = DepthSensorBase::PointCloudResolution::ColorCameraResolution;
  // Every body is kept, so a missing vertex below means a missing body index and not an unlisted
  // user.
  sensor->pointCloudPlayerList = "-1";
  const auto target = std::make_shared<RenderTexture>(cw, ch, TextureFormat::RGBAFloat);
  sensor->pointCloudVertexTexture = target;
  // From here the color-camera depth and body-index frames each have two users: these consumers
  // and the point cloud.
  sensor->EnableColorCameraDepthFrame(data.get(), true);
  sensor->EnableColorCameraBodyIndexFrame(data.get(), true);
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  ASSERT_TRUE(sensor->HasVertexPass());
  ASSERT_TRUE(sensor->HasColorDepthPass());

  // The point cloud goes: the depth consumer still gets new frames.
  sensor->pointCloudVertexTexture.reset();
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  std::vector<uint16_t> depth(pixels, 1200);
  ASSERT_TRUE(sensor->StoreColorCamDepthFrame(depth.data(), pixels, 5));
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  std::vector<uint16_t> copy(pixels, 0);
  // Time 0 is older than the stored frame, so the call copies the pixels into the array and moves
  // t to 5.
  uint64_t t = 0;
  ASSERT_NE(sensor->GetColorCameraDepthFrame(data.get(), copy, t), nullptr);
  EXPECT_EQ(t, 5u);
  EXPECT_EQ(copy[0], 1200);

  // The point cloud comes back and both consumers go: it still gets depth and body indices.
  sensor->pointCloudVertexTexture = target;
  // The point cloud asks for the frames again before the consumers leave, so there is no moment
  // without a user.
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  sensor->EnableColorCameraDepthFrame(data.get(), false);
  sensor->EnableColorCameraBodyIndexFrame(data.get(), false);
  depth.assign(pixels, 1800);
  std::vector<uint8_t> bodies(pixels, 255);
  // Element 970 is the single pixel with a body. Its neighbours have the same depth and differ
  // just in the body index.
  bodies[10 * cw + 10] = 0;
  for (uint64_t frame : {6u, 7u}) {  // body indices reach the vertex pass one frame later
    ASSERT_TRUE(sensor->StoreColorCamDepthFrame(depth.data(), pixels, frame));
    ASSERT_TRUE(sensor->StoreColorCamBodyIndexFrame(bodies.data(), pixels, frame));
    sensor->UpdateTransformedFrameTextures(data.get(), manager);
  }
  EXPECT_NEAR(Vertex(10, 10).b, 1.8f, 2e-3f);
  EXPECT_EQ(Vertex(10, 10).a, 1.0f);
  EXPECT_EQ(Vertex(20, 10).a, 0.0f);  // no body
  // That pass serves the depth consumer. It goes with the consumer, although the point cloud still
  // receives depth.
  EXPECT_FALSE(sensor->HasColorDepthPass());
}

TEST_F(PointCloudTest, ClosingTheSensorDisposesItsPasses) {
  // Gives the sensor a second pass beside the vertex pass, along with a texture that belongs to
  // the record, so that closing has both kinds to clear.
  sensor->EnableColorCameraDepthFrame(data.get(), true);
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  ASSERT_TRUE(sensor->HasVertexPass());
  ASSERT_TRUE(sensor->HasColorDepthPass());
  ASSERT_NE(data->colorDepthTexture, nullptr);
  // Closing drops the passes at once, without another update call.
  KinectInterop::CloseSensor(data.get());
  EXPECT_FALSE(sensor->HasVertexPass());
  EXPECT_FALSE(sensor->HasColorDepthPass());
  EXPECT_EQ(data->colorDepthTexture, nullptr);
}

TEST_F(PointCloudTest, UnsupportedResolutionIsReportedAndSkipsThePass) {
  // The capture has to exist before the update that logs.
  ScopedLogCapture log;
  sensor->pointCloudResolution = DepthSensorBase::PointCloudResolution::ColorCameraResolution;
  // Without a color width there is no size for a color-resolution cloud.
  data->colorImageWidth = 0;
  EXPECT_THROW(sensor->GetPointCloudTexResolution(data.get()), std::runtime_error);
  // The same error that reaches a direct caller is caught here and logged. The update still
  // returns true, so one bad setting does not stop the other textures.
  EXPECT_TRUE(sensor->UpdateTransformedFrameTextures(data.get(), manager));
  EXPECT_FALSE(sensor->HasVertexPass());
  EXPECT_TRUE(log.Contains(
      "Unsupported point cloud resolution: ColorCameraResolution or the respective image is not available."));
}

TEST_F(SensorTexturesTest, ColorCameraFramesReachTheirConsumers) {
  sensor->EnableColorCameraDepthFrame(data.get(), true);
  sensor->EnableColorCameraBodyIndexFrame(data.get(), true);
  const size_t pixels = 1920u * 1080u;
  // Enabling the frame is what sizes the image on the record, before any frame arrives.
  ASSERT_EQ(data->colorCamDepthImage.size(), pixels);
  std::vector<uint16_t> depth(pixels, 0);
  // Two different bytes, so the byte view below shows the order: low byte 0x34 first, then 0x12.
  depth[0] = 0x1234;
  // The last pixel is set too, so a copy that stops short would be noticed.
  depth[pixels - 1] = 4321;
  std::vector<uint8_t> bodies(pixels, 255);
  bodies[5] = 2;
  ASSERT_TRUE(sensor->StoreColorCamDepthFrame(depth.data(), depth.size(), 77));
  ASSERT_TRUE(sensor->StoreColorCamBodyIndexFrame(bodies.data(), bodies.size(), 78));
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  EXPECT_TRUE(sensor->HasColorDepthPass());

  // Filled with 9, a value the frame does not contain, so pixels that were not copied would
  // differ.
  std::vector<uint16_t> copy(pixels, 9);
  uint64_t t = 0;
  const auto* frame = sensor->GetColorCameraDepthFrame(data.get(), copy, t);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(t, 77u);
  EXPECT_EQ(copy, depth);
  EXPECT_EQ(*frame, depth);
  std::vector<uint8_t> bytes(pixels * 2);
  // Set back to 0 so that the frame counts as newer again. With 77 it would be treated as already
  // seen.
  t = 0;
  // For a newer frame the result is the caller's own array, hence the comparison of addresses.
  EXPECT_EQ(sensor->GetColorCameraDepthFrameBytes(data.get(), bytes, t), &bytes);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  // Not newer: a fresh array with the current frame.
  std::vector<uint8_t> none;
  // t is now 77, the time of the stored frame, and the array passed in is empty. The caller still
  // gets the full frame, in another array.
  const auto* fresh = sensor->GetColorCameraDepthFrameBytes(data.get(), none, t);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(*fresh, bytes);
  std::vector<uint8_t> bodyCopy(pixels, 0);
  t = 0;
  EXPECT_EQ((*sensor->GetColorCameraBodyIndexFrame(data.get(), bodyCopy, t))[5], 2);
  EXPECT_EQ(bodyCopy, bodies);
  EXPECT_EQ(t, 78u);

  sensor->EnableColorCameraDepthFrame(data.get(), false);
  // Disabling takes effect at once for readers, while the pass itself is dropped by the next
  // update.
  EXPECT_EQ(sensor->GetColorCameraDepthFrame(data.get(), copy, t), nullptr);
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  EXPECT_FALSE(sensor->HasColorDepthPass());
}

TEST_F(SensorTexturesTest, ColorInDepthCameraFrameIsCopiedOut) {
  Texture2D copy(640, 576, TextureFormat::BGRA32);
  uint64_t t = 0;
  EXPECT_EQ(sensor->GetDepthCameraColorFrameTexture(data.get(), &copy, t), nullptr);  // not enabled
  // Enabling makes both the sensor's render target and the texture on the record that is handed to
  // readers.
  sensor->EnableDepthCameraColorFrame(data.get(), true);
  ASSERT_NE(sensor->pointCloudColorTexture, nullptr);
  ASSERT_NE(data->depthCamColorImageTexture, nullptr);
  sensor->UpdateTransformedFrameTextures(data.get(), manager);  // makes the aligned frame
  std::vector<uint8_t> frame(640u * 576u * 4u, 0);
  frame[0] = 10;   // blue of pixel 0 (BGRA)
  frame[2] = 200;  // red
  frame[3] = 255;
  ASSERT_TRUE(sensor->StoreDepthCamColorFrame(frame.data(), frame.size(), 5));
  // Draws the stored bytes into the aligned frame. Without this call the copy below would have
  // nothing new to deliver.
  sensor->UpdateTransformedFrameTextures(data.get(), manager);
  Texture2D* tex = sensor->GetDepthCameraColorFrameTexture(data.get(), &copy, t);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(t, 5u);
  // The bytes went in as blue, green, red, alpha, and Color32 lists red first: 10, 0, 200, 255
  // reads back as (200, 0, 10, 255).
  EXPECT_EQ(copy.GetPixel32(0, 0), Color32(200, 0, 10, 255));
  EXPECT_EQ(sensor->pointCloudColorTexture->GetPixel32(0, 0), Color32(200, 0, 10, 255));
  // Unlike the depth pass, both textures are gone as soon as this returns.
  sensor->EnableDepthCameraColorFrame(data.get(), false);
  EXPECT_EQ(sensor->pointCloudColorTexture, nullptr);
  EXPECT_EQ(data->depthCamColorImageTexture, nullptr);
}

// Uses a complete running scene, because the colours depend on which bodies the manager has
// accepted as users.
TEST(UserImage, UsersAreDrawnInTheManagersColours) {
  testing::TrackingScene scene;
  auto* sensor = scene.AddSensor<ScriptedBodyInterface>();
  KinectManager* manager = scene.AddManager();
  // With no poll thread, the published frame is taken up by the steps below, so the outcome does
  // not depend on timing.
  manager->pollFramesInThread = false;
  scene.Start();
  KinectInterop::BodyData body = testing::MakeBody(5, {0.0f, 1.0f, 2.0f});
  // The body index differs from the user slot, which is 0, so the image must translate one into
  // the other.
  body.iBodyIndex = 2;
  sensor->PublishBodyFrame({body}, 1);
  scene.Step();
  scene.Step();
  ASSERT_EQ(manager->GetUserIdByIndex(0), 5u);

  SensorData* sd = manager->GetSensorData(0);
  ASSERT_NE(sd, nullptr);
  // The record's images are replaced by a frame of three pixels, one for each case. The sizes and
  // both images have to agree.
  sd->depthImageWidth = 3;
  sd->depthImageHeight = 1;
  sd->depthImage = {1000, 1000, 1000};
  sd->bodyIndexImage = {2, 0, 255};  // the user, a body that is no user, no body
  // Set by hand instead of through InitSensorData, since the record has just been given another
  // size.
  sd->bodyImageTexture = std::make_unique<RenderTexture>(3, 1);
  sd->bodyImageMaterial = std::make_unique<Material>(std::string(KinectShaders::kUserHistImageShader));
  ++sd->lastDepthFrameTime;
  ++sd->lastBodyIndexFrameTime;
  // The depth time passed as the previous one is one behind, so depth and body images count as
  // new. The infrared time equals the current one, so that image does not.
  ASSERT_TRUE(sensor->UpdateSensorTextures(sd, manager, sd->lastDepthFrameTime - 1, sd->lastInfraredFrameTime));
  const Color32 user = sd->bodyImageTexture->GetPixel32(0, 0);
  EXPECT_EQ(user.a, 255);
  EXPECT_GT(user.r, 200);  // yellow: user slot 0
  EXPECT_GT(user.g, 180);
  EXPECT_LT(user.b, 20);
  // The second pixel has a valid depth and a body index, but no user stands on that index, so it
  // stays transparent like the pixel without a body.
  EXPECT_EQ(sd->bodyImageTexture->GetPixel32(1, 0).a, 0);
  EXPECT_EQ(sd->bodyImageTexture->GetPixel32(2, 0).a, 0);
}

}  // namespace
}  // namespace orvane
