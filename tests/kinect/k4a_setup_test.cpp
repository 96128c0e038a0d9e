/*
 * Checks how the component settings and the requested streams turn into a device setup, and how
 * the IMU pose filter treats single samples. MakeDeviceSetup both returns the setup and writes its
 * corrections back into the settings, so the tests look at both. The pose tests call ProcessSample
 * in time order after a Reset, since each result depends on the samples kept before it.
 */
#include <gtest/gtest.h>

#include "kinect/sensors/k4a/K4ADeviceSetup.h"
#include "kinect/sensors/k4a/K4AImuPose.h"
#include "math/Mathf.h"

namespace orvane {
namespace {

using KinectInterop::FrameSource;
using Color = K4ASensorModes::ColorCameraMode;
using Depth = K4ASensorModes::DepthCameraMode;
using Fps = K4AComponentSettings::CameraFPS;

// Either the 4096 x 3072 colour mode or the 1024x1024 depth mode is enough to bring 30 down to 15.
// The limit is a ceiling: a rate of 5 stays 5, and modes outside the limit keep 30.
TEST(K4ADeviceSetup, LargestModesRunAtFifteenFramesPerSecond) {
  const struct {
    Color color;
    Depth depth;
    Fps fps, expected;
  } cases[] = {
      {Color::_4096_x_3072_15Fps, Depth::_640_x_576_30Fps_3_86mNfov, Fps::_30_FPS, Fps::_15_FPS},
      {Color::_1920_x_1080_30Fps, Depth::_1024x1024_15Fps_2_21mWfov, Fps::_30_FPS, Fps::_15_FPS},
      {Color::_4096_x_3072_15Fps, Depth::_640_x_576_30Fps_3_86mNfov, Fps::_5_FPS, Fps::_5_FPS},
      {Color::_1920_x_1080_30Fps, Depth::_640_x_576_30Fps_3_86mNfov, Fps::_30_FPS, Fps::_30_FPS},
  };
  for (const auto& c : cases) {
    K4AComponentSettings s;
    s.colorCameraMode = c.color;
    s.depthCameraMode = c.depth;
    s.cameraFPS = c.fps;
    const K4ADeviceSetup setup = MakeDeviceSetup(s, FrameSource::TypeColor | FrameSource::TypeDepth, false);
    EXPECT_EQ(setup.cameraFps, static_cast<int>(c.expected));
    EXPECT_EQ(s.cameraFPS, c.expected);
    EXPECT_TRUE(setup.startCameras);
  }
}

TEST(K4ADeviceSetup, StreamsDecideWhatTheCamerasRun) {
  {
    // Infrared without depth: passive infrared, stored in the settings.
    K4AComponentSettings s;
    // Default settings hold the 640 x 576 depth mode, as the next block shows, so the passive mode
    // found here was put in by the call.
    const auto setup = MakeDeviceSetup(s, FrameSource::TypeInfrared, false);
    EXPECT_EQ(setup.depthMode, static_cast<int>(Depth::PassiveIR_30Fps));
    EXPECT_EQ(s.depthCameraMode, Depth::PassiveIR_30Fps);
    EXPECT_EQ(setup.colorResolution, 0);
    EXPECT_TRUE(setup.startCameras);
  }
  {
    // Infrared with depth keeps the depth mode.
    K4AComponentSettings s;
    const auto setup = MakeDeviceSetup(s, FrameSource::TypeInfrared | FrameSource::TypeDepth, true);
    EXPECT_EQ(setup.depthMode, static_cast<int>(Depth::_640_x_576_30Fps_3_86mNfov));
    EXPECT_TRUE(setup.synchronizedImagesOnly);
  }
  {
    // A sync master runs its color camera without being asked for color.
    K4AComponentSettings s;
    // The forced colour camera must also show up in frameSources, or later code would not know
    // that the stream runs.
    s.deviceSyncMode = K4ASensorModes::WiredSyncMode::Master;
    const auto setup = MakeDeviceSetup(s, FrameSource::TypeDepth, false);
    EXPECT_EQ(setup.colorResolution, static_cast<int>(Color::_1920_x_1080_30Fps));
    EXPECT_TRUE(KinectInterop::HasFlag(setup.frameSources, FrameSource::TypeColor));
    EXPECT_EQ(setup.wiredSyncMode, 1);
  }
  {
    // Pose alone: no cameras, the warning, the IMU.
    K4AComponentSettings s;
    const auto setup = MakeDeviceSetup(s, FrameSource::TypePose, false);
    EXPECT_FALSE(setup.startCameras);
    EXPECT_TRUE(setup.startImu);
    EXPECT_EQ(setup.warning, "Sensor cameras are not started, because color, depth & IR frames are all disabled.");
  }
}

K4AImuSample Sample(uint64_t ticks, Vector3 acc, Vector3 gyro = Vector3::zero) {
  K4AImuSample s;
  s.acc = acc;
  s.gyro = gyro;
  s.accTimestamp = s.gyroTimestamp = ticks;
  return s;
}

TEST(K4AImuPose, FirstSampleDecidesTheFlip) {
  const struct {
    float y;
    bool flip;
  } cases[] = {{0.0f, false}, {0.99f, false}, {1.0f, true}, {-3.0f, true}};
  for (const auto& c : cases) {
    K4AImuPose pose;
    pose.Reset(false);
    pose.ProcessSample(Sample(10, Vector3(0, c.y, 9.8f)), true);
    EXPECT_EQ(pose.FlipImuRotation(), c.flip) << c.y;
  }
  K4AImuPose later;
  later.Reset(false);
  later.ProcessSample(Sample(10, Vector3(0, 0, 9.8f)), true);
  // A y of 5 would flip as a first sample; as a second one it comes after the decision and is
  // ignored.
  later.ProcessSample(Sample(20, Vector3(0, 5, 9.8f)), true);
  EXPECT_FALSE(later.FlipImuRotation());
}

TEST(K4AImuPose, RestFixesTheYawAndMotionMovesTheFilter) {
  K4AImuPose pose;
  pose.Reset(false);
  EXPECT_FALSE(pose.ProcessSample(Sample(1000, Vector3(0, 0, 9.8f)), true));  // no previous sample yet
  // Still: the filter's update is undone and the yaw at rest becomes zero.
  auto p = pose.ProcessSample(Sample(7000, Vector3(0, 0, 9.8f)), true);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->timestamp, 7000u);
  // 7000 - 1000 = 6000 ticks of 100 ns, which is 0.6 ms or 0.0006 s.
  EXPECT_FLOAT_EQ(pose.Filter()->SamplePeriod, 0.0006f);
  EXPECT_EQ(pose.Filter()->Quaternion, (std::array<float, 4>{1, 0, 0, 0}));
  ASSERT_TRUE(pose.YawAtStartSet());
  // DeltaAngle compares around the circle, so a yaw of 359.999 still counts as zero.
  EXPECT_NEAR(Mathf::DeltaAngle(0.0f, p->rotation.EulerAngles().y), 0.0f, 0.01f);

