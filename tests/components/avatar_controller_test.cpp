// The avatar controller: bone slots, which joint and rotation drive which bone, root movement,
// play mode, grounding, smoothing, muscle limits, unbinding and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "avatar_fixture.h"
#include "components/AvatarController.h"
#include "components/AvatarControllerClassic.h"
#include "components/AvatarFitting.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/rig/Muscles.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"

namespace orvane {
namespace {

using testing::AvatarScene;
using testing::ExpectNear;
using testing::ExpectSameRotation;
using testing::J;
using testing::MakeUserBody;
using testing::SetJointRotation;
using B = HumanBone;

// A controller on the model with these settings, woken with it.
AvatarController* AddController(SceneObject* model, const AvatarControllerSettings& settings = {}) {
  // The model has to be inactive here, as MakeModel leaves it: the settings must be in place
  // before SetActive wakes the controller, because waking is when it reads the rig and builds its
  // bone slots.
  auto* c = model->AddComponent<AvatarController>();
  // Assigning through the settings base copies just that part of the controller; its other state
  // is left alone. It is a copy, so a caller may change its settings object afterwards and reuse
  // it for a second model.
  static_cast<AvatarControllerSettings&>(*c) = settings;
  model->SetActive(true);
  return c;
}

// With a smooth factor of 0 a bone reaches its target within one frame, so a test can compare the
// pose after a single Frame call without computing a blend.
AvatarControllerSettings Unsmoothed() {
  AvatarControllerSettings s;
  s.smoothFactor = 0.0f;
  return s;
}

TEST(AvatarController, SlotsByJointAndBounds) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  auto* c = model->AddComponent<AvatarController>();
  EXPECT_EQ(c->GetBoneTransformCount(), 0);  // not woken yet
  EXPECT_FALSE(c->IsBoneEnabled(3));
  c->DisableBone(3, true);  // no slots yet: nothing happens
  // Waking builds the slot table. The count goes from 0 to 25 here, and the DisableBone call made
  // before it leaves no trace.
  model->SetActive(true);
  EXPECT_EQ(c->GetBoneTransformCount(), 25);

  // Mirroring swaps the left and right blocks, which lie four slots apart: ShoulderLeft is 6
  // directly and 10 mirrored, HipRight 17 and 13. Joints on the body's axis, such as the pelvis,
  // keep their slot. A value of -1 marks a joint that drives no slot.
  const struct {
    J joint;
    int direct, mirrored;
  } cases[] = {
      {J::Pelvis, 0, 0},         {J::Head, 4, 4},          {J::ClavicleLeft, 5, 9},  {J::ShoulderLeft, 6, 10},
      {J::ShoulderRight, 10, 6}, {J::WristRight, 12, 8},   {J::HipLeft, 13, 17},     {J::HipRight, 17, 13},
      {J::FootLeft, 16, 20},     {J::FootRight, 20, 16},   {J::HandLeft, -1, -1},    {J::HandtipRight, -1, -1},
      {J::Nose, -1, -1},         {J::ThumbLeft, -1, -1},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c->GetBoneIndexByJoint(k.joint, false), k.direct) << static_cast<int>(k.joint);
    EXPECT_EQ(c->GetBoneIndexByJoint(k.joint, true), k.mirrored) << static_cast<int>(k.joint);
  }
  // Numbers that have no entry give -1 just as unmapped joints do, so a caller needs one check for
  // both.
  EXPECT_EQ(c->GetBoneIndexByJoint(40, false), -1);
  EXPECT_EQ(c->GetBoneIndexByJoint(-1, true), -1);

  EXPECT_EQ(c->GetBoneTransform(0), s.Bone(model, B::Hips));
  EXPECT_EQ(c->GetBoneTransform(6), s.Bone(model, B::LeftUpperArm));
  EXPECT_EQ(c->GetBoneTransform(21), s.Bone(model, B::LeftIndexProximal));
  EXPECT_EQ(c->GetBoneTransform(16), nullptr);  // no humanoid bone for the foot ends
  EXPECT_EQ(c->GetBoneTransform(20), nullptr);
  // 25 is one past the last slot. Outside the table the answer is null, the same as for a slot
  // without a bone.
  EXPECT_EQ(c->GetBoneTransform(25), nullptr);
  EXPECT_EQ(c->GetBoneTransform(-1), nullptr);

