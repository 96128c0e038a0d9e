// Sensor base: raw-frame hand-off, play mode, histograms, pose; the dummy sensor.
#include <gtest/gtest.h>

#include <vector>

#include "engine/graphics/Texture2D.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/SensorPipeline.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::MakeBody;
using testing::TrackingScene;

// A sensor whose raw buffers the test fills as a poll thread would.
class RawFrameSensor : public DepthSensorBase {
 public:
  // Counts the calls of UpdateTransformedFrameTextures, so a test can tell whether an update ran
  // the transformed pass, and how often.
  int transformedPasses = 0;

  DepthSensorPlatform GetSensorPlatform() override { return DepthSensorPlatform::DummyK4A; }
  std::vector<SensorDeviceInfo> GetAvailableSensors() override { return {}; }
  std::string GetInterfaceClassName() const override { return "RawFrameSensor"; }
  std::unique_ptr<Component> Clone() const override { return std::make_unique<RawFrameSensor>(); }
  bool UpdateTransformedFrameTextures(SensorData*, SensorHost*) override {
    ++transformedPasses;
    return true;
  }

  // Builds by hand what a real open would return. All buffers must agree on the size: a 2x2 sensor
  // gets 4 depth values, 4 body indices and 16 color bytes, and the tests store frames of exactly
  // these lengths. The caller owns the result, which points back to this sensor and so must not be
  // used after it is gone.
  std::unique_ptr<SensorData> Open(int w, int h) {
    auto sd = std::make_unique<SensorData>();
    // PollSensorFrames and UpdateSensorData are handed only the SensorData and reach the sensor
    // through this link. Without it UpdateSensorData returns false, as the orphan case below
    // checks.
    sd->sensorInterface = this;
    sd->depthImageWidth = w;
    sd->depthImageHeight = h;
    sd->depthImage.assign(w * h, 0);
    rawDepthImage.Assign(w * h, 0);
    rawColorImage.Assign(w * h * 4, 0);
    // The raw and the published body index buffers start with the same fill, so a different
    // bodyIndexImage after a tick can only come from a stored frame.
    rawBodyIndexImage.Assign(w * h, 255);
    sd->bodyIndexImage.assign(w * h, 255);
    return sd;
  }
  // Gives both histograms zeroed bins. Call it before the first frame is stored, so that the bins
  // exist when pixels are counted. The histogram test reads bin 10000, so kHistogramLength has to
  // be larger than that.
  void EnableHistograms() {
    for (auto* slot : {&depthHistogram, &bodyHistogram}) {
      slot->With([](DepthHistogram& h, uint64_t&) {
        h.counts.assign(kHistogramLength, 0);
        h.equalized.assign(kHistogramLength, 0);
      });
    }
  }
  using DepthSensorBase::StoreBodyFrame;
  using DepthSensorBase::StoreBodyIndexFrame;
  using DepthSensorBase::StoreRawColorFrame;
  using DepthSensorBase::StoreRawDepthFrame;
  // ProducerView looks at the writing side of the hand-off and does not consume the frame: a test
  // can read it between a store and a tick, and the tick still delivers that frame.
  const std::vector<uint16_t>& RawDepth() const { return rawDepthImage.ProducerView(); }
  const std::vector<int>& DepthHist() const { return depthHistogram.ProducerView().counts; }
  const std::vector<int>& EqualHist() const { return depthHistogram.ProducerView().equalized; }
  const std::vector<int>& BodyHist() const { return bodyHistogram.ProducerView().counts; }
  int DepthTotal() const { return depthHistogram.ProducerView().totalPoints; }
  int BodyTotal() const { return bodyHistogram.ProducerView().totalPoints; }
};

class SensorBaseTest : public ::testing::Test {
 protected:
  // The scene's root holds the component and the fixture keeps only a plain pointer to it. The
  // scene is not started here; tests that need the initial pose call Start themselves.
  SensorBaseTest() {
    sensor = scene.root->AddComponent<RawFrameSensor>();
    sd = sensor->Open(2, 2);
  }
  // One poll-thread iteration followed by one frame tick.
  void PollAndTick(bool playMode = false) {
    // The order matters: polling works on the sensor side first, then the update publishes into
    // sd. The host is null, so these tests cover the sensor base without any host settings.
    PollSensorFrames(sd.get());
    UpdateSensorData(sd.get(), nullptr, playMode);
  }

