// The avatar scaler: which users are measured, body and limb ratios, mirrored limbs, the first
// scaling at once, and models it cannot measure.
#include <gtest/gtest.h>

#include <string>

#include "avatar_fixture.h"
#include "components/AvatarController.h"
#include "components/AvatarControllerClassic.h"
#include "components/AvatarScaler.h"
#include "engine/TextLabel.h"

namespace orvane {
namespace {

using testing::AvatarScene;
using testing::ExpectNear;
using testing::J;
using testing::MakeUserBody;
using B = HumanBone;

// A scaler (with these settings) on the standard skeleton, woken and started.
AvatarScaler* AddScaler(AvatarScene& s, SceneObject* model, const AvatarScalerSettings& settings) {
  // Assigning through the AvatarScalerSettings base copies the settings and leaves the rest of the
  // component alone. It comes before SetActive(true), so on a model the caller has deactivated the
  // scaler already has its settings when it wakes.
  auto* scaler = model->AddComponent<AvatarScaler>();
  static_cast<AvatarScalerSettings&>(*scaler) = settings;
  model->SetActive(true);
  return scaler;
}

// Continuous scaling is on by default; with it off, the tests can compare plain user-to-model
// ratios without the smoothing in between.
AvatarScalerSettings AtOnce() {
  AvatarScalerSettings settings;
  settings.continuousScaling = false;
  return settings;
}

TEST(AvatarScaler, MeasuresTheModelFromItsRig) {
  AvatarScene s;
  SceneObject* model = s.MakeModel({0, 0, 0}, 180.0f);
  AvatarScaler* scaler = AddScaler(s, model, AtOnce());
  s.scene.Step(0.1);
  ASSERT_TRUE(scaler->IsMeasured());
  // Lengths in metres at scale 1. The tests below build on them: a user made with torso ratio 1.2
  // has a torso of 0.52 x 1.2 = 0.624 m.
  EXPECT_NEAR(scaler->modelBodyHeight, 0.52f, 1e-5f);
  EXPECT_NEAR(scaler->modelBodyWidth, 0.36f, 1e-5f);
  EXPECT_NEAR(scaler->modelLeftUpperArmLength, 0.28f, 1e-5f);
  EXPECT_NEAR(scaler->modelRightLowerArmLength, 0.25f, 1e-5f);
  EXPECT_NEAR(scaler->modelLeftUpperLegLength, 0.42f, 1e-5f);
}

TEST(AvatarScaler, UsersTooNearOrReachingForwardAreNotMeasured) {
  // With the minimum at 1 m, a wrist 0.25 m in front passes and one at 0.35 m does not, so the
  // limit lies between them. With the minimum at 0 even 0.5 m passes, so the second row covers
  // both the distance and the reach.
  const struct {
    const char* what;
    float z, minDistance, wristForward;
    bool measured;
  } cases[] = {
      {"0.8 m away, minimum 1 m", 0.8f, 1.0f, 0.0f, false},
      {"0.8 m away, no minimum, arms stretched out", 0.8f, 0.0f, 0.5f, true},
      {"one wrist 0.35 m in front of the body", 2.0f, 1.0f, 0.35f, false},
      {"one wrist 0.25 m in front of the body", 2.0f, 1.0f, 0.25f, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    AvatarScene s;
    SceneObject* model = s.MakeModel();
    AvatarScalerSettings settings = AtOnce();
    settings.minUserDistance = k.minDistance;
    AvatarScaler* scaler = AddScaler(s, model, settings);
    auto body = MakeUserBody(1, {0, 1, k.z}, 1.1f);
    body.joint[static_cast<int>(J::WristLeft)].position.z -= k.wristForward;  // nearer to the sensor
    s.Frame({body});
    EXPECT_EQ(scaler->GetCurrentUserId(), k.measured ? 1u : 0u);
    const float y = model->GetTransform().LocalScale().y;
    if (k.measured) {
      EXPECT_NEAR(y, 1.1f, 1e-4f);
    } else {
      EXPECT_EQ(y, 1.0f);
    }
  }
}

TEST(AvatarScaler, BodyRatiosAndLimbFactorsRelativeToTheParent) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  model->GetTransform().SetLocalScale({2, 2, 2});  // ratios apply to the initial scale
  AvatarScalerSettings settings = AtOnce();
  settings.armScaleFactor = 1.0f;
  settings.legScaleFactor = 1.0f;
  AvatarScaler* scaler = AddScaler(s, model, settings);
  // Torso 10 % taller, limbs 10 % longer, measured on a model twice as big: half the ratio.
  s.Frame({MakeUserBody(1, {0, 1, 2}, 2.2f, 2.2f)});
  // The user's torso is 0.52 x 2.2 = 1.144 m and the model's at scale 2 is 1.04 m, which gives
  // 1.1; applied to the initial scale this is 2 x 1.1 = 2.2.
  EXPECT_NEAR(scaler->fScaleBodyHeight, 1.1f, 1e-4f);
  EXPECT_NEAR(scaler->fScaleBodyWidth, 1.1f, 1e-4f);  // no width factor: the height ratio
  ExpectNear(model->GetTransform().LocalScale(), {2.2f, 2.2f, 2.2f});
  // The field holds the limb's whole ratio, while the bone takes the part its parent has not
  // already supplied. With 1.1 on the bone as well, the arm would come out 1.1 x 1.1 = 1.21 times
  // as long.
  EXPECT_NEAR(scaler->fScaleLeftUpperArm, 1.1f, 1e-4f);
  ExpectNear(s.Bone(model, B::LeftUpperArm)->LocalScale(), Vector3::one);  // 1.1 / 1.1
  ExpectNear(s.Bone(model, B::RightLowerArm)->LocalScale(), Vector3::one);
  ExpectNear(s.Bone(model, B::LeftUpperLeg)->LocalScale(), Vector3::one);
}

TEST(AvatarScaler, WidthFactorScalesOnlyTheModelsX) {
  // Shoulders 0.36 -> 0.54 m: width ratio 1.5; torso 1.1.
  AvatarScene w;
  SceneObject* wide = w.MakeModel();
  AvatarScalerSettings settings = AtOnce();
  settings.bodyWidthFactor = 1.0f;
  AvatarScaler* wideScaler = AddScaler(w, wide, settings);
  auto body = MakeUserBody(1, {0, 1, 2}, 1.1f);
  body.joint[static_cast<int>(J::ShoulderLeft)].position.x = -0.27f;
  body.joint[static_cast<int>(J::ShoulderRight)].position.x = 0.27f;
  w.Frame({body});
  EXPECT_NEAR(wideScaler->fScaleBodyWidth, 1.5f, 1e-4f);
  // Depth follows the height ratio, not the width: z is 1.1 like y.
  ExpectNear(wide->GetTransform().LocalScale(), {1.5f, 1.1f, 1.1f});
}

// Shoulders 1.5 x as wide as the model's, arms as long: the body's x scale reaches the arms, so
// each limb bone is fitted in its present direction. The arms keep the user's 0.28 and 0.25 m
// whichever way they point, in the frame they are posed and without continuous scaling.
TEST(AvatarScaler, ArmsKeepTheUsersLengthInEveryPose) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  AvatarScalerSettings settings = AtOnce();
  settings.bodyWidthFactor = 1.0f;
  settings.armScaleFactor = 1.0f;
  AddScaler(s, model, settings);
  auto body = MakeUserBody(1, {0, 1, 2});
  // Each shoulder moves 0.09 m outwards: 0.36 + 0.18 = 0.54 m, a width ratio of 1.5.
  body.joint[static_cast<int>(J::ShoulderLeft)].position.x -= 0.09f;
  body.joint[static_cast<int>(J::ShoulderRight)].position.x += 0.09f;
  // Elbows and wrists move along with their shoulder; otherwise the upper arms would come out at
  // 0.28 - 0.09 = 0.19 m.
  for (J joint : {J::ElbowLeft, J::WristLeft}) body.joint[static_cast<int>(joint)].position.x -= 0.09f;
  for (J joint : {J::ElbowRight, J::WristRight}) body.joint[static_cast<int>(joint)].position.x += 0.09f;