  // Positions in this list are not slot numbers. The foot ends (16 and 20) and the four slots from
  // 21 up are left out, giving 25 - 2 - 4 = 19. Skipping slot 16 moves the right leg down by one:
  // RightUpperLeg is slot 17 but entry 16.
  const std::vector<B> human = c->GetHumanBones();
  ASSERT_EQ(human.size(), 19u);
  EXPECT_EQ(human.front(), B::Hips);
  EXPECT_EQ(human[16], B::RightUpperLeg);
  EXPECT_EQ(human.back(), B::RightFoot);
}

TEST(AvatarController, MirroredAndFlippedMapsChooseJointAndRotation) {
  // Four distinct rotations: each tells which joint and which of its rotations drove the bone.
  const Quaternion leftNormal = Quaternion::Euler(0, 0, 30), leftMirrored = Quaternion::Euler(0, 0, -30);
  // The right shoulder turns about x and the left about z, so no two of the four values can be
  // mistaken for each other within the tolerance.
  const Quaternion rightNormal = Quaternion::Euler(20, 0, 0), rightMirrored = Quaternion::Euler(-20, 0, 0);
  // The two flags cancel. When they differ, the right shoulder's mirrored rotation drives the left
  // upper arm; when they are equal, the left shoulder's normal rotation does. The joint and the
  // kind of rotation switch together, so leftMirrored and rightNormal are never the expected
  // value.
  const struct {
    bool mirrored, flip;
    Quaternion expected;
  } cases[] = {
      {true, false, rightMirrored},  // the garment's setting: mirror map, mirrored rotation
      {false, false, leftNormal},
      {true, true, leftNormal},
      {false, true, rightMirrored},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.mirrored) + " " + std::to_string(k.flip));
    // A new scene for each case keeps a bone turned by one combination from passing for the result
    // of the next.
    AvatarScene s;
    SceneObject* model = s.MakeModel();
    AvatarControllerSettings settings = Unsmoothed();
    settings.mirroredMovement = k.mirrored;
    settings.flipLeftRight = k.flip;
    AddController(model, settings);
    auto body = MakeUserBody(1, {0, 1, 2});
    SetJointRotation(body, J::ShoulderLeft, leftNormal, leftMirrored);
    SetJointRotation(body, J::ShoulderRight, rightNormal, rightMirrored);
    s.Frame({body});
    // Model at the identity rotation, rest rotations identity: the bone takes the joint's rotation.
    ExpectSameRotation(s.Bone(model, B::LeftUpperArm)->Rotation(), k.expected);
  }
}

TEST(AvatarController, BoneRotationComposesModelTurnAndRest) {
  AvatarScene s;
  SceneObject* model = s.MakeModel(Vector3::zero, 180.0f);
  AddController(model, Unsmoothed());
  auto body = MakeUserBody(1, {0, 1, 2});
  // Turning about three axes makes the order of the product matter: q multiplied by the model's
  // turn would be a different rotation from the model's turn multiplied by q.
  const Quaternion q = Quaternion::Euler(10, 20, 30);
  SetJointRotation(body, J::SpineNaval, q, Quaternion::identity);  // direct map: normal rotation
  s.Frame({body});
  // initialRotation x q x initialRotations[slot]; the spine's rest is the identity.
  ExpectSameRotation(s.Bone(model, B::Spine)->Rotation(), Quaternion::Euler(0, 180, 0) * q);
}

TEST(AvatarController, IdentityOrientationLeavesBodyBonesButSetsLegs) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  AddController(model, Unsmoothed());
  // The first frame must bend both bones. From a rest pose that is already the identity, a bone
  // that was left alone could not be told from one that was set to the identity.
  const Quaternion bent = Quaternion::Euler(25, 0, 0);
  auto body = MakeUserBody(1, {0, 1, 2});
  SetJointRotation(body, J::SpineNaval, bent, bent);
  SetJointRotation(body, J::HipLeft, bent, bent);
  s.Frame({body});
  ExpectSameRotation(s.Bone(model, B::Spine)->Rotation(), bent);
  ExpectSameRotation(s.Bone(model, B::LeftUpperLeg)->Rotation(), bent);

  // On the spine an identity rotation counts as nothing to apply, so the earlier 25 degree bend
  // stays. The upper leg takes the identity as a real orientation and straightens.
  s.Frame({MakeUserBody(1, {0, 1, 2})});  // every rotation the identity
  ExpectSameRotation(s.Bone(model, B::Spine)->Rotation(), bent);
  ExpectSameRotation(s.Bone(model, B::LeftUpperLeg)->Rotation(), Quaternion::identity);
}