  TrackingScene scene;
  RawFrameSensor* sensor = nullptr;
  // Declared after the scene, so it is destroyed first, while the sensor it points to still
  // exists.
  std::unique_ptr<SensorData> sd;
};

TEST_F(SensorBaseTest, UnconsumedFrameIsDroppedNotQueued) {
  const std::vector<uint16_t> first{1, 2, 3, 4}, second{5, 6, 7, 8}, third{9, 9, 9, 9};
  // The size argument counts elements, not bytes: 4 depth values for the 2x2 image. The last
  // argument is the frame time that later appears as lastDepthFrameTime.
  ASSERT_TRUE(sensor->StoreRawDepthFrame(sd.get(), first.data(), first.size(), 100));
  // The frame tick has not taken frame 100 yet: frame 200 is dropped, the buffer keeps frame 100.
  EXPECT_FALSE(sensor->StoreRawDepthFrame(sd.get(), second.data(), second.size(), 200));
  EXPECT_EQ(sensor->RawDepth(), first);

  PollAndTick();
  EXPECT_EQ(sd->lastDepthFrameTime, 100u);
  EXPECT_EQ(sd->depthImage, first);

  // Consumed: the next frame is taken.
  EXPECT_TRUE(sensor->StoreRawDepthFrame(sd.get(), third.data(), third.size(), 300));
  PollAndTick();
  EXPECT_EQ(sd->lastDepthFrameTime, 300u);
  EXPECT_EQ(sd->depthImage, third);
}

TEST_F(SensorBaseTest, PlayModeSkipsImagesButCopiesBodiesAndBodyIndex) {
  const std::vector<uint16_t> depth{1, 2, 3, 4};
  const std::vector<uint8_t> bodyIndex{0, 1, 255, 0};
  sensor->StoreRawDepthFrame(sd.get(), depth.data(), depth.size(), 10);
  // The three streams carry different times (10, 20, 30), so each check below shows which frame
  // was taken. The 2 after the list is the body count that reaches trackedBodiesCount.
  sensor->StoreBodyFrame({MakeBody(7, {0, 0, 2}), MakeBody(8, {1, 0, 2})}, 2, 20);
  sensor->StoreBodyIndexFrame(bodyIndex.data(), bodyIndex.size(), 30);

  PollAndTick(/*playMode=*/true);
  EXPECT_EQ(sd->lastDepthFrameTime, 0u);
  EXPECT_EQ(sd->depthImage, std::vector<uint16_t>(4, 0));
  EXPECT_EQ(sd->lastBodyFrameTime, 20u);
  ASSERT_EQ(sd->trackedBodiesCount, 2u);
  EXPECT_EQ(sd->alTrackedBodies[1].liTrackingID, 8u);
  EXPECT_EQ(sd->lastBodyIndexFrameTime, 30u);
  EXPECT_EQ(sd->bodyIndexImage, bodyIndex);

  // Nothing new is stored or polled here. The depth frame passed over in play mode is still
  // waiting, so the first normal update delivers it with its own time, 10.
  UpdateSensorData(sd.get(), nullptr, false);
  EXPECT_EQ(sd->lastDepthFrameTime, 10u);
}

TEST_F(SensorBaseTest, ColorFrameReachesTheColorTextureOutsidePlayMode) {
  auto tex = std::make_shared<Texture2D>(2, 2, TextureFormat::BGRA32);
  sd->colorImageTexture = tex;
  std::vector<uint8_t> color(16);
  // Bytes 10 to 25 are all different and none is zero, so a missing, partial or reordered copy
  // cannot pass for the right picture.
  for (size_t i = 0; i < color.size(); ++i) color[i] = static_cast<uint8_t>(10 + i);
  sensor->StoreRawColorFrame(sd.get(), color.data(), color.size(), 1);

  const auto pixels = [](const Texture& t) {
    const auto bytes = t.RawData();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };

  PollAndTick(/*playMode=*/true);
  EXPECT_EQ(sd->lastColorFrameTime, 0u);
  EXPECT_EQ(pixels(*tex), std::vector<uint8_t>(16, 0));

  // No store precedes this tick: it delivers the color frame that play mode left waiting.
  PollAndTick();
  EXPECT_EQ(sd->lastColorFrameTime, 1u);
  EXPECT_EQ(pixels(*tex), color);

  // A caller's texture of another size keeps its pixels; the frame still counts as taken.
  auto other = std::make_shared<Texture2D>(3, 1);
  // A 3x1 texture holds 12 bytes while the frame has 16, so the pixels cannot be copied. The frame
  // time must still advance to 2, otherwise the frame would stay pending and block later ones.
  sd->colorImageTexture = other;
  sensor->StoreRawColorFrame(sd.get(), color.data(), color.size(), 2);
  PollAndTick();
  EXPECT_EQ(sd->lastColorFrameTime, 2u);
  EXPECT_EQ(pixels(*other), std::vector<uint8_t>(12, 0));
}

