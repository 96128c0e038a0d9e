// Built-in motions of the simulated visitors: a skeleton posed by joint rotations along its
// chain from the T-pose facing the sensor.
#include <algorithm>
#include <cmath>

#include "platform/sim/SimScene.h"

namespace orvane::sim {
namespace {

using namespace k4abt;

constexpr float kPi = 3.14159265f;

// T-pose joint positions with the pelvis at the origin, facing -Z, the left side at -X.
const std::array<Vector3, kJointCount>& RestPositions() {
  static const std::array<Vector3, kJointCount> rest = [] {
    std::array<Vector3, kJointCount> p{};
    p[kPelvis] = {0, 0, 0};
    p[kSpineNavel] = {0, 0.20f, 0};
    p[kSpineChest] = {0, 0.38f, 0};
    p[kNeck] = {0, 0.58f, 0};
    p[kHead] = {0, 0.72f, 0};
    p[kNose] = {0, 0.72f, -0.10f};
    for (int side = 0; side < 2; ++side) {
      const float s = side == 0 ? -1.0f : 1.0f;  // left at -X
      const int o = side == 0 ? 0 : kClavicleRight - kClavicleLeft;
      p[kClavicleLeft + o] = {s * 0.04f, 0.52f, 0};
      p[kShoulderLeft + o] = {s * 0.18f, 0.52f, 0};
      p[kElbowLeft + o] = {s * 0.46f, 0.52f, 0};
      p[kWristLeft + o] = {s * 0.71f, 0.52f, 0};
      p[kHandLeft + o] = {s * 0.79f, 0.52f, 0};
      p[kHandtipLeft + o] = {s * 0.87f, 0.52f, 0};
      p[kThumbLeft + o] = {s * 0.76f, 0.52f, -0.04f};
      const int l = side == 0 ? 0 : kHipRight - kHipLeft;
      p[kHipLeft + l] = {s * 0.09f, -0.02f, 0};
      p[kKneeLeft + l] = {s * 0.09f, -0.45f, 0};
      p[kAnkleLeft + l] = {s * 0.09f, -0.87f, 0};
      p[kFootLeft + l] = {s * 0.09f, -0.93f, -0.12f};
      p[side == 0 ? kEyeLeft : kEyeRight] = {s * 0.035f, 0.76f, -0.08f};
      p[side == 0 ? kEarLeft : kEarRight] = {s * 0.075f, 0.73f, 0};
    }
    return p;
  }();
  return rest;
}

// Local joint rotations (against the T-pose) and the root placement of one moment.
struct Articulation {
  std::array<Quaternion, kJointCount> local{};
  Vector3 root{0, 0, 0};  // pelvis offset from the visitor's place
  float yawDeg = 0.0f;
};

BodyPose Solve(const Articulation& a) {
  const auto& rest = RestPositions();
  BodyPose pose;
  const Quaternion yaw = Quaternion::Euler(0, a.yawDeg, 0);
  for (int j = 0; j < kJointCount; ++j) {  // parents come before their children
    const int parent = kJointParent[j];
    if (parent < 0) {
      pose.rotation[j] = yaw * a.local[j];
      pose.position[j] = a.root;
      continue;
    }
    pose.rotation[j] = (pose.rotation[parent] * a.local[j]).Normalized();
    pose.position[j] = pose.position[parent] + pose.rotation[parent] * (rest[j] - rest[parent]);
  }
  return pose;
}

float Smooth(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Arm hanging at the side: the arm turned `deg` from horizontal towards the body.
void ArmsDown(Articulation& a, float deg = 80.0f) {
  a.local[kShoulderLeft] = Quaternion::AngleAxis(deg, {0, 0, 1});
  a.local[kShoulderRight] = Quaternion::AngleAxis(-deg, {0, 0, 1});
}

// Slight sway so that consecutive frames differ as with a person standing.
void Breathe(Articulation& a, double t) {
  a.root.x += 0.006f * static_cast<float>(std::sin(2.0 * kPi * 0.25 * t));
  a.local[kSpineChest] = Quaternion::AngleAxis(1.0f * static_cast<float>(std::sin(2.0 * kPi * 0.3 * t)), {1, 0, 0});
}

class FunctionMotion final : public Motion {
 public:
  using Fn = void (*)(double, Articulation&);
  explicit FunctionMotion(Fn fn) : fn_(fn) {}
  bool Pose(double seconds, BodyPose& out) const override {
    Articulation a;
    fn_(seconds, a);
    out = Solve(a);
    return true;
  }

 private:
  Fn fn_;
};

void StandPose(double t, Articulation& a) {
  ArmsDown(a);
  Breathe(a, t);
}

void TPose(double t, Articulation& a) { Breathe(a, t); }

// Every 4 s: arm down, raised sideways over the head, held, lowered.
void RaiseRightHand(double t, Articulation& a) {
  StandPose(t, a);
  const float c = static_cast<float>(std::fmod(t, 4.0));
  float lift = 0.0f;  // 0 = down, 1 = over the head
  if (c < 1.0f) lift = 0.0f;
  else if (c < 1.6f) lift = Smooth((c - 1.0f) / 0.6f);
  else if (c < 3.0f) lift = 1.0f;
  else if (c < 3.6f) lift = 1.0f - Smooth((c - 3.0f) / 0.6f);
  a.local[kShoulderRight] = Quaternion::AngleAxis(-80.0f + lift * 160.0f, {0, 0, 1});
  a.local[kElbowRight] = Quaternion::AngleAxis(lift * 10.0f, {0, 0, 1});
}

// Every 3 s: the right hand comes up in front at the right and sweeps to the left.
void SwipeLeft(double t, Articulation& a) {
  StandPose(t, a);
  const float c = static_cast<float>(std::fmod(t, 3.0));
  if (c < 0.8f || c >= 2.6f) return;
  const Vector3 restDir{1, 0, 0};
  Vector3 dir;
  float blend = 1.0f;
  if (c < 1.3f) {  // up in front at the right
    dir = Vector3{0.9f, -0.1f, -1.0f}.Normalized();
    blend = Smooth((c - 0.8f) / 0.5f);
  } else if (c < 1.8f) {  // sweep to the left
    const float s = Smooth((c - 1.3f) / 0.5f);
    dir = Vector3{0.9f - 1.7f * s, -0.1f, -1.0f}.Normalized();
  } else {  // down again
    dir = Vector3{-0.8f, -0.1f, -1.0f}.Normalized();
    blend = 1.0f - Smooth((c - 1.8f) / 0.8f);
  }
  const Quaternion down = Quaternion::AngleAxis(-80.0f, {0, 0, 1});
  a.local[kShoulderRight] = Quaternion::Slerp(down, Quaternion::FromToRotation(restDir, dir), blend);
}

// From 2 m to the visitor's right, walking in 2.5 s, turning to the sensor, then standing.
void WalkIn(double t, Articulation& a) {
  constexpr float kDistance = 2.0f, kWalk = 2.5f, kTurn = 0.5f;
  const float tt = static_cast<float>(t);
  ArmsDown(a);
  if (tt >= kWalk + kTurn) {
    Breathe(a, t);
    return;
  }
  const float w = std::min(tt, kWalk) / kWalk;
  a.root.x = -kDistance * (1.0f - w);  // +X is the visitor's right when facing the sensor
  // Walking along +X means facing +X: yaw -90 turns the -Z facing to +X.
  a.yawDeg = tt < kWalk ? -90.0f : -90.0f * (1.0f - Smooth((tt - kWalk) / kTurn));
  if (tt < kWalk) {
    const float phase = 2.0f * kPi * 1.0f * tt;  // one stride per second
    const float swing = 25.0f * std::sin(phase);
    a.local[kHipLeft] = Quaternion::AngleAxis(swing, {1, 0, 0});
    a.local[kHipRight] = Quaternion::AngleAxis(-swing, {1, 0, 0});
    a.local[kKneeLeft] = Quaternion::AngleAxis(-20.0f * std::max(0.0f, -std::sin(phase)), {1, 0, 0});
    a.local[kKneeRight] = Quaternion::AngleAxis(-20.0f * std::max(0.0f, std::sin(phase)), {1, 0, 0});
    a.local[kShoulderLeft] = Quaternion::AngleAxis(-swing * 0.6f, {1, 0, 0}) * a.local[kShoulderLeft];
    a.local[kShoulderRight] = Quaternion::AngleAxis(swing * 0.6f, {1, 0, 0}) * a.local[kShoulderRight];
  }
}

// Standing, one arm raised to a point by shoulder and elbow, blended in from the hanging arm
// over the first 0.6 s.
class PointMotion final : public Motion {
 public:
  PointMotion(bool right, const Vector3& pointAt) : right_(right), target_(pointAt.x, pointAt.y, -pointAt.z) {}
  bool Pose(double seconds, BodyPose& out) const override {
    Articulation a;
    StandPose(seconds, a);
    const BodyPose hanging = Solve(a);
    const int shoulder = right_ ? kShoulderRight : kShoulderLeft;
    const int elbow = right_ ? kElbowRight : kElbowLeft;
    const int clavicle = right_ ? kClavicleRight : kClavicleLeft;
    const int hand = right_ ? kHandRight : kHandLeft;
    const float side = right_ ? 1.0f : -1.0f;
    const auto& rest = RestPositions();
    const float upper = (rest[elbow] - rest[shoulder]).Magnitude();
    const float lower = (rest[hand] - rest[elbow]).Magnitude();

    const float lift = Smooth(static_cast<float>(seconds) / 0.6f);
    const Vector3 s = hanging.position[shoulder];
    const Vector3 goal = Vector3::Lerp(hanging.position[hand], target_, lift);
    Vector3 toGoal = goal - s;
    float d = toGoal.Magnitude();
    const Vector3 dir = d > 1e-6f ? toGoal * (1.0f / d) : Vector3{0, -1, 0};
    d = std::clamp(d, std::fabs(upper - lower) + 1e-3f, upper + lower - 1e-3f);
    // The elbow bends down, out and back.
    const Vector3 pole{side * 0.5f, -1.0f, 0.3f};
    Vector3 perp = pole - dir * Vector3::Dot(pole, dir);
    perp = perp.Magnitude() > 1e-6f ? perp.Normalized() : Vector3{0, 0, 1};
    const float cosA = std::clamp((upper * upper + d * d - lower * lower) / (2.0f * upper * d), -1.0f, 1.0f);
    const Vector3 e = s + (dir * cosA + perp * std::sqrt(1.0f - cosA * cosA)) * upper;
    const Vector3 h = s + dir * d;
    const Vector3 restDir{side, 0, 0};
    const Quaternion upperRot = Quaternion::FromToRotation(restDir, e - s);
    const Quaternion lowerRot = Quaternion::FromToRotation(restDir, h - e);
    a.local[shoulder] = (Quaternion::Inverse(hanging.rotation[clavicle]) * upperRot).Normalized();
    a.local[elbow] = (Quaternion::Inverse(upperRot) * lowerRot).Normalized();
    out = Solve(a);
    return true;
  }

 private:
  bool right_;
  Vector3 target_;  // in the pose frame (facing -Z)
};

}  // namespace

std::shared_ptr<const Motion> PointingMotion(bool rightHand, const Vector3& pointAt) {
  return std::make_shared<PointMotion>(rightHand, pointAt);
}

std::shared_ptr<const Motion> BuiltInMotion(const std::string& name) {
  const Vector3 point{kDefaultPointAt[0], kDefaultPointAt[1], kDefaultPointAt[2]};
  if (name == "point-right-hand") return PointingMotion(true, point);
  if (name == "point-left-hand") return PointingMotion(false, {-point.x, point.y, point.z});
  if (name == "stand") return std::make_shared<FunctionMotion>(&StandPose);
  if (name == "tpose") return std::make_shared<FunctionMotion>(&TPose);
  if (name == "raise-right-hand") return std::make_shared<FunctionMotion>(&RaiseRightHand);
  if (name == "swipe-left") return std::make_shared<FunctionMotion>(&SwipeLeft);
  if (name == "walk-in") return std::make_shared<FunctionMotion>(&WalkIn);
  return nullptr;
}

std::vector<std::string> BuiltInMotionNames() {
  return {"stand", "tpose", "raise-right-hand", "swipe-left", "walk-in", "point-right-hand", "point-left-hand"};
}

}  // namespace orvane::sim