TEST(AvatarController, SmoothingOffReachesAtOnceOnTurnsPartWay) {
  const Quaternion target = Quaternion::Euler(0, 0, 60);
  // A factor of 0 means no smoothing, not a blend weight of 0, which would hold the bone at its
  // rest pose for good.
  for (float smooth : {0.0f, 10.0f}) {
    SCOPED_TRACE(smooth);
    AvatarScene s;
    SceneObject* model = s.MakeModel();
    AvatarControllerSettings settings;
    settings.smoothFactor = smooth;
    AddController(model, settings);
    auto body = MakeUserBody(1, {0, 1, 2});
    SetJointRotation(body, J::SpineNaval, target, target);
    s.Frame({body}, 0.05);  // t = 10 x 0.05 = 0.5
    // At weight 0.5 the spine stands at 30 of the 60 degrees after one frame.
    const Quaternion expected = smooth == 0.0f ? target : Quaternion::Slerp(Quaternion::identity, target, 0.5f);
    ExpectSameRotation(s.Bone(model, B::Spine)->Rotation(), expected);
  }
}

TEST(AvatarController, RootFollowsThePelvisFromItsFirstPosition) {
  // The user's depth is negated, mirroring negates x as well, and the result is turned with the
  // model. For the third case (0.3, 0.2, 0.5) becomes (-0.3, 0, -0.5), and the 180 degree yaw
  // makes that (0.3, 0, 0.5). Without vertical movement the 0.2 is dropped.
  const struct {
    bool mirrored, vertical;
    float yaw;
    Vector3 expected;  // displacement of the root for a user move of (0.3, 0.2, 0.5)
  } cases[] = {
      {false, false, 0.0f, {0.3f, 0, -0.5f}},
      {false, true, 0.0f, {0.3f, 0.2f, -0.5f}},
      {true, false, 180.0f, {0.3f, 0, 0.5f}},   // the garment: turned to face the user
      {true, true, 0.0f, {-0.3f, 0.2f, -0.5f}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.mirrored) + " " + std::to_string(k.vertical) + " " + std::to_string(k.yaw));
    AvatarScene s;
    // A start away from the origin shows that the displacement is added to the model's own
    // position and does not replace it.
    const Vector3 start{1, 0, 0};
    SceneObject* model = s.MakeModel(start, k.yaw);
    AvatarControllerSettings settings = Unsmoothed();
    settings.mirroredMovement = k.mirrored;
    settings.verticalMovement = k.vertical;
    AddController(model, settings);
    const Vector3 user{-0.4f, 0.9f, 2.2f};
    // This frame sets the reference pelvis position. Later frames are measured from it, so the
    // user's absolute place in front of the sensor does not matter.
    s.Frame({MakeUserBody(1, user)});
    ExpectNear(model->GetTransform().Position(), start);  // first moved frame: no displacement
    s.Frame({MakeUserBody(1, user + Vector3(0.3f, 0.2f, 0.5f))});
    ExpectNear(model->GetTransform().Position(), start + k.expected);
  }
}

TEST(AvatarController, RelativeToACameraTheRootStartsAtTheUser) {
  AvatarScene s;
  SceneObject* cameraObject = s.scene.engine.CreateObject("Camera");
  // The camera stands off the origin so that adding its position twice would show: the root would
  // then land at a depth of 1, not 2.
  cameraObject->GetTransform().SetPosition({0, 1, -1});
  Camera* camera = cameraObject->AddComponent<Camera>();
  // The height of 0.25 differs from the 1 m of both the camera and the user's pelvis, so a height
  // taken from either of them would fail the checks.
  SceneObject* model = s.MakeModel({0, 0.25f, 0});
  AvatarControllerSettings settings = Unsmoothed();
  settings.posRelativeToCamera = camera;
  AddController(model, settings);
  // First moved frame: at the user's world position, the height kept (the camera's position is
  // not added again); then the user's displacement, depth not negated.
  s.Frame({MakeUserBody(1, {0.3f, 1, 2})});
  ExpectNear(model->GetTransform().Position(), {0.3f, 0.25f, 2});
  s.Frame({MakeUserBody(1, {0.5f, 1, 2.5f})});
  ExpectNear(model->GetTransform().Position(), {0.5f, 0.25f, 2.5f});
}