  Transform* upper = s.Bone(model, B::LeftUpperArm);
  Transform* lower = s.Bone(model, B::LeftLowerArm);
  Transform* hand = s.Bone(model, B::LeftHand);
  const struct {
    const char* pose;
    Quaternion upperTurn, lowerTurn;  // world rotations given before the frame
  } poses[] = {
      {"T-pose", Quaternion::identity, Quaternion::identity},
      {"arm down", Quaternion::Euler(0, 0, 90), Quaternion::Euler(0, 0, 90)},
      {"arm forward, elbow bent up", Quaternion::Euler(0, 90, 0), Quaternion::Euler(0, 0, 60)},
      {"half way down", Quaternion::Euler(0, 0, 45), Quaternion::Euler(0, 0, 45)},
  };
  // The poses share one scene and one user, so after the first frame the user is no longer new.
  // The limbs have to be fitted again in each frame for the later poses to hold.
  for (const auto& p : poses) {
    SCOPED_TRACE(p.pose);
    upper->SetRotation(p.upperTurn);
    lower->SetRotation(p.lowerTurn);
    s.Frame({body});
    // Pointing sideways, the bone lies along the body's x scale and would be stretched to 0.28 x
    // 1.5 = 0.42 m; pointing down it would not be stretched at all. No one fixed bone scale suits
    // both.
    EXPECT_NEAR(Vector3::Distance(upper->Position(), lower->Position()), 0.28f, 1e-4f);
    EXPECT_NEAR(Vector3::Distance(lower->Position(), hand->Position()), 0.25f, 1e-4f);
  }
  ExpectNear(model->GetTransform().LocalScale(), {1.5f, 1, 1});
}

TEST(AvatarScaler, MirroredLimbsTakeTheOtherSideAfterEqualising) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  AvatarScalerSettings settings = AtOnce();
  settings.mirroredAvatar = true;
  settings.armScaleFactor = 1.0f;
  AvatarScaler* scaler = AddScaler(s, model, settings);
  // The user's right upper arm is 0.42 m, the left 0.28 m.
  auto body = MakeUserBody(1, {0, 1, 2});
  // Elbow and wrist move together by 0.14 m, so the upper arm grows from 0.28 to 0.42 m and the
  // forearm keeps its 0.25 m.
  for (J joint : {J::ElbowRight, J::WristRight}) body.joint[static_cast<int>(joint)].position.x += 0.14f;
  s.Frame({body});
  // Both sides end with the longer length, 0.42 m, not with 0.28 m on one side or an average of
  // 0.35 m.
  EXPECT_NEAR(scaler->leftUpperArmLength, 0.42f, 1e-4f);
  EXPECT_NEAR(scaler->rightUpperArmLength, 0.42f, 1e-4f);
  EXPECT_NEAR(scaler->fScaleLeftUpperArm, 1.5f, 1e-4f);
  EXPECT_NEAR(scaler->fScaleRightUpperArm, 1.5f, 1e-4f);
  EXPECT_NEAR(scaler->fScaleLeftLowerArm, 1.0f, 1e-4f);
}