TEST_F(SensorBaseTest, TransformedPassesOnlyWhenDepthAndColorBothChange) {
  const std::vector<uint16_t> depth{1, 2, 3, 4};
  const std::vector<uint8_t> color(16, 7);
  sensor->StoreRawDepthFrame(sd.get(), depth.data(), depth.size(), 1);
  PollAndTick();
  EXPECT_EQ(sensor->transformedPasses, 0);  // only depth changed

  sensor->StoreRawColorFrame(sd.get(), color.data(), color.size(), 1);
  PollAndTick();
  EXPECT_EQ(sensor->transformedPasses, 0);  // only color changed

  // Both earlier frames were consumed by their own ticks, so both stores are accepted. They wait
  // through the play mode tick and then arrive in the same update, which gives exactly one pass.
  sensor->StoreRawDepthFrame(sd.get(), depth.data(), depth.size(), 2);
  sensor->StoreRawColorFrame(sd.get(), color.data(), color.size(), 2);
  PollAndTick(/*playMode=*/true);
  EXPECT_EQ(sensor->transformedPasses, 0);  // play mode copies neither
  PollAndTick();
  EXPECT_EQ(sensor->transformedPasses, 1);
}

TEST_F(SensorBaseTest, Histograms) {
  sensor->EnableHistograms();
  // The limits are in metres and the depth values in millimetres: 0.5 and 2.0 correspond to the
  // readings 500 and 2000, which lie exactly on the limits.
  sensor->minDistance = 0.5f;
  sensor->maxDistance = 2.0f;
  // 0 = no reading; 10001 and more fall in bin 0 and are not counted.
  const std::vector<uint16_t> depth{0, 500, 2000, 10001};
  // All four pixels carry the same body index, so only the distance decides what the body
  // histogram counts: 500 and 2000 are in, 0 and 10001 are out.
  const std::vector<uint8_t> bodyIndex{0, 0, 0, 0};
  sensor->StoreRawDepthFrame(sd.get(), depth.data(), depth.size(), 5);
  sensor->StoreBodyIndexFrame(bodyIndex.data(), bodyIndex.size(), 5);
  PollSensorFrames(sd.get());

  EXPECT_EQ(sensor->DepthTotal(), 2);
  EXPECT_EQ(sensor->DepthHist()[0], 0);
  EXPECT_EQ(sensor->DepthHist()[500], 1);
  EXPECT_EQ(sensor->DepthHist()[2000], 1);
  // Apart from bin 0, the equalized bins are a running sum: 0 up to bin 499, 1 from bin 500, 2
  // from bin 2000 to the end.
  EXPECT_EQ(sensor->EqualHist()[0], 2);  // the total, for the normaliser
  EXPECT_EQ(sensor->EqualHist()[499], 0);
  EXPECT_EQ(sensor->EqualHist()[500], 1);
  EXPECT_EQ(sensor->EqualHist()[10000], 2);
  // The body histogram counts minDistance..maxDistance inclusive.
  EXPECT_EQ(sensor->BodyTotal(), 2);
  EXPECT_EQ(sensor->BodyHist()[500], 1);
  EXPECT_EQ(sensor->BodyHist()[2000], 1);

  // The buffer is sized by hand because InitSensorData is not called here. The 2 expected in bin
  // 10000 shows that the running sum is published, not the plain counts, since no reading equals
  // 10000.
  sd->depthHistBufferData.assign(kHistogramLength, 0);
  UpdateSensorData(sd.get(), nullptr, false);
  EXPECT_EQ(sd->depthHistTotalPoints, 2);
  EXPECT_EQ(sd->depthHistBufferData[10000], 2);
}