TEST(AvatarController, MoveRateZeroKeepsTheRootButTurnsBones) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  AvatarControllerSettings settings = Unsmoothed();
  settings.moveRate = 0.0f;
  AddController(model, settings);
  // The first frame only fixes the reference position. The second one moves the user by 0.5 m
  // sideways and 1 m in depth, a step that would carry the root along at a nonzero rate.
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  auto body = MakeUserBody(1, {0.5f, 1, 3});
  const Quaternion q = Quaternion::Euler(0, 0, 40);
  SetJointRotation(body, J::SpineNaval, q, q);
  s.Frame({body});
  ExpectNear(model->GetTransform().Position(), Vector3::zero);
  ExpectSameRotation(s.Bone(model, B::Spine)->Rotation(), q);
}

TEST(AvatarController, UnboundUserRestoresModelAndBonesEvenChildBeforeParent) {
  AvatarScene s;
  // A hand-assigned chain whose child comes first in slot order: slot 0 below slot 1.
  SceneObject* model = s.scene.engine.CreateObject("Classic");
  // The bones are assigned by hand below, and the controller has to find them when it wakes, so
  // the model stays inactive until they are set.
  model->SetActive(false);
  SceneObject* upper = s.scene.engine.CreateObject("upper", model);
  SceneObject* lower = s.scene.engine.CreateObject("lower", upper);
  upper->GetTransform().SetLocalPosition({0, 1, 0});
  lower->GetTransform().SetLocalPosition({0, -0.5f, 0});
  model->GetTransform().SetPositionAndRotation({1, 0, 0}, Quaternion::Euler(0, 90, 0));
  auto* c = model->AddComponent<AvatarControllerClassic>();
  c->smoothFactor = 0.0f;
  // Slot 0 gets the child and slot 1 its parent. Restoring world rotations in slot order would set
  // the child right and then turn it again along with its parent; this layout makes that mistake
  // visible.
  c->Pelvis = &lower->GetTransform();
  c->SpineNaval = &upper->GetTransform();
  model->SetActive(true);
  // Taken after waking and before the first frame, so it is the pose the controller has to bring
  // back.
  const Quaternion lowerStart = lower->GetTransform().Rotation();

  auto body = MakeUserBody(1, {0, 1, 2});
  SetJointRotation(body, J::Pelvis, Quaternion::Euler(0, 0, 50), Quaternion::Euler(0, 0, 50));
  SetJointRotation(body, J::SpineNaval, Quaternion::Euler(40, 0, 0), Quaternion::Euler(40, 0, 0));
  s.Frame({body});
  // The second frame moves the pelvis after the first has set the reference. Without that move the
  // root would still be at its start, and the position check after unbinding would prove nothing,
  // which is why the distance is tested first.
  s.Frame({MakeUserBody(1, {0.5f, 1, 2.5f})});
  EXPECT_GT(Vector3::Distance(model->GetTransform().Position(), {1, 0, 0}), 0.1f);

  // With no body in the frame the controller lets go of its user: the player id goes back to 0,
  // and the root and both bones return to where they were before tracking.
  s.Frame({});  // the slot empties
  EXPECT_EQ(c->GetPlayerId(), 0u);
  ExpectNear(model->GetTransform().Position(), {1, 0, 0});
  ExpectSameRotation(model->GetTransform().Rotation(), Quaternion::Euler(0, 90, 0));
  ExpectSameRotation(upper->GetTransform().Rotation(), Quaternion::Euler(0, 90, 0));
  ExpectSameRotation(lower->GetTransform().Rotation(), lowerStart);
}