TEST(AvatarScaler, NewUserIsScaledAtOnceThenSmoothed) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  model->SetActive(false);
  auto* controller = model->AddComponent<AvatarController>();
  AvatarScalerSettings settings;  // continuous scaling, smoothing 5 per second
  TextLabel* label = s.scene.engine.CreateObject("Debug")->AddComponent<TextLabel>();
  settings.debugText = label;
  AvatarScaler* scaler = AddScaler(s, model, settings);
  EXPECT_EQ(controller->smoothFactor, 10.0f);

  s.Frame({MakeUserBody(1, {0, 1, 2}, 1.2f)}, 0.1);
  // Smoothing would have given 1 + 0.2 x 0.5 = 1.1 here; a new user gets the full ratio.
  EXPECT_NEAR(model->GetTransform().LocalScale().y, 1.2f, 1e-4f);
  EXPECT_EQ(controller->smoothFactor, 0.0f);
  EXPECT_FALSE(controller->offsetCalibrated);
  // The torso of 0.624 m prints as 0.62. There is no width factor, so the shoulder width stays
  // 0.00 while its ratio repeats the height's. Limbs without a factor print 0.
  EXPECT_EQ(label->GetText(),
            "BW: 0.00/1.200, BH: 0.62/1.200\nLUA: 0.000, LLA: 0.000; RUA: 0.000, RLA: 0.000\n"
            "LUL: 0.000, LLL: 0.000; RUL: 0.000, RLL: 0.000");

  // Continuous: half way (5 x 0.1) towards the new ratio.
  s.Frame({MakeUserBody(1, {0, 1, 2}, 1.0f)}, 0.1);
  // 1.2 + (1.0 - 1.2) x 0.5 = 1.1.
  EXPECT_NEAR(model->GetTransform().LocalScale().y, 1.1f, 1e-4f);
  EXPECT_EQ(scaler->GetCurrentUserId(), 1u);
}

