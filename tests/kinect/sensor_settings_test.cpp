// Sensor settings records: JSON with defaults, copies between components and records, and
// numbers that do not fit their field.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "kinect/KinectManager.h"
#include "kinect/net/NetClientInterface.h"
#include "kinect/sensors/CameraJson.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "tracking_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using K4ASettings = Kinect4AzureInterface::K4ASensorSettings;
using testing::TrackingScene;

TEST(SensorSettingsTest, JsonGivesTheKindsRecordWithDefaultsForMissingKeys) {
  TrackingScene scene;
  KinectManager* manager = scene.AddManager();

  // The call returns a pointer to the base record; the cast is null if the JSON was decoded into
  // another kind's record. Enum fields are given by number, so 6 must come out as the 4096 x 3072
  // mode.
  const auto k4a = std::dynamic_pointer_cast<K4ASettings>(manager->GetSensorSettings(
      DepthSensorPlatform::Kinect4Azure, R"({"deviceIndex":2,"colorCameraMode":6,"loopPlayback":true})"));
  ASSERT_NE(k4a, nullptr);
  EXPECT_EQ(k4a->deviceIndex, 2);
  EXPECT_EQ(k4a->colorCameraMode, Kinect4AzureInterface::ColorCameraMode::_4096_x_3072_15Fps);
  EXPECT_TRUE(k4a->loopPlayback);
  EXPECT_EQ(k4a->minDistance, 0.5f);
  EXPECT_EQ(k4a->maxDistance, 10.0f);
  EXPECT_EQ(k4a->depthCameraMode, Kinect4AzureInterface::DepthCameraMode::_640_x_576_30Fps_3_86mNfov);
  EXPECT_EQ(k4a->playbackPosSeconds, -1.0f);

  const auto dummy = manager->GetSensorSettings(DepthSensorPlatform::DummyK4A, R"({"recordingFile":"a.mkv"})");
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<K4ASettings>(dummy), nullptr);
  EXPECT_EQ(dummy->recordingFile, "a.mkv");
  EXPECT_EQ(dummy->deviceIndex, 0);

  // Empty text means no record at all, not a record of defaults. A value of the wrong type throws
  // the JSON library's own exception.
  EXPECT_EQ(manager->GetSensorSettings(DepthSensorPlatform::Kinect4Azure, ""), nullptr);
  EXPECT_THROW(manager->GetSensorSettings(DepthSensorPlatform::Kinect4Azure, R"({"deviceIndex":"two"})"),
               nlohmann::json::exception);
}

TEST(SensorSettingsTest, RecordsAndClonesCarryEverySetting) {
  TrackingScene scene;
  auto* source = scene.AddSensor<Kinect4AzureInterface>();
  // Values are set away from the defaults, such as maxDistance 4.5 against 10, so a field that the
  // copy leaves out shows up in the target.
  source->deviceIndex = 3;
  source->recordingFile = "take.mkv";
  source->maxDistance = 4.5f;
  source->depthCameraMode = Kinect4AzureInterface::DepthCameraMode::PassiveIR_30Fps;
  source->subDeviceDelayUsec = 160;
  source->flipImuRotation = true;
  source->cameraFPS = Kinect4AzureInterface::CameraFPS::_15_FPS;
  source->pointCloudPlayerList = "0, 1";

  auto* target = scene.AddSensor<Kinect4AzureInterface>();
  target->SetSensorSettings(source->GetSensorSettings(nullptr));
  EXPECT_EQ(target->deviceIndex, 3);
  EXPECT_EQ(target->recordingFile, "take.mkv");
  EXPECT_EQ(target->maxDistance, 4.5f);
  EXPECT_EQ(target->depthCameraMode, Kinect4AzureInterface::DepthCameraMode::PassiveIR_30Fps);
  EXPECT_EQ(target->subDeviceDelayUsec, 160);
  EXPECT_TRUE(target->flipImuRotation);
  // Not part of the record.
  EXPECT_EQ(target->cameraFPS, Kinect4AzureInterface::CameraFPS::_30_FPS);
  EXPECT_EQ(target->pointCloudPlayerList, "");

  // A clone goes further than the record: it also takes cameraFPS and pointCloudPlayerList, which
  // the target above kept at their defaults. copy points into clone, so clone has to stay in
  // scope.
  const auto clone = source->Clone();
  const auto* copy = dynamic_cast<const Kinect4AzureInterface*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->deviceIndex, 3);
  EXPECT_EQ(copy->subDeviceDelayUsec, 160);
  EXPECT_EQ(copy->cameraFPS, Kinect4AzureInterface::CameraFPS::_15_FPS);
  EXPECT_EQ(copy->pointCloudPlayerList, "0, 1");
}