TEST(AvatarController, PlayModeRootIsTheReplayedPositionExactly) {
  testing::TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  KinectManager* manager = scene.AddManager();
  // Polling inside Step, not on a thread, makes each step consume the data set just before it.
  manager->pollFramesInThread = false;
  manager->consoleLogMessages = false;
  scene.Start();
  ASSERT_TRUE(manager->IsInitialized());

  SceneObject* field = scene.engine.CreateObject("Field");
  // The parent is both moved and turned, so a replayed root used as a world position would not
  // match the local position compared below.
  field->GetTransform().SetPositionAndRotation({2, 0, 1}, Quaternion::Euler(0, 30, 0));
  SceneObject* model = BuildStandardSkeleton(scene.engine, "Model", field);
  model->SetActive(false);
  // Smoothing, grounding, the three offsets and vertical movement would each shift a live root.
  // They are switched on together to show that a replayed root bypasses them.
  AvatarControllerSettings settings;  // smoothing on
  settings.fieldParent = &field->GetTransform();
  settings.groundedFeet = true;
  settings.horizontalOffset = 0.3f;
  settings.forwardOffset = 0.2f;
  settings.verticalMovement = true;
  settings.verticalOffset = 0.1f;
  AddController(model, settings);

  manager->EnablePlayMode(true);
  std::vector<KinectInterop::BodyData> bodies{testing::MakeBody(7, {0.1f, 0.2f, 2.0f})};
  float now = 0;
  const std::string line = KinectInterop::GetBodyFrameAsCsv(bodies, 1, 100, {1, 1, 1}, now, ';');
  // Both positions are sums of powers of two, which a float holds exactly, so they can be compared
  // without a tolerance. The body line is the same in both rounds; the root changes through
  // SetAvatarRootPos alone, and the second jump must arrive in one step despite the smoothing.
  for (const Vector3& root : {Vector3(0.25f, -0.125f, 1.5f), Vector3(-1.75f, 0.5f, 3.0f)}) {
    manager->SetAvatarRootPos(root);
    manager->SetBodyFrameData(line);
    scene.Step(0.1);
    EXPECT_EQ(model->GetTransform().LocalPosition(), root);
  }
}