  // Turning by more than 0.1 degrees: the update stays.
  p = pose.ProcessSample(Sample(17000, Vector3(0, 0, 9.8f), Vector3(0, 0, 5.0f)), true);
  ASSERT_TRUE(p);
  EXPECT_NE(pose.Filter()->Quaternion[3], 0.0f);
  const auto moved = pose.Filter()->Quaternion;

  // Time going back, a repeated time and an empty accelerometer give no pose and leave the filter.
  EXPECT_FALSE(pose.ProcessSample(Sample(12000, Vector3(0, 0, 9.8f), Vector3(0, 0, 1.0f)), true));
  EXPECT_FALSE(pose.ProcessSample(Sample(12000, Vector3(0, 0, 9.8f), Vector3(0, 0, 1.0f)), true));
  EXPECT_FALSE(pose.ProcessSample(Sample(30000, Vector3(0, 0, 1e-5f), Vector3(0, 0, 1.0f)), true));
  // The sample at 30000 moved time forward but had almost no acceleration, so it was dropped
  // rather than kept.
  EXPECT_EQ(pose.CurrentSample()->accTimestamp, 12000u);
  EXPECT_EQ(pose.Filter()->Quaternion, moved);

  // Without pose estimation samples are only kept.
  EXPECT_FALSE(pose.ProcessSample(Sample(40000, Vector3(0, 0, 9.8f), Vector3(0, 0, 1.0f)), false));
  EXPECT_EQ(pose.Filter()->Quaternion, moved);
}

}  // namespace
}  // namespace orvane
