// The background-removal manager on the stand-in sensor, whose body-index maps the tests write
// themselves: when the chain runs, what each setting gives, and who owns the shared buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/KinectInterop.h"
#include "kinect/bgremoval/BackgroundRemovalManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/tracking_fixture.h"

namespace orvane {
namespace {

using testing::TrackingScene;

constexpr int kW = 13, kH = 11;  // colour size: not a multiple of the 8 x 8 groups
constexpr int kDW = 7, kDH = 5;  // depth size

class RemovalManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel = KinectInterop::graphicsShaderLevel;
    KinectInterop::graphicsShaderLevel = GraphicsDevice::ComputeShaderLevel;
    sensor = scene.AddSensor<DummyK4AInterface>();
    scene.AddManager()->pollFramesInThread = false;
    scene.Start();
    sd = scene.manager->GetSensorData(0);
    ASSERT_NE(sd, nullptr);
    sd->colorImageWidth = kW, sd->colorImageHeight = kH;
    sd->depthImageWidth = kDW, sd->depthImageHeight = kDH;
  }
  void TearDown() override { KinectInterop::graphicsShaderLevel = savedLevel; }

  // A removal manager with the filters off, started on the next step.
  BackgroundRemovalManager* AddRemoval(void (*configure)(BackgroundRemovalManager&) = nullptr) {
    SceneObject* object = scene.engine.CreateObject("Removal");
    object->SetActive(false);
    auto* removal = object->AddComponent<BackgroundRemovalManager>();
    removal->applyBlurFilter = false;
    removal->applyGradientFilter = false;
    if (configure) configure(*removal);
    object->SetActive(true);
    scene.Step();
    return removal;
  }
  // A new colour-camera body-index frame: body 0 in a 3 x 3 block at (2, 2) and in the last pixel.
  void NewColorFrame(uint8_t body = 0) {
    std::vector<uint8_t> map(kW * kH, 255);
    for (int y = 2; y < 5; ++y)
      for (int x = 2; x < 5; ++x) map[y * kW + x] = body;
    map.back() = body;
    ASSERT_NE(sd->colorBodyIndexBuffer, nullptr);
    KinectInterop::SetComputeBufferData(sd->colorBodyIndexBuffer.get(), map);
    ++sd->lastColorBodyIndexBufferTime;
  }
  static int Inside(const Texture& t) {
    int n = 0;
    for (uint8_t v : t.RawData()) n += v >= 128;
    return n;
  }

  TrackingScene scene;
  DummyK4AInterface* sensor = nullptr;
  KinectInterop::SensorData* sd = nullptr;
  int savedLevel = 0;
};

TEST_F(RemovalManagerTest, MaskFollowsNewBodyIndexFramesOnly) {
  BackgroundRemovalManager* removal = AddRemoval();
  ASSERT_TRUE(removal->IsBackgroundRemovalInited());
  // The buffer it made holds every pixel: ceil(13 x 11 / 4) = 36 elements.
  ASSERT_NE(sd->colorBodyIndexBuffer, nullptr);
  EXPECT_EQ(sd->colorBodyIndexBuffer->Count(), 36);
  // Until a frame comes it says "no body" (not body 0), and nothing has run.
  const auto fresh = sd->colorBodyIndexBuffer->Data<uint8_t>();
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](uint8_t b) { return b == 255; }));
  scene.Step();
  EXPECT_EQ(removal->GetProcessedFrameCount(), 0u);
  NewColorFrame();
  scene.Step();
  const RenderTexture* alpha = removal->GetAlphaTex();
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(alpha->Width(), kW);
  EXPECT_EQ(Inside(*alpha), 10);
  // The last pixel lies in a partial group and the last, partly filled element.
  EXPECT_EQ(alpha->RawData().back(), 255);
  const uint64_t runs = removal->GetProcessedFrameCount();
  scene.Step();
  scene.Step();
  EXPECT_EQ(removal->GetProcessedFrameCount(), runs) << "unchanged input times recompute nothing";
  NewColorFrame(7);  // another body: all users are kept, so every body counts
  scene.Step();
  EXPECT_EQ(removal->GetProcessedFrameCount(), runs + 1);
  EXPECT_EQ(Inside(*alpha), 10);
  // The sensors stop and their record goes: the removal stops too, without touching the record.
  scene.manager->StopDepthSensors();
  scene.Step();
  EXPECT_FALSE(removal->IsBackgroundRemovalInited());
  EXPECT_EQ(removal->GetAlphaTex(), nullptr);
}