TEST(AvatarController, GroundedFeetCorrectOnlyAHeldOffset) {
  // Ankle heights through the cases: 0 falls to -0.05 and is raised by 0.05; 0.08 falls to 0.005,
  // which is close enough to the ground although it is 7.5 cm below the start; 0.08 falls to
  // 0.065, only 1.5 cm from the start, so it stays although it is well off the ground.
  const struct {
    const char* what;
    float startY;  // model height: the ankles start at startY + 0.08
    float drop;    // how far the legs are then lowered
    float raised;  // expected correction of the root
  } cases[] = {
      {"feet from 0 to -5 cm are raised 5 cm", -0.08f, 0.05f, 0.05f},
      {"feet within 1 cm of the ground stay", 0.0f, 0.075f, 0.0f},
      {"feet within 2 cm of their start stay", 0.0f, 0.015f, 0.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    AvatarScene s;
    SceneObject* model = s.MakeModel({0, k.startY, 0});
    AvatarControllerSettings settings = Unsmoothed();
    settings.groundedFeet = true;
    AddController(model, settings);
    const auto body = MakeUserBody(1, {0, 1, 2});
    s.Frame({body}, 0.15);
    s.Frame({body}, 0.15);  // grounded frame: the time of the last good reading
    // Lowering the upper legs takes the ankles down with them while the root keeps its height, so
    // a later change of the root can only come from grounding.
    for (B leg : {B::LeftUpperLeg, B::RightUpperLeg}) {
      Transform* t = s.Bone(model, leg);
      t->SetLocalPosition(t->LocalPosition() - Vector3(0, k.drop, 0));
    }
    // An offset has to last before it is corrected, so that a brief dip of the feet does not make
    // the model jump.
    s.Frame({body}, 0.15);  // held 0.15 s: not yet
    EXPECT_NEAR(model->GetTransform().Position().y, k.startY, 1e-5f);
    s.Frame({body}, 0.15);  // held 0.3 s
    // One more frame after the correction is due shows that it is not applied again: a second
    // raise in the first case would give 0.10, not 0.05.
    s.Frame({body}, 0.15);
    EXPECT_NEAR(model->GetTransform().Position().y, k.startY + k.raised, 1e-4f);
  }
}

TEST(AvatarController, GroundingWithoutFeetMeasuresZero) {
  AvatarScene s;
  SceneObject* model = s.scene.engine.CreateObject("NoFeet");
  model->SetActive(false);
  // Three metres below the ground, a measurement taken from the root or the pelvis would lift the
  // model visibly.
  model->GetTransform().SetPosition({0, -3, 0});
  auto* c = model->AddComponent<AvatarControllerClassic>();
  c->Pelvis = &s.scene.engine.CreateObject("pelvis", model)->GetTransform();
  c->groundedFeet = true;
  c->smoothFactor = 0.0f;
  model->SetActive(true);
  // With no foot bones the distance is 0, which reads as already on the ground and leaves nothing
  // to correct. A null transform gives the same answer, while a real bone at height -3 measures 3.
  EXPECT_EQ(c->GetDistanceToGround(), 0.0f);
  EXPECT_EQ(c->GetTransformDistanceToGround(nullptr), 0.0f);
  EXPECT_EQ(c->GetTransformDistanceToGround(c->Pelvis), 3.0f);
  // Five frames of 0.15 s make 0.75 s, well beyond the 0.3 s after which a held offset is
  // corrected in the test above.
  for (int i = 0; i < 5; ++i) s.Frame({MakeUserBody(1, {0, 1, 2})}, 0.15);
  EXPECT_NEAR(model->GetTransform().Position().y, -3.0f, 1e-5f);
}

TEST(AvatarController, MuscleLimitsClampRelativeToTheTurnedModel) {
  // Bent far beyond the lower arm's limit (150 degrees about z).
  const Quaternion overBent = Quaternion::AngleAxis(170, Vector3::forward);
  const Quaternion inRange = Quaternion::AngleAxis(40, Vector3::forward);
  for (const Quaternion& elbow : {overBent, inRange}) {
    AvatarScene s;
    // The two models differ only in the muscle limits and follow the same user, so the free one
    // shows what the limited one would do without clamping. Both are turned by 180 degrees because
    // the clamping works on a pose read back from the model, where a lost turn would show at the
    // hips.
    SceneObject* limited = s.MakeModel(Vector3::zero, 180.0f);
    SceneObject* free = s.MakeModel(Vector3::zero, 180.0f);
    AvatarControllerSettings settings = Unsmoothed();
    settings.mirroredMovement = true;
    AddController(free, settings);
    // Set after the first model has taken its copy of the settings, so only the second one is
    // limited. Moving this line up would limit both and leave nothing to compare with.
    settings.applyMuscleLimits = true;
    AddController(limited, settings);

    auto body = MakeUserBody(1, {0, 1, 2});
    const Quaternion hips = Quaternion::Euler(0, 20, 0);
    SetJointRotation(body, J::Pelvis, hips, hips);
    SetJointRotation(body, J::ElbowRight, elbow, elbow);  // mirror map: drives LeftLowerArm
    s.Frame({body});

    // The hips keep their rotation: turned 180 degrees with the model, not flipped back.
    ExpectSameRotation(s.Bone(limited, B::Hips)->Rotation(), s.Bone(free, B::Hips)->Rotation());
    HumanPose pose;
    ASSERT_TRUE(limited->GetComponent<HumanoidRig>()->GetPose(pose));
    // A muscle value of -1 or 1 is the end of its range. The small allowance covers float rounding
    // when a clamped pose is read back from the bones.
    for (float m : pose.muscles) EXPECT_LE(std::fabs(m), 1.0f + 1e-4f);
    if (elbow == inRange) {
      // Nothing out of range: nothing written back.
      EXPECT_EQ(s.Bone(limited, B::LeftLowerArm)->Rotation(), s.Bone(free, B::LeftLowerArm)->Rotation());
    } else {
      // Ten degrees is far more than rounding could cause, so the difference must come from the
      // clamping.
      EXPECT_GT(Quaternion::Angle(s.Bone(limited, B::LeftLowerArm)->Rotation(),
                                  s.Bone(free, B::LeftLowerArm)->Rotation()),
                10.0f);
    }
  }
}

TEST(AvatarController, FingerAndDisabledSlotsOutsideTheTableAreNoOps) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  auto* c = AddController(model, Unsmoothed());
  Transform* index2 = s.Bone(model, B::LeftIndexIntermediate);
  Transform* thumb1 = s.Bone(model, B::LeftThumbProximal);
  Transform* thumb2 = s.Bone(model, B::LeftThumbIntermediate);
  const Quaternion rest = index2->LocalRotation();

  // -1, 25 and 1000 lie outside the table; 3 and 20 are real slots but not finger slots, so the
  // fist calls must pass them by. Slots 3 and 20 may be disabled, and are enabled again at once,
  // which is why IsBoneEnabled is checked only for the numbers outside.
  for (int bad : {-1, 3, 20, 25, 1000}) {
    c->TransformSpecialBoneFist(bad, 45.0f);
    c->TransformSpecialBoneUnfist(bad);
    c->DisableBone(bad, true);
    c->EnableBone(bad);
    if (bad < 0 || bad > 24) EXPECT_FALSE(c->IsBoneEnabled(bad)) << bad;
  }
  EXPECT_EQ(index2->LocalRotation(), rest);

  // A fist curls the four fingers about their bending axis; the thumb's first bone stays.
  c->TransformSpecialBoneFist(21, 45.0f);
  // Measured from the captured rest rotation, since the curl is added to the finger's rest pose.
  EXPECT_NEAR(Quaternion::Angle(index2->LocalRotation(), rest), 45.0f, 0.01f);
  c->TransformSpecialBoneFist(22, 30.0f);
  EXPECT_EQ(thumb1->LocalRotation(), Quaternion::identity);
  EXPECT_NEAR(Quaternion::Angle(thumb2->LocalRotation(), Quaternion::identity), 30.0f, 0.01f);
  // Unfisting restores the stored rest rotation itself and does not turn back by the same angle,
  // so the comparison needs no tolerance.
  c->TransformSpecialBoneUnfist(21);
  EXPECT_EQ(index2->LocalRotation(), rest);

  // A disabled slot is skipped; resetting puts its bone back.
  c->DisableBone(1, true);
  EXPECT_FALSE(c->IsBoneEnabled(1));
  // The same body is sent before and after EnableBone, so the change in the spine comes from the
  // slot's state alone. The slot follows the user again from the next frame.
  auto body = MakeUserBody(1, {0, 1, 2});
  SetJointRotation(body, J::SpineNaval, Quaternion::Euler(30, 0, 0), Quaternion::Euler(30, 0, 0));
  s.Frame({body});
  EXPECT_EQ(s.Bone(model, B::Spine)->LocalRotation(), Quaternion::identity);
  c->EnableBone(1);
  s.Frame({body});
  ExpectSameRotation(s.Bone(model, B::Spine)->Rotation(), Quaternion::Euler(30, 0, 0));
}

