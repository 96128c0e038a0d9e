#pragma once
// A tracking scene with one scripted sensor and a garment model on the standard skeleton, for
// the avatar controller and scaler tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/rig/StandardSkeleton.h"
#include "kinect/BodyData.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/tracking_fixture.h"
#include "math/Quaternion.h"

namespace orvane::testing {

using J = KinectInterop::JointType;

// World positions of a user's joints: the standard skeleton's proportions, the torso (shoulders to
// hips) scaled by `torso` and the limbs by `limbs`, standing at `pos` (the pelvis) facing the
// sensor.
inline KinectInterop::BodyData MakeUserBody(uint64_t id, const Vector3& pos, float torso = 1.0f, float limbs = 1.0f) {
  KinectInterop::BodyData body = MakeBody(id, pos);
  auto set = [&body, &pos](J joint, const Vector3& offset) {
    auto& j = body.joint[static_cast<int>(joint)];
    j.position = j.kinectPos = pos + offset;
  };
  const float shoulderY = 0.52f * torso;
  for (float side : {-1.0f, 1.0f}) {
    const bool left = side < 0;
    set(left ? J::HipLeft : J::HipRight, {side * 0.09f, 0, 0});
    set(left ? J::KneeLeft : J::KneeRight, {side * 0.09f, -0.42f * limbs, 0});
    set(left ? J::AnkleLeft : J::AnkleRight, {side * 0.09f, -0.82f * limbs, 0});
    set(left ? J::ShoulderLeft : J::ShoulderRight, {side * 0.18f, shoulderY, 0});
    set(left ? J::ElbowLeft : J::ElbowRight, {side * (0.18f + 0.28f * limbs), shoulderY, 0});
    set(left ? J::WristLeft : J::WristRight, {side * (0.18f + 0.53f * limbs), shoulderY, 0});
  }
  return body;
}

// Sets a joint's normal and mirrored rotations.
inline void SetJointRotation(KinectInterop::BodyData& body, J joint, const Quaternion& normal,
                             const Quaternion& mirrored) {
  auto& j = body.joint[static_cast<int>(joint)];
  j.normalRotation = normal;
  j.mirroredRotation = mirrored;
}

template <class Sensor>
class AvatarSceneOf {
 public:
  AvatarSceneOf() {
    sensor = scene.AddSensor<Sensor>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    manager->consoleLogMessages = false;
    manager->boneOrientationConstraints = false;  // joint rotations arrive as given
    scene.Start();
  }

  // The standard skeleton with its rig, inactive until Activate.
  SceneObject* MakeModel(const Vector3& position = Vector3::zero, float yawDegrees = 0.0f) {
    SceneObject* model = BuildStandardSkeleton(scene.engine, "Model");
    model->SetActive(false);
    model->GetTransform().SetPositionAndRotation(position, Quaternion::Euler(0, yawDegrees, 0));
    return model;
  }
  Transform* Bone(SceneObject* model, HumanBone bone) {
    return model->GetComponent<HumanoidRig>()->GetBoneTransform(bone);
  }

  // One frame with these bodies (the manager polls and updates before the model's components).
  void Frame(std::vector<KinectInterop::BodyData> bodies, double seconds = 0.1) {
    sensor->PublishBodyFrame(std::move(bodies), ++frameTime);
    scene.Step(seconds);
  }

  TrackingScene scene;
  Sensor* sensor = nullptr;
  KinectManager* manager = nullptr;
  uint64_t frameTime = 0;
};

using AvatarScene = AvatarSceneOf<ScriptedBodyInterface>;

inline void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float degrees = 0.05f) {
  EXPECT_LT(Quaternion::Angle(a, b), degrees) << a.ToString() << " vs " << b.ToString();
}

inline void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_LT(Vector3::Distance(a, b), eps) << a.ToString(4) << " vs " << b.ToString(4);
}

}  // namespace orvane::testing
