/*
 * Drives the simulated body tracker from a scene to the skeletons, confidences and index map it
 * reports. OneFrame sends a single capture of a stepped device through a tracker without latency,
 * and the pose and visibility tests read the frame it returns. The queue and noise tests hold
 * device and tracker themselves, because they depend on the order of enqueue and pop calls or
 * compare two trackers on one capture. WorkerTable supplies the rotations that turn tracker
 * orientations into normal ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "k4a/sim_fixture.h"
#include "math/Quaternion.h"
#include "platform/k4a/sim/SimCalibration.h"
#include "platform/k4abt/JointConvention.h"
#include "platform/k4abt/SimulatedTracker.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4abt {
namespace {

using k4a::testing::StartedDevice;
using k4a::testing::SteppedScene;
using k4a::testing::Visitor;

// The body tracking worker's reading of a tracker joint, written out in the body model's joint
// order: n = Inverse(camera) * q * Euler(turn) * Look(forward, up).
struct WorkerJoint {
  // Index into the tracker's skeleton.joints. The entry's place in the table is the body model's
  // index instead, so kHandRight stands at 14 there.
  int trackerJoint;
  Vector3 turn;
  Vector3 forward, up;
};

// The static table is built on the first call and shared afterwards. Keep the entries in body
// model order and change turn, forward and up together, since only their product is compared with
// the tracker.
const std::array<WorkerJoint, 32>& WorkerTable() {
  const Vector3 L{-1, 0, 0}, D{0, -1, 0}, U{0, 1, 0}, B{0, 0, -1}, F{0, 0, 1};
  static const std::array<WorkerJoint, 32> t = {{
      {kPelvis, {0, 90, 90}, L, B},        {kSpineNavel, {0, 90, 90}, L, B},
      {kSpineChest, {0, 90, 90}, L, B},    {kNeck, {0, 90, 90}, L, B},
      {kHead, {0, 90, 90}, L, B},          {kClavicleLeft, {180, 0, 180}, D, B},
      {kShoulderLeft, {180, 0, 180}, D, B}, {kElbowLeft, {180, 0, 180}, D, B},
      {kWristLeft, {-90, 0, 180}, D, B},   {kHandLeft, {-90, 0, 180}, D, B},
      {kClavicleRight, {0, 180, 0}, U, F}, {kShoulderRight, {0, 180, 0}, U, F},
      {kElbowRight, {0, 180, 0}, U, F},    {kWristRight, {-90, 0, 180}, U, F},
      {kHandRight, {-90, 0, 180}, U, F},   {kHipLeft, {0, 90, 90}, L, B},
      {kKneeLeft, {0, 90, 90}, L, B},      {kAnkleLeft, {0, 90, 90}, L, B},
      {kFootLeft, {90, 0, 0}, L, B},       {kHipRight, {0, 90, -90}, L, F},
      {kKneeRight, {0, 90, -90}, L, F},    {kAnkleRight, {0, 90, -90}, L, F},
      {kFootRight, {90, 0, 180}, L, F},    {kNose, {0, 90, 90}, L, B},
      {kEyeLeft, {90, 0, 0}, L, B},        {kEarLeft, {0, -90, -90}, L, B},
      {kEyeRight, {90, 0, 0}, L, B},       {kEarRight, {0, 90, 90}, L, B},
      {kHandtipLeft, {-90, 0, 180}, D, B}, {kThumbLeft, {-90, 0, 180}, D, B},
      {kHandtipRight, {-90, 0, 180}, U, F}, {kThumbRight, {-90, 0, 180}, U, F},
  }};
  return t;
}

// Returns null as soon as the device, the tracker, the capture, the enqueue or the pop fails, so
// callers assert the frame before using it. Device and tracker are destroyed on return, which
// means the frame must keep its skeletons, index map and capture alive by itself.
std::unique_ptr<BodyFrame> OneFrame(const sim::Scene& scene, k4a::Calibration* calibOut = nullptr) {
  auto device = StartedDevice(scene);
  if (!device) return nullptr;
  k4a::Calibration calib;
  // The same depth mode and colour resolution as StartedDevice's default configuration, so that
  // the calibration fits the captures.
  device->GetCalibration(k4a::DepthMode::NfovUnbinned, k4a::ColorResolution::R720p, calib);
  if (calibOut) *calibOut = calib;
  std::string error;
  auto tracker = SimulatedTrackerBackend(0.0f).CreateTracker(calib, {}, error);
  std::shared_ptr<k4a::Capture> capture;
  if (!tracker || device->GetCapture(capture, 0) != k4a::WaitResult::Succeeded) return nullptr;
  if (tracker->EnqueueCapture(capture, 0) != k4a::WaitResult::Succeeded) return nullptr;
  std::unique_ptr<BodyFrame> frame;
  if (tracker->PopResult(frame, 1000) != k4a::WaitResult::Succeeded) return nullptr;
  return frame;
}

// A visitor in T-pose facing the sensor converts to identity normal rotations through the
// worker's tables, at any sensor tilt; the skeleton is in millimetres in depth camera space with
// the visitor's left hand on the image's right.
TEST(SimulatedTracker, TPoseFacingTheSensorGivesIdentityNormalRotations) {
  for (float tilt : {-6.0f, 10.0f, 30.0f}) {
    SCOPED_TRACE(tilt);
    auto frame = OneFrame(SteppedScene(1.0f, tilt, {Visitor("tpose", 0.0f, 2.0f)}));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->GetNumBodies(), 1u);
    EXPECT_EQ(frame->GetBodyId(0), 1u);
    // An index past the last body gives the invalid id, and the skeleton call below returns false
    // for it.
    EXPECT_EQ(frame->GetBodyId(1), kInvalidBodyId);
    Skeleton skeleton;
    ASSERT_TRUE(frame->GetBodySkeleton(0, skeleton));
    EXPECT_FALSE(frame->GetBodySkeleton(1, skeleton));
    // Joint orientations are relative to the depth camera, which is turned by the sensor's tilt
    // plus its own. Both belong in the angle, or the inverse below would leave a remainder.
    const Quaternion camera = Quaternion::Euler(tilt + k4a::sim::kDepthCameraTiltDeg, 0, 0);
    for (const WorkerJoint& w : WorkerTable()) {
      const QuaternionWxyz& s = skeleton.joints[w.trackerJoint].orientation;
      const Quaternion q{s.x, s.y, s.z, s.w};
      // For n to be the identity, q must equal camera * Inverse(Euler(turn) * Look(forward, up)).
      // A wrong table entry therefore fails for its own joint at all three tilts, while a wrong
      // camera angle fails for all joints together.
      const Quaternion n = Quaternion::Inverse(camera) * q * Quaternion::Euler(w.turn) *
                           Quaternion::LookRotation(w.forward, w.up);
      EXPECT_LT(Quaternion::Angle(n, Quaternion::identity), 1.5f) << "joint " << w.trackerJoint;
    }
    if (tilt == -6.0f) {  // depth camera level, 1 m high: pelvis about 3 cm below it, 2 m ahead
      const auto& pelvis = skeleton.joints[kPelvis].position;
      EXPECT_NEAR(pelvis.x, 0.0f, 10.0f);
      EXPECT_NEAR(pelvis.y, 30.0f, 15.0f);
      EXPECT_NEAR(pelvis.z, 2000.0f, 10.0f);
      EXPECT_GT(skeleton.joints[kHandLeft].position.x, 700.0f);
      EXPECT_LT(skeleton.joints[kHandRight].position.x, -700.0f);
      // Y grows downwards, so a value below -600 puts the head more than 0.6 m above a camera that
      // is 1 m high, over 1.6 m from the floor.
      EXPECT_LT(skeleton.joints[kHead].position.y, -600.0f);
    }
  }
}

// Hand poses reach the tracker's skeleton as the angle between wrist and hand tip, from which
// the body tracking worker tells a closed hand (50 degrees or more) from an open one.
TEST(SimulatedTracker, ClosedAndLassoHandsTurnTheHandTipPastTheClosedAngle) {
  const struct {
    sim::HandPose pose;
    // The closed and lasso ranges both start above 50 degrees and the open one ends far below it,
    // so the worker's threshold separates them with room to spare.
    float minDeg, maxDeg;
  } cases[] = {{sim::HandPose::Open, 0.0f, 2.0f}, {sim::HandPose::Closed, 85.0f, 95.0f},
               {sim::HandPose::Lasso, 65.0f, 75.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pose));
    sim::VisitorSetup v = Visitor("point-right-hand", 0.0f, 2.0f);
    // A key at time 0 is in force from the start, so the first capture already shows the pose.
    v.rightHand = {{0.0, c.pose}};
    auto frame = OneFrame(SteppedScene(1.0f, 10.0f, {v}));
    ASSERT_TRUE(frame);
    Skeleton skeleton;
    ASSERT_TRUE(frame->GetBodySkeleton(0, skeleton));
    const float angle = Quaternion::Angle(ToQuaternion(skeleton.joints[kWristRight].orientation),
                                          ToQuaternion(skeleton.joints[kHandtipRight].orientation));
    EXPECT_GE(angle, c.minDeg);
    EXPECT_LE(angle, c.maxDeg);
    // The left hand has no keys and stays open, which shows that the curl goes to the keyed hand
    // alone.
    EXPECT_LT(Quaternion::Angle(ToQuaternion(skeleton.joints[kWristLeft].orientation),
                                ToQuaternion(skeleton.joints[kHandtipLeft].orientation)),
              2.0f);
  }
}

// Joints the sensor cannot see get low confidence: a visitor turned sideways in T-pose hides the
// far arm behind the torso; the body-index map marks the visitor's pixels with index 0.
TEST(SimulatedTracker, HiddenJointsHaveLowConfidenceAndTheMapShowsTheBody) {
  auto frame = OneFrame(SteppedScene(1.0f, 10.0f, {Visitor("tpose", 0.0f, 2.2f, 90.0f)}));
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->GetNumBodies(), 1u);
  Skeleton skeleton;
  ASSERT_TRUE(frame->GetBodySkeleton(0, skeleton));
  const auto& left = skeleton.joints[kElbowLeft];
  const auto& right = skeleton.joints[kElbowRight];
  // The smaller z is nearer to the camera. Choosing the arms by depth keeps the test independent
  // of which way a yaw of 90 degrees turns the visitor.
  const Joint& nearArm = left.position.z < right.position.z ? left : right;
  const Joint& farArm = left.position.z < right.position.z ? right : left;
  EXPECT_EQ(nearArm.confidenceLevel, ConfidenceLevel::Medium);
  EXPECT_EQ(farArm.confidenceLevel, ConfidenceLevel::Low);
  EXPECT_EQ(skeleton.joints[kPelvis].confidenceLevel, ConfidenceLevel::Medium);

  auto map = frame->GetBodyIndexMap();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->GetFormat(), k4a::ImageFormat::Custom8);
  EXPECT_EQ(map->GetWidthPixels(), 640);
  auto depth = frame->GetCapture()->GetDepthImage();
  int body = 0, bodyWithoutDepth = 0;
  for (int v = 0; v < map->GetHeightPixels(); ++v) {
    for (int u = 0; u < map->GetWidthPixels(); ++u) {
      const uint8_t i = map->Row<uint8_t>(v)[u];
      ASSERT_TRUE(i == 0 || i == kBodyIndexMapBackground);
      // Zero is the index of the first body here, not an empty pixel; the background has its own
      // value.
      if (i != 0) continue;
      ++body;
      // A depth of 0 means no measurement. The map may mark a pixel as body only where the depth
      // image has a value.
      if (depth->Row<uint16_t>(v)[u] == 0) ++bodyWithoutDepth;
    }
  }
  // Without this lower bound an empty map would pass the next check.
  EXPECT_GT(body, 5000);
  EXPECT_EQ(bodyWithoutDepth, 0);
  EXPECT_EQ(frame->GetDeviceTimestampUsec(), depth->GetDeviceTimestampUsec());
}

// The queue: results come after the latency, a full queue times out, a capture without depth
// fails, and after shutdown queued results can still be popped before popping fails.
TEST(SimulatedTracker, QueueBehavesLikeTheTrackers) {
  auto device = StartedDevice(SteppedScene(1.0f, 10.0f, {Visitor("stand", 0.0f, 2.0f)}));
  ASSERT_TRUE(device);
  k4a::Calibration calib;
  ASSERT_TRUE(device->GetCalibration(k4a::DepthMode::NfovUnbinned, k4a::ColorResolution::R720p, calib));
  // Captures made first, so that the queue calls below run well inside the latency.
  std::vector<std::shared_ptr<k4a::Capture>> captures(kSimulatedTrackerQueue + 1);
  // The queue's capacity plus one: enough captures to fill it and one more to be turned away.
  for (auto& capture : captures) ASSERT_EQ(device->GetCapture(capture, 0), k4a::WaitResult::Succeeded);
  std::vector<uint64_t> stamps;
  for (const auto& capture : captures) stamps.push_back(capture->GetDepthImage()->GetDeviceTimestampUsec());
  // The last capture and its stamp are set aside, leaving captures and stamps at exactly the
  // queue's capacity and in step with each other.
  const auto extra = captures.back();
  stamps.pop_back();
  captures.pop_back();

  std::string error;
  auto tracker = SimulatedTrackerBackend(400.0f).CreateTracker(calib, {}, error);
  ASSERT_TRUE(tracker) << error;
  std::unique_ptr<BodyFrame> frame;
  // An empty queue that is still open times out; Failed is kept for a tracker that has been shut
  // down.
  EXPECT_EQ(tracker->PopResult(frame, 0), k4a::WaitResult::Timeout);
  auto colorOnly = k4a::Capture::Create();
  EXPECT_EQ(tracker->EnqueueCapture(colorOnly, 0), k4a::WaitResult::Failed);
  // The refused colour-only capture must not have taken a place, or the last of these calls would
  // time out.
  for (const auto& capture : captures) ASSERT_EQ(tracker->EnqueueCapture(capture, 0), k4a::WaitResult::Succeeded);
  EXPECT_EQ(tracker->EnqueueCapture(extra, 0), k4a::WaitResult::Timeout);
  EXPECT_EQ(tracker->PopResult(frame, 0), k4a::WaitResult::Timeout) << "inside the latency";
  // The wait of 2000 ms is well above the 400 ms latency. Results come out in the order the
  // captures went in, and popping one frees the place that the next enqueue takes.
  ASSERT_EQ(tracker->PopResult(frame, 2000), k4a::WaitResult::Succeeded);
  EXPECT_EQ(frame->GetDeviceTimestampUsec(), stamps[0]);
  EXPECT_EQ(frame->GetNumBodies(), 1u);
  EXPECT_EQ(frame->GetCapture()->GetDepthImage()->GetDeviceTimestampUsec(), stamps[0]);
  EXPECT_EQ(tracker->EnqueueCapture(extra, 0), k4a::WaitResult::Succeeded) << "room again";

  tracker->Shutdown();
  EXPECT_EQ(tracker->EnqueueCapture(extra, 0), k4a::WaitResult::Failed);
  // Popping resumes at index 1, since stamps[0] has already been taken.
  for (size_t i = 1; i < stamps.size(); ++i) {
    ASSERT_EQ(tracker->PopResult(frame, 0), k4a::WaitResult::Succeeded);
    EXPECT_EQ(frame->GetDeviceTimestampUsec(), stamps[i]);
  }
  // This capture went in just before the shutdown, yet a pop without waiting must succeed, so the
  // latency no longer holds results back after Shutdown.
  ASSERT_EQ(tracker->PopResult(frame, 0), k4a::WaitResult::Succeeded);  // the extra one
  // With the queue drained and closed nothing more can arrive. An infinite wait has to return
  // Failed here; otherwise the test would hang.
  EXPECT_EQ(tracker->PopResult(frame, k4a::kWaitInfinite), k4a::WaitResult::Failed);
}

// The tracker's joints jitter about the truth by its noise (more further away), and its
// orientations turn a little; without noise it reports the truth.
TEST(SimulatedTracker, JointsJitterByTheTrackersNoise) {
  auto device = StartedDevice(SteppedScene(1.0f, 10.0f, {Visitor("stand", 0.0f, 2.0f)}));
  ASSERT_TRUE(device);
  k4a::Calibration calib;
  ASSERT_TRUE(device->GetCalibration(k4a::DepthMode::NfovUnbinned, k4a::ColorResolution::R720p, calib));
  std::string error;
  // Both trackers share one calibration and are fed the same captures, so differences between
  // their skeletons come from the noise setting.
  auto exact = SimulatedTrackerBackend(0.0f).CreateTracker(calib, {}, error);
  auto noisy = SimulatedTrackerBackend(0.0f, 5.0f).CreateTracker(calib, {}, error);
  ASSERT_TRUE(exact && noisy);
  double squared = 0.0, turned = 0.0;
  int n = 0;
  for (int f = 0; f < 10; ++f) {
    std::shared_ptr<k4a::Capture> capture;
    ASSERT_EQ(device->GetCapture(capture, 1000), k4a::WaitResult::Succeeded);
    Skeleton truth, jittered;
    for (auto* t : {exact.get(), noisy.get()}) {
      ASSERT_EQ(t->EnqueueCapture(capture, 0), k4a::WaitResult::Succeeded);
      std::unique_ptr<BodyFrame> frame;
      ASSERT_EQ(t->PopResult(frame, 1000), k4a::WaitResult::Succeeded);
      ASSERT_TRUE(frame->GetBodySkeleton(0, t == exact.get() ? truth : jittered));
    }
    const auto attached = std::dynamic_pointer_cast<const TrueBodies>(capture->GetAttachment());
    ASSERT_TRUE(attached);
    // Compared for exact equality: without noise the tracker must pass on the bodies attached to
    // the capture unchanged.
    EXPECT_EQ(truth.joints[kPelvis].position.z, attached->bodies[0].skeleton.joints[kPelvis].position.z);
    for (int j = 0; j < kJointCount; ++j) {
      const auto& a = truth.joints[j].position;
      const auto& b = jittered.joints[j].position;
      squared += (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
      turned += Quaternion::Angle(ToQuaternion(truth.joints[j].orientation), ToQuaternion(jittered.joints[j].orientation));
      // Noise moves and turns joints but must leave their confidence as it was.
      EXPECT_EQ(truth.joints[j].confidenceLevel, jittered.joints[j].confidenceLevel);
      ++n;
    }
  }
  // Dividing by n gives the mean squared distance, and by 3 the share of one axis. If joints were
  // off by 5 mm on each axis, squared / n would be 75, a third of it 25, and sigma 5.
  const double sigma = std::sqrt(squared / n / 3.0);  // per axis
  EXPECT_GT(sigma, 4.0);
  // The tracker was given a noise of 5; the upper bound leaves more room than the lower one
  // because jitter grows with distance.
  EXPECT_LT(sigma, 8.0);
  EXPECT_GT(turned / n, 0.3);
  EXPECT_LT(turned / n, 5.0);
}

}  // namespace
}  // namespace orvane::k4abt