TEST(AvatarController, ArmsArePutIntoTposeOnWakeUp) {
  AvatarScene s;
  SceneObject* model = s.MakeModel(Vector3::zero, 180.0f);
  Transform* upper = s.Bone(model, B::LeftUpperArm);
  Transform* lower = s.Bone(model, B::LeftLowerArm);
  // The arm is bent while the model is still inactive, so the controller meets this pose when it
  // wakes.
  upper->SetLocalRotation(Quaternion::Euler(0, 0, 70));  // arm hanging down
  lower->SetLocalRotation(Quaternion::Euler(0, 30, 0));
  AddController(model);
  // The model faces the other way, so its left is world +x here. Straightening the arm along a
  // fixed world axis would point it the wrong way.
  const Vector3 left = -model->GetTransform().Right();
  const Vector3 hand = s.Bone(model, B::LeftHand)->Position();
  // The upper arm and the forearm are checked apart, as each had its own bend. No frame has run,
  // so waking alone has straightened them.
  EXPECT_LT(Vector3::Angle(lower->Position() - upper->Position(), left), 0.1f);
  EXPECT_LT(Vector3::Angle(hand - lower->Position(), left), 0.1f);
}

TEST(AvatarController, RigNeedsItsDefinitionBeforeTheController) {
  AvatarScene s;
  // Wrong order: the controller wakes on a rig without a definition and maps nothing.
  SceneObject* late = BuildStandardSkeleton(s.scene.engine, "Late", nullptr, false);
  // This model was never deactivated, so each component wakes as it is added, and the controller
  // looks for bones before the next line supplies the definition.
  auto* lateRig = late->AddComponent<HumanoidRig>();
  auto* lateController = late->AddComponent<AvatarController>();
  lateRig->SetDefinition(StandardRigDefinition());
  // Supplying the definition later does not make the controller map again. Its slots stay empty,
  // and the log message is the sign of the wrong order.
  EXPECT_EQ(lateController->GetBoneTransform(0), nullptr);
  EXPECT_TRUE(s.scene.log.Contains("maps no bones"));

  // FitAvatar binds the rig first, then wakes controller and scaler together.
  SceneObject* model = BuildStandardSkeleton(s.scene.engine, "Model", nullptr, false);
  AvatarControllerSettings settings = Unsmoothed();
  settings.mirroredMovement = true;
  const AvatarFitting fit = FitAvatar(*model, StandardRigDefinition(), settings);
  ASSERT_TRUE(fit.rig && fit.controller && fit.scaler);
  EXPECT_TRUE(fit.rig->IsHuman());
  EXPECT_TRUE(fit.controller->mirroredMovement);
  // Controller and rig must agree on the bone: slot 6 is the left upper arm. The frame below then
  // checks that the mapped bones really follow a user.
  EXPECT_EQ(fit.controller->GetBoneTransform(6), fit.rig->GetBoneTransform(B::LeftUpperArm));
  auto body = MakeUserBody(1, {0, 1, 2});
  SetJointRotation(body, J::SpineNaval, Quaternion::Euler(30, 0, 0), Quaternion::Euler(30, 0, 0));
  s.Frame({body});
  ExpectSameRotation(fit.rig->GetBoneTransform(B::Spine)->Rotation(), Quaternion::Euler(30, 0, 0));
}