TEST_F(RemovalManagerTest, SettingsShapeTheMaskAndTheForeground) {
  struct Case {
    const char* name;
    void (*configure)(BackgroundRemovalManager&);
    int inside;  // mask pixels from 128 on
  };
  const Case cases[] = {
      {"plain", nullptr, 10},
      // A median drops the lone pixel; one erosion leaves the block's centre only.
      {"median", [](BackgroundRemovalManager& r) { r.applyMedianFilter = true; }, 5},
      {"erode", [](BackgroundRemovalManager& r) { r.erodeIterations0 = 1; }, 1},
      // Negative counts are no passes.
      {"negative", [](BackgroundRemovalManager& r) { r.erodeIterations0 = -1, r.dilateIterations = -3, r.erodeIterations = -2; }, 10},
      {"dilate", [](BackgroundRemovalManager& r) { r.dilateIterations = 1; }, 25 + 4},
      {"invert", [](BackgroundRemovalManager& r) { r.invertAlphaMask = true; }, kW * kH - 10},
      // The user in slot 2 does not exist: nothing passes.
      {"missing user", [](BackgroundRemovalManager& r) { r.playerIndex = 2; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackgroundRemovalManager* removal = AddRemoval(c.configure);
    ASSERT_TRUE(removal->IsBackgroundRemovalInited());
    NewColorFrame();
    scene.Step();
    EXPECT_EQ(Inside(*removal->GetAlphaTex()), c.inside);
    scene.engine.Destroy(removal->GetSceneObject());
    scene.Step();
  }
}

TEST_F(RemovalManagerTest, ForegroundIsTheMaskOrTheColourWithTheMaskAsAlpha) {
  BackgroundRemovalManager* removal = AddRemoval([](BackgroundRemovalManager& r) {
    r.computeAlphaMaskOnly = true;
    r.applyBlurFilter = true;
  });
  NewColorFrame();
  scene.Step();
  const RenderTexture* alpha = removal->GetAlphaTex();
  const RenderTexture* fg = removal->GetForegroundTex();
  ASSERT_EQ(fg->Width(), kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(fg->GetPixel32(x, y).r, alpha->GetPixel32(x, y).r) << x << "," << y;

  // The foreground with a contour: the colour, the mask as alpha and the band in its colour.
  scene.engine.Destroy(removal->GetSceneObject());
  scene.Step();
  sd->colorImageTexture = std::make_shared<Texture2D>(kW, kH, TextureFormat::BGRA32);
  sd->colorImageTexture->Fill(Color(0.0f, 0.0f, 1.0f, 1.0f));
  removal = AddRemoval([](BackgroundRemovalManager& r) {
    r.applyGradientFilter = true;
    r.dilateIterations = 1;
    r.bodyContourColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
  });
  NewColorFrame();
  scene.Step();
  fg = removal->GetForegroundTex();
  EXPECT_EQ(fg->GetPixel32(3, 3), Color32(0, 0, 255, 255));  // inside: the colour
  EXPECT_EQ(fg->GetPixel32(1, 1), Color32(255, 0, 0, 255));  // the band added by the dilation
  EXPECT_EQ(fg->GetPixel32(8, 8).a, 0);                      // outside
}

TEST_F(RemovalManagerTest, DepthResolutionReadsTheDepthCamerasMap) {
  // The colour-sized map says "body" everywhere; the depth map only at one pixel.
  sd->colorBodyIndexBuffer = std::make_shared<ComputeBuffer>((kW * kH + 3) / 4, 4);
  KinectInterop::SetComputeBufferData(sd->colorBodyIndexBuffer.get(), std::vector<uint8_t>(kW * kH, 0));
  sd->bodyIndexImage.assign(kDW * kDH, 255);
  sd->bodyIndexImage[kDW * kDH - 1] = 0;
  BackgroundRemovalManager* removal = AddRemoval([](BackgroundRemovalManager& r) {
    r.foregroundImageResolution = PointCloudResolution::DepthCameraResolution;
  });
  ASSERT_TRUE(removal->IsBackgroundRemovalInited());
  // A new depth body-index frame, handed straight to the chain (the stand-in's frame tick would
  // put back its own empty frame).
  ++sd->lastBodyIndexFrameTime;
  removal->UpdateBackgroundRemoval(sd);
  EXPECT_EQ(removal->GetProcessedFrameCount(), 1u);
  const RenderTexture* alpha = removal->GetAlphaTex();
  ASSERT_EQ(alpha->Width(), kDW);
  ASSERT_EQ(alpha->Height(), kDH);
  EXPECT_EQ(Inside(*alpha), 1);
  EXPECT_EQ(alpha->RawData().back(), 255);
}

TEST_F(RemovalManagerTest, ColourBodyIndexBufferHasOneOwner) {
  // The removal made the buffer: the point-cloud pass at colour resolution with a player list
  // uses it and leaves it when it stops.
  BackgroundRemovalManager* removal = AddRemoval();
  const std::shared_ptr<ComputeBuffer> made = sd->colorBodyIndexBuffer;
  ASSERT_NE(made, nullptr);
  sensor->pointCloudResolution = PointCloudResolution::ColorCameraResolution;
  sensor->pointCloudPlayerList = "-1";
  sensor->pointCloudVertexTexture = std::make_shared<RenderTexture>(kW, kH, TextureFormat::RGBAHalf);
  sensor->UpdateTransformedFrameTextures(sd, scene.manager);
  EXPECT_EQ(sd->colorBodyIndexBuffer, made);
  sensor->pointCloudVertexTexture.reset();
  sensor->UpdateTransformedFrameTextures(sd, scene.manager);
  EXPECT_EQ(sd->colorBodyIndexBuffer, made);
  // The removal releases what it made; a buffer made by the pass outlives the removal.
  scene.engine.Destroy(removal->GetSceneObject());
  scene.Step();
  EXPECT_EQ(sd->colorBodyIndexBuffer, nullptr);

  sensor->pointCloudVertexTexture = std::make_shared<RenderTexture>(kW, kH, TextureFormat::RGBAHalf);
  sensor->UpdateTransformedFrameTextures(sd, scene.manager);
  const std::shared_ptr<ComputeBuffer> pass = sd->colorBodyIndexBuffer;
  ASSERT_NE(pass, nullptr);
  removal = AddRemoval();
  scene.engine.Destroy(removal->GetSceneObject());
  scene.Step();
  EXPECT_EQ(sd->colorBodyIndexBuffer, pass);
  sensor->pointCloudVertexTexture.reset();
  sensor->UpdateTransformedFrameTextures(sd, scene.manager);
  EXPECT_EQ(sd->colorBodyIndexBuffer, nullptr);
}

}  // namespace
}  // namespace orvane
