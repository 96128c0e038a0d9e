#pragma once
// A manager over one scripted sensor whose mapping the tests control: a 100 x 80 depth image
// (pinhole, f = 100 px, centre (50, 40)) and a 200 x 160 color image at twice the depth pixel.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "tracking_fixture.h"

namespace orvane::testing {

class MappedSensor : public ScriptedBodyInterface {
 public:
  static constexpr int kDepthW = 100, kDepthH = 80;
  static constexpr float kF = 100.0f, kCx = 50.0f, kCy = 40.0f;

  uint16_t fillDepth = 2000;  // every depth pixel at open
  int lastMinDist = 0, lastMaxDist = 0;

  std::unique_ptr<SensorData> OpenSensor(SensorHost* kinectManager, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override {
    auto sd = ScriptedBodyInterface::OpenSensor(kinectManager, dwFlags, bSyncDepthAndColor, bSyncBodyAndDepth);
    if (!sd) return sd;
    sd->depthImageWidth = kDepthW;
    sd->depthImageHeight = kDepthH;
    sd->colorImageWidth = 2 * kDepthW;
    sd->colorImageHeight = 2 * kDepthH;
    sd->depthImage.assign(kDepthW * kDepthH, fillDepth);
    sd->infraredImage.assign(kDepthW * kDepthH, 7);
    return sd;
  }

  Vector2 MapSpacePointToDepthCoords(SensorData*, const Vector3& p) override {
    if (p.z <= 0.0f) return Vector2::zero;
    return {kCx + kF * p.x / p.z, kCy + kF * p.y / p.z};
  }
  Vector3 MapDepthPointToSpaceCoords(SensorData*, const Vector2& d, uint16_t depthVal) override {
    const float z = depthVal / 1000.0f;
    return {(d.x - kCx) / kF * z, (d.y - kCy) / kF * z, z};
  }
  Vector2 MapDepthPointToColorCoords(SensorData*, const Vector2& d, uint16_t depthVal) override {
    return depthVal ? d * 2.0f : Vector2::zero;
  }
  Vector2 MapColorPointToDepthCoords(SensorData*, const Vector2& c, int minDist, int maxDist) override {
    lastMinDist = minDist;
    lastMaxDist = maxDist;
    return minDist < maxDist ? c * 0.5f : Vector2::zero;
  }
  Vector2 MapSpacePointToColorCoords(SensorData* sd, const Vector3& p) override {
    return MapSpacePointToDepthCoords(sd, p) * 2.0f;
  }
  std::string GetInterfaceClassName() const override { return "MappedSensor"; }
};

// A tracked body whose joints are all tracked; joint j at kinectPos = position = joints[j],
// the rest at `rest`.
inline KinectInterop::BodyData MakePosedBody(uint64_t id, const Vector3& rest,
                                             const std::vector<std::pair<KinectInterop::JointType, Vector3>>& joints) {
  KinectInterop::BodyData body = MakeBody(id, rest);
  for (const auto& [type, pos] : joints) {
    auto& j = body.joint[static_cast<int>(type)];
    j.kinectPos = j.position = pos;
  }
  body.kinectPos = body.position = body.joint[0].position;
  return body;
}

class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.engine.MakeCurrent();
    sensor = scene.AddSensor<MappedSensor>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    scene.Start();
    ASSERT_TRUE(manager->IsInitialized());
    sd = manager->GetSensorData(0);
    ASSERT_NE(sd, nullptr);
  }
  // Publishes the bodies and runs the frame tick that turns them into users.
  void Show(std::vector<KinectInterop::BodyData> bodies) {
    sensor->PublishBodyFrame(std::move(bodies), ++frameTime);
    scene.Step(0.1);
  }

  TrackingScene scene;
  MappedSensor* sensor = nullptr;
  KinectManager* manager = nullptr;
  KinectInterop::SensorData* sd = nullptr;
  uint64_t frameTime = 0;
};

}  // namespace orvane::testing