TEST(AvatarScaler, ContinuousScalingKeepsTheRootAtItsReference) {
  AvatarScene s;
  SceneObject* model = s.MakeModel({0.5f, 0, 0});
  model->SetActive(false);
  model->AddComponent<AvatarController>();
  AddScaler(s, model, AvatarScalerSettings{});
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  s.Frame({MakeUserBody(1, {0.4f, 1, 2.5f})});  // every moved frame captures the offset again
  // The user steps 0.4 m sideways and 0.5 m back, yet the root stays: the capture takes the user's
  // new place as the reference, so no movement is left to pass on.
  ExpectNear(model->GetTransform().Position(), {0.5f, 0, 0});
}

// The controller destroyed on its own (and freed) is not touched by the scaler's next scalings.
TEST(AvatarScaler, KeepsScalingAfterItsControllerIsDestroyed) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  auto* controller = model->AddComponent<AvatarController>();
  AvatarScaler* scaler = AddScaler(s, model, AvatarScalerSettings{});
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  // The component alone goes and the model stays. Destroyed objects are freed during a later step,
  // so two frames follow: one around the destruction and one with the controller gone.
  s.scene.engine.Destroy(controller);
  s.Frame({MakeUserBody(1, {0, 1, 2}, 1.1f)});
  s.Frame({MakeUserBody(1, {0, 1, 2}, 1.1f)});
  // Smoothing makes the exact value depend on the frame time, so the test asks just for growth
  // from 1 towards 1.1.
  EXPECT_GT(scaler->fScaleBodyHeight, 1.0f);
}

TEST(AvatarScaler, ModelWithNeitherRigNorControllerIsNeverScaled) {
  AvatarScene s;
  SceneObject* model = s.scene.engine.CreateObject("Plain");
  model->SetActive(false);
  AvatarScaler* scaler = AddScaler(s, model, AvatarScalerSettings{});
  for (int i = 0; i < 3; ++i) s.Frame({MakeUserBody(1, {0, 1, 2}, 1.3f)});
  EXPECT_FALSE(scaler->IsMeasured());
  EXPECT_EQ(scaler->GetCurrentUserId(), 0u);
  EXPECT_EQ(model->GetTransform().LocalScale(), Vector3::one);
}

TEST(AvatarScaler, RiglessModelIsMeasuredThroughItsController) {
  AvatarScene s;
  SceneObject* model = s.MakeModel();
  model->SetActive(false);
  // The HumanoidRig component stays but has no bones to offer, so the scaler has to turn to the
  // controller's joint fields.
  model->GetComponent<HumanoidRig>()->SetDefinition(nullptr);  // no rig bones
  auto* classic = model->AddComponent<AvatarControllerClassic>();
  classic->ShoulderLeft = &model->Find("hips/spine/chest/shoulder_L/upper_arm_L")->GetTransform();
  classic->ElbowLeft = &model->Find("hips/spine/chest/shoulder_L/upper_arm_L/forearm_L")->GetTransform();
  AvatarScaler* scaler = AddScaler(s, model, AtOnce());
  s.scene.Step(0.1);
  ASSERT_TRUE(scaler->IsMeasured());
  EXPECT_NEAR(scaler->modelLeftUpperArmLength, 0.28f, 1e-5f);
  EXPECT_EQ(scaler->modelBodyHeight, 0.0f);  // no hips or other shoulder: 0
}

}  // namespace
}  // namespace orvane