// Every kind with a record of its own (here the network sensor) decodes and copies it the same
// way; a record of another kind carries only the base fields across.
TEST(SensorSettingsTest, EveryKindsRecordGoesInAndOutAndOtherKindsGiveTheirBase) {
  TrackingScene scene;
  KinectManager* manager = scene.AddManager();
  const auto decoded = manager->GetSensorSettings(DepthSensorPlatform::NetSensor,
                                                  R"({"serverHost":"127.0.0.2","serverBasePort":12000,"deviceIndex":1})");
  ASSERT_NE(std::dynamic_pointer_cast<NetClientInterface::NetSensorSettings>(decoded), nullptr);
  auto* net = scene.AddSensor<NetClientInterface>();
  net->SetSensorSettings(decoded);
  EXPECT_EQ(net->serverHost, "127.0.0.2");
  EXPECT_EQ(net->serverBasePort, 12000);
  EXPECT_EQ(net->deviceIndex, 1);
  const auto back = std::dynamic_pointer_cast<NetClientInterface::NetSensorSettings>(net->GetSensorSettings(nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->serverHost, "127.0.0.2");
  // getBodyIndexFrames was not in the JSON, so its default has to survive the way into the sensor
  // and back out.
  EXPECT_TRUE(back->getBodyIndexFrames);

  auto* k4a = scene.AddSensor<Kinect4AzureInterface>();
  k4a->deviceIndex = 4;
  k4a->maxDistance = 3.0f;
  // The depth camera's record has no server fields. The base fields deviceIndex and maxDistance
  // are taken over, and serverHost keeps the value set earlier.
  net->SetSensorSettings(k4a->GetSensorSettings(nullptr));
  EXPECT_EQ(net->deviceIndex, 4);
  EXPECT_EQ(net->maxDistance, 3.0f);
  EXPECT_EQ(net->serverHost, "127.0.0.2") << "not part of a depth-camera record";
  // A record of another kind handed in to be filled is replaced by one of this kind.
  const auto replaced = net->GetSensorSettings(k4a->GetSensorSettings(nullptr));
  EXPECT_NE(std::dynamic_pointer_cast<NetClientInterface::NetSensorSettings>(replaced), nullptr);
}

TEST(SensorSettingsTest, NumbersOutsideTheirFieldAreRefused) {
  TrackingScene scene;
  KinectManager* manager = scene.AddManager();
  struct Case {
    const char* json;
    const char* message;  // empty: accepted
  };
  // The int limits are accepted and one above the upper one is refused. Two rows would look valid
  // if the number were cut to 32 bits before the check: 4294967298 is 2^32 + 2 and would become
  // mode 2, and 18446744073709551615 would become -1. For floats the limit is about 3.4e38, so
  // 3e38 fits and 1e39 does not.
  const Case cases[] = {
      {R"({"deviceIndex":2147483647})", ""},
      {R"({"deviceIndex":-2147483648})", ""},
      {R"({"deviceIndex":2147483648})", "Number out of range for 'deviceIndex': 2147483648"},
      {R"({"deviceIndex":18446744073709551615})", "Number out of range for 'deviceIndex': 18446744073709551615"},
      {R"({"subDeviceDelayUsec":-3e9})", "Number out of range for 'subDeviceDelayUsec': -3000000000.0"},
      {R"({"colorCameraMode":4294967298})", "Number out of range for 'colorCameraMode': 4294967298"},
      {R"({"deviceStreamingMode":1e20})", "Number out of range for 'deviceStreamingMode': 1e+20"},
      {R"({"maxDistance":1e39})", "Number out of range for 'maxDistance': 1e+39"},
      {R"({"playbackPosSeconds":3e38})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    if (!*c.message) {
      EXPECT_NE(manager->GetSensorSettings(DepthSensorPlatform::Kinect4Azure, c.json), nullptr);
      continue;
    }
    try {
      manager->GetSensorSettings(DepthSensorPlatform::Kinect4Azure, c.json);
      // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing, so the
      // catch below does not see it.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // The whole text is compared, number format included: -3e9 is reported as -3000000000.0
      // because it was read as a floating-point value.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CameraRecordJsonTest, NumbersOutsideTheirFieldAreRefused) {
  // A good record comes first, so the refusals below cannot be put down to a decoder that refuses
  // whatever it is given.
  const auto intr = nlohmann::json::parse(R"({"width":640,"height":576,"fx":505.1,"distCoeffs":[0.5,-0.1]})")
                        .get<CameraIntrinsics>();
  EXPECT_EQ(intr.width, 640);
  EXPECT_EQ(intr.distCoeffs.size(), 2u);
  // 4294967296 is 2^32 and would become 0 if cut to 32 bits; -2147483649 is one below the lowest
  // int. In the distCoeffs row the first element is good, so elements after it must be checked
  // too.
  for (const char* bad : {R"({"width":1e10})", R"({"cameraType":-2147483649})", R"({"distType":4294967296})",
                          R"({"fx":1e300})", R"({"distCoeffs":[0.5,1e300]})"}) {
    SCOPED_TRACE(bad);
    // The type matters: nlohmann's exceptions do not derive from std::runtime_error, so a parse or
    // type error would not pass for a range refusal.
    EXPECT_THROW(nlohmann::json::parse(bad).get<CameraIntrinsics>(), std::runtime_error);
  }
  EXPECT_THROW(nlohmann::json::parse(R"({"translation":[0,0,-1e40]})").get<CameraExtrinsics>(), std::runtime_error);
}

}  // namespace
}  // namespace orvane