TEST_F(SensorBaseTest, ForwardersGiveNeutralValuesWithoutInterface) {
  // Two cases are covered: a SensorData never linked to a sensor, and no SensorData at all.
  // Callers get false, identity, null or zero instead of a crash.
  SensorData orphan;
  EXPECT_FALSE(UpdateSensorData(&orphan, nullptr, false));
  EXPECT_FALSE(UpdateSensorData(nullptr, nullptr, false));
  EXPECT_EQ(GetSensorToWorldMatrix(&orphan), Matrix4x4::identity);
  EXPECT_EQ(GetSensorTransform(nullptr), nullptr);
  EXPECT_EQ(MapDepthPointToSpaceCoords(&orphan, {1, 1}, 1000), Vector3::zero);
}

TEST(DummySensorTest, OpensOnlyDeviceZeroWithFixedCalibration) {
  TrackingScene scene;
  auto* dummy = scene.root->AddComponent<DummyK4AInterface>();
  for (int index : {-1, 1}) {
    dummy->deviceIndex = index;
    EXPECT_EQ(dummy->OpenSensor(nullptr, FrameSource::TypeAll, false, false), nullptr) << index;
  }
  dummy->deviceIndex = 0;
  // Color is not requested, yet the color size and camera intrinsics are checked below: the dummy
  // fills in its whole calibration whatever sources are asked for.
  auto sd = dummy->OpenSensor(nullptr, FrameSource::TypeDepth | FrameSource::TypeBody, false, false);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(dummy->GetSensorDeviceId(), "DummyK4A");
  EXPECT_EQ(sd->colorImageWidth, 1920);
  EXPECT_EQ(sd->colorImageHeight, 1080);
  EXPECT_EQ(sd->depthImageWidth, 640);
  EXPECT_EQ(sd->depthImageHeight, 576);
  EXPECT_EQ(sd->colorImageFormat, ColorImageFormat::BGRA32);
  EXPECT_EQ(sd->sensorSpaceScale, Vector3(-1, -1, 1));
  EXPECT_EQ(sd->depthImageScale, Vector3(-1, -1, 1));
  ASSERT_NE(sd->depthCamIntr, nullptr);
  EXPECT_EQ(sd->depthCamIntr->distType, DistortionType::BrownConrady);
  EXPECT_FLOAT_EQ(sd->depthCamIntr->ppx, 319.3891296386719f);
  // ASSERT rather than EXPECT, because the next line indexes into the list and must not run if it
  // is too short.
  ASSERT_EQ(sd->depthCamIntr->distCoeffs.size(), 6u);
  EXPECT_FLOAT_EQ(sd->depthCamIntr->distCoeffs[3], 0.7999407649040222f);
  EXPECT_FLOAT_EQ(sd->colorCamIntr->p1, 0.0007688929326832295f);
  ASSERT_EQ(sd->depth2ColorExtr->translation.size(), 3u);
  EXPECT_FLOAT_EQ(sd->depth2ColorExtr->translation[0], -31.988178253173829f);
  EXPECT_EQ(sd->color2DepthExtr->rotation, std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(dummy->sensorRotOffset, Vector3(6, 0, 0));
  EXPECT_TRUE(dummy->sensorRotFlipZ);
  EXPECT_TRUE(dummy->sensorRotIgnoreY);
}

TEST(DummySensorTest, FirstPoseTickAppliesTheRotationOffset) {
  TrackingScene scene;
  auto* dummy = scene.root->AddComponent<DummyK4AInterface>();
  scene.Start();  // the component's initial pose and first pose time
  auto sd = dummy->OpenSensor(nullptr, FrameSource::TypeDepth, false, false);
  sd->sensorInterface = dummy;
  EXPECT_EQ(dummy->GetSensorToWorldMatrix(), Matrix4x4::identity);

  PollSensorFrames(sd.get());
  EXPECT_TRUE(UpdateSensorData(sd.get(), nullptr, /*isPlayMode=*/true));
  EXPECT_EQ(dummy->GetSensorToWorldMatrix(), Matrix4x4::identity);  // play mode keeps the pose

  // No second poll is needed: play mode left the pose frame untaken, so this update applies it.
  // Identity combined with the sensor's offset of (6, 0, 0) gives the expected rotation.
  EXPECT_TRUE(UpdateSensorData(sd.get(), nullptr, false));
  const Quaternion expected = Quaternion::Euler(6, 0, 0);
  EXPECT_LT(Quaternion::Angle(sd->sensorPoseRotation, expected), 0.01f);
  EXPECT_LT(Quaternion::Angle(dummy->GetSensorToWorldMatrix().Rotation(), expected), 0.01f);
}

// A host of the sensor's own: the sensor needs no manager.
class RecordingHost : public SensorHost {
 public:
  SensorHostSettings settings;
  std::vector<std::string> statusTexts;
  std::vector<Color> colors;

  // Returns the settings as they are at the time of the call, which lets the test switch
  // getPoseFrames between two updates.
  SensorHostSettings GetSensorHostSettings() const override { return settings; }
  void ShowSensorStatus(const std::string& text) override { statusTexts.push_back(text); }
  uint64_t GetUserIdInSlot(int) const override { return 0; }
  const std::vector<Color>& GetUserBodyIndexColors() override { return colors; }
};

TEST(DummySensorTest, HostDecidesWherePoseAndHistogramsGo) {
  TrackingScene scene;
  auto* dummy = scene.root->AddComponent<DummyK4AInterface>();
  scene.Start();
  RecordingHost host;
  // Set before OpenSensor, which takes the value over into the sensor's own consoleLogMessages.
  host.settings.consoleLogMessages = false;
  host.settings.getDepthFrames = DepthTextureType::DepthTexture;
  host.settings.getPoseFrames = PoseUsageType::DisplayInfo;
  auto sd = dummy->OpenSensor(&host, FrameSource::TypeDepth, false, false);
  ASSERT_NE(sd, nullptr);
  sd->sensorInterface = dummy;
  EXPECT_FALSE(dummy->consoleLogMessages);
  dummy->InitSensorData(sd.get(), &host);
  EXPECT_EQ(sd->depthHistBufferData.size(), static_cast<size_t>(kHistogramLength));  // DepthTexture only
  EXPECT_TRUE(sd->bodyHistBufferData.empty());

  PollSensorFrames(sd.get());
  ASSERT_TRUE(UpdateSensorData(sd.get(), &host, false));
  ASSERT_EQ(host.statusTexts.size(), 1u);
  // rfind with position 0 compares only the start of the text, so the rotation figures that follow
  // are left open.
  EXPECT_EQ(host.statusTexts[0].rfind("Sensor position: (0.00, 0.00, 0.00), rotation: ", 0), 0u) << host.statusTexts[0];
  EXPECT_EQ(scene.root->GetTransform().Rotation(), Quaternion::identity);  // shown, not applied

  // Two decimals, ties rounded away from zero as every number text of the system.
  dummy->SetSensorToWorldMatrix(Vector3(0.125f, -0.375f, 2.5f), Quaternion::identity, false);
  sd->lastSensorPoseFrameTime = 0;
  ASSERT_TRUE(UpdateSensorData(sd.get(), &host, false));
  ASSERT_EQ(host.statusTexts.size(), 2u);
  EXPECT_EQ(host.statusTexts[1].rfind("Sensor position: (0.13, -0.38, 2.50), rotation: ", 0), 0u) << host.statusTexts[1];
  // Cut back to one text, so that the size check after the next update proves that UpdateTransform
  // shows nothing.
  host.statusTexts.resize(1);

  // UpdateTransform moves the sensor's object instead.
  host.settings.getPoseFrames = PoseUsageType::UpdateTransform;
  sd->lastSensorPoseFrameTime = 0;  // the pose frame again, as if not yet taken
  ASSERT_TRUE(UpdateSensorData(sd.get(), &host, false));
  EXPECT_EQ(host.statusTexts.size(), 1u);
  EXPECT_LT(Quaternion::Angle(scene.root->GetTransform().Rotation(), Quaternion::Euler(6, 0, 0)), 0.01f);
}

TEST(DummySensorTest, SetSensorToWorldMatrixMovesTheTransform) {
  TrackingScene scene;
  auto* dummy = scene.root->AddComponent<DummyK4AInterface>();
  scene.Start();
  const Quaternion rot = Quaternion::Euler(0, 30, 0);
  // With true the transform follows the matrix. The transform is compared with a tolerance because
  // its position and rotation are taken out of the matrix again.
  dummy->SetSensorToWorldMatrix(Matrix4x4::TRS({1, 2, 3}, rot, Vector3::one), true);
  EXPECT_EQ(dummy->GetSensorToWorldMatrix().GetPosition(), Vector3(1, 2, 3));
  EXPECT_LT((scene.root->GetTransform().Position() - Vector3(1, 2, 3)).Magnitude(), 1e-5f);
  EXPECT_LT(Quaternion::Angle(scene.root->GetTransform().Rotation(), rot), 0.01f);
}

}  // namespace
}  // namespace orvane