TEST(AvatarController, CopiesMapTheirOwnBones) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  // The anchor is inside the model, so a copy has its own. A reference still pointing to the
  // source's anchor would tie the copy's placement to the source model.
  SceneObject* anchor = s.scene.engine.CreateObject("Anchor", model);
  AvatarControllerSettings settings;
  settings.fieldParent = &anchor->GetTransform();
  AddController(model, settings);
  SceneObject* copy = s.scene.engine.Instantiate(*model);
  auto* c = copy->GetComponent<AvatarController>();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetBoneTransformCount(), 25);
  for (int slot = 0; slot < 25; ++slot) {
    // Slots without a bone, such as the foot ends, are passed over. The others must lie below the
    // copy, or the copy would turn the source model's bones.
    if (Transform* bone = c->GetBoneTransform(slot)) EXPECT_TRUE(bone->IsChildOf(copy->GetTransform())) << slot;
  }
  EXPECT_EQ(c->GetBoneTransform(0), copy->GetComponent<HumanoidRig>()->GetBoneTransform(B::Hips));
  EXPECT_EQ(c->fieldParent, &copy->Find("Anchor")->GetTransform());

  // Hand-assigned bones of the rigless controller are remapped too.
  SceneObject* classic = s.scene.engine.CreateObject("Classic");
  classic->SetActive(false);
  SceneObject* pelvis = s.scene.engine.CreateObject("pelvis", classic);
  auto* cc = classic->AddComponent<AvatarControllerClassic>();
  // One bone serves two fields, both set before waking, so copying has hand-assigned references to
  // remap without a rig to look them up in.
  cc->Pelvis = cc->BodyRoot = &pelvis->GetTransform();
  classic->SetActive(true);
  SceneObject* classicCopy = s.scene.engine.Instantiate(*classic);
  auto* ccCopy = classicCopy->GetComponent<AvatarControllerClassic>();
  EXPECT_EQ(ccCopy->Pelvis, &classicCopy->Find("pelvis")->GetTransform());
  // The slot table must agree with the remapped field, not just the field itself, as slots are
  // what a frame drives.
  EXPECT_EQ(ccCopy->GetBoneTransform(0), ccCopy->Pelvis);
  EXPECT_EQ(ccCopy->GetBoneTransform(4), nullptr);  // no head slot by hand
}

}  // namespace
}  // namespace orvane
