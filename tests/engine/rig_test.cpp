/*
 * Checks that a humanoid rig finds its bones by node name, turns bone rotations into muscle values
 * and back, and keeps its mapping through copying and through text. Most tests build the standard
 * skeleton in a new Engine, fetch its HumanoidRig and then bend single bone transforms before
 * GetPose or inspect them after SetPose. A HumanPose carries the data between those two calls, so
 * an error in either direction shows up as a changed local rotation. Tests that need a broken
 * mapping edit a copy of the standard definition and add the rig component themselves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/rig/Muscles.h"
#include "engine/rig/StandardSkeleton.h"

namespace orvane {
namespace {

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// points.
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Finds a muscle by name, so the tests do not depend on the order of the table. An unknown name
// marks the test as failed but lets it run on with index 0, which still is a usable index into a
// pose's muscles.
int MuscleIndex(std::string_view name) {
  const auto t = MuscleTable();
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].name == name) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no muscle " << name;
  return 0;
}

TEST(Rig, StandardSkeletonIsHumanAndMapsEveryBone) {
  Engine engine;
  SceneObject* model = BuildStandardSkeleton(engine);
  auto* rig = model->GetComponent<HumanoidRig>();
  ASSERT_NE(rig, nullptr);
  EXPECT_TRUE(rig->IsHuman());
  EXPECT_EQ(rig->MappedBoneCount(), kHumanBoneCount);
  EXPECT_EQ(rig->GetBoneTransform(HumanBone::LeftHand)->GetSceneObject().Name(), "hand_L");
  // Facing +z, left side at -x, feet near the ground.
  EXPECT_LT(rig->GetBoneTransform(HumanBone::LeftHand)->Position().x, -0.5f);
  EXPECT_GT(rig->GetBoneTransform(HumanBone::RightHand)->Position().x, 0.5f);
  EXPECT_NEAR(rig->GetBoneTransform(HumanBone::LeftFoot)->Position().y, 0.08f, 0.02f);
  // Bones are numbered from 0, so the count itself is one past the last bone. The lookup has to
  // answer null for it.
  EXPECT_EQ(rig->GetBoneTransform(static_cast<HumanBone>(kHumanBoneCount)), nullptr);
  EXPECT_EQ(MuscleTable().size(), static_cast<std::size_t>(kMuscleCount));
}

TEST(Rig, MissingOrMisplacedBonesAreNotHuman) {
  Engine engine;
  ScopedLogCapture log;
  {  // a required bone missing: the rest still resolves
    SceneObject* model = BuildStandardSkeleton(engine, "A", nullptr, false);
    // The edit goes to a copy, so each block below starts again from the unchanged standard
    // mapping.
    auto def = std::make_shared<RigDefinition>(*StandardRigDefinition());
    def->Map(HumanBone::LeftLowerArm, "no_such_node");
    auto* rig = model->AddComponent<HumanoidRig>(def);
    EXPECT_FALSE(rig->IsHuman());
    EXPECT_EQ(rig->GetBoneTransform(HumanBone::LeftLowerArm), nullptr);
    // The hand hangs below the forearm that has no node here. It is still found, so looking up one
    // bone does not depend on its parent bone being mapped.
    EXPECT_NE(rig->GetBoneTransform(HumanBone::LeftHand), nullptr);
    HumanPose pose;
    // A rig that is not human refuses to read a pose, and callers have to check the result before
    // using the pose.
    EXPECT_FALSE(rig->GetPose(pose));
  }
  {  // an optional bone unmapped is fine; Chest missing makes Spine the parent of Neck
    SceneObject* model = BuildStandardSkeleton(engine, "B", nullptr, false);
    auto def = std::make_shared<RigDefinition>(*StandardRigDefinition());
    def->Map(HumanBone::Chest, "");
    auto* rig = model->AddComponent<HumanoidRig>(def);
    EXPECT_TRUE(rig->IsHuman());
    EXPECT_EQ(rig->GetBoneTransform(HumanBone::Chest), nullptr);
  }
  {  // legs swapped with arms: the hierarchy does not nest as a humanoid
    SceneObject* model = BuildStandardSkeleton(engine, "C", nullptr, false);
    auto def = std::make_shared<RigDefinition>(*StandardRigDefinition());
    def->Map(HumanBone::LeftUpperLeg, "upper_arm_L");
    def->Map(HumanBone::LeftUpperArm, "thigh_L");
    EXPECT_FALSE(model->AddComponent<HumanoidRig>(def)->IsHuman());
  }
  {  // no definition
    SceneObject* model = BuildStandardSkeleton(engine, "D", nullptr, false);
    auto* rig = model->AddComponent<HumanoidRig>();
    EXPECT_FALSE(rig->IsHuman());
    EXPECT_EQ(rig->GetBoneTransform(HumanBone::Hips), nullptr);
  }
}

TEST(Rig, WritingBackAPoseJustReadLeavesEveryBoneUnchanged) {
  Engine engine;
  SceneObject* model = BuildStandardSkeleton(engine);
  // The root is moved and turned first, so a pose that wrongly contained the root's placement
  // would not come back as the same local values.
  model->GetTransform().SetPositionAndRotation({1, 0, 2}, Quaternion::Euler(0, 180, 0));
  auto* rig = model->GetComponent<HumanoidRig>();
  // Bend many bones by large angles, some beyond their limits.
  for (int i = 1; i < kHumanBoneCount; ++i) {
    // The three remainders give neighbouring bones different bends: x runs from -30 to 38, y from
    // 0 to 50 and z from 30 to 160 degrees. Bone 7, for example, gets x = 17 * 2 - 30 = 4, y = 25
    // * 1 = 25 and z = 160 - 13 * 7 = 69.
    rig->GetBoneTransform(static_cast<HumanBone>(i))
        ->SetLocalRotation(Quaternion::Euler(17.0f * (i % 5) - 30, 25.0f * (i % 3), 160.0f - 13.0f * (i % 11)));
  }
  rig->GetBoneTransform(HumanBone::Hips)->SetLocalPosition({0.1f, 0.9f, -0.2f});
  std::vector<Quaternion> before;
  // The reference has to be taken after the bending and before SetPose, which overwrites the
  // bones.
  for (int i = 0; i < kHumanBoneCount; ++i) before.push_back(rig->GetBoneTransform(static_cast<HumanBone>(i))->LocalRotation());
  const Vector3 hipsBefore = rig->GetBoneTransform(HumanBone::Hips)->LocalPosition();

  HumanPose pose;
  ASSERT_TRUE(rig->GetPose(pose));
  ASSERT_TRUE(rig->SetPose(pose));
  for (int i = 0; i < kHumanBoneCount; ++i) {
    // The difference is an angle in degrees. A small one is allowed because the rotation passes
    // through muscle values and back in floating point.
    EXPECT_LT(Quaternion::Angle(before[i], rig->GetBoneTransform(static_cast<HumanBone>(i))->LocalRotation()), 0.01f)
        << HumanBoneName(static_cast<HumanBone>(i));
  }
  ExpectNear(rig->GetBoneTransform(HumanBone::Hips)->LocalPosition(), hipsBefore);

  // The same pose written to a rest copy placed elsewhere gives the same local rotations on the
  // body bones (their three muscles cover every rotation; finger muscles only curl and spread).
  SceneObject* other = BuildStandardSkeleton(engine, "Other");
  auto* rig2 = other->GetComponent<HumanoidRig>();
  ASSERT_TRUE(rig2->SetPose(pose));
  for (int i = 1; i < kHumanBodyBoneCount; ++i) {
    EXPECT_LT(Quaternion::Angle(before[i], rig2->GetBoneTransform(static_cast<HumanBone>(i))->LocalRotation()), 0.01f)
        << HumanBoneName(static_cast<HumanBone>(i));
  }
}

TEST(Rig, PoseIsRelativeToTheRootAndMusclesSpanTheirLimits) {
  Engine engine;
  SceneObject* model = BuildStandardSkeleton(engine);
  auto* rig = model->GetComponent<HumanoidRig>();
  HumanPose rest;
  ASSERT_TRUE(rig->GetPose(rest));
  // The rest pose is the zero point of the muscles, and it has to be exactly 0 and not merely
  // close.
  for (float m : rest.muscles) EXPECT_EQ(m, 0.0f);

  // Turning and moving the root changes nothing in the pose.
  model->GetTransform().SetPositionAndRotation({3, 0, -1}, Quaternion::Euler(0, 180, 0));
  HumanPose turned;
  ASSERT_TRUE(rig->GetPose(turned));
  ExpectNear(turned.bodyPosition, rest.bodyPosition);
  EXPECT_LT(Quaternion::Angle(turned.bodyRotation, rest.bodyRotation), 0.01f);

  // Elbow bent 75 degrees about z is half of its 150-degree limit; -1 on a knee is its lower limit.
  const int elbow = MuscleIndex("LeftLowerArm Z");
  const int knee = MuscleIndex("RightLowerLeg X");
  // The pose starts from the one just read, so the muscles not named below stay at 0 and the body
  // stays where it is.
  HumanPose pose = turned;
  pose.muscles[elbow] = 0.5f;
  pose.muscles[knee] = -1.0f;
  pose.muscles[MuscleIndex("Head Y")] = std::nanf("");  // left as it is
  // This turn is made after the pose was read, so the pose knows nothing of it. Only the NaN entry
  // keeps SetPose from turning the head back to 0, and the 30 degrees are checked below.
  rig->GetBoneTransform(HumanBone::Head)->SetLocalRotation(Quaternion::Euler(0, 30, 0));
  ASSERT_TRUE(rig->SetPose(pose));
  EXPECT_LT(Quaternion::Angle(rig->GetBoneTransform(HumanBone::LeftLowerArm)->LocalRotation(),
                              Quaternion::AngleAxis(75, Vector3::forward)),
            0.01f);
  EXPECT_LT(Quaternion::Angle(rig->GetBoneTransform(HumanBone::RightLowerLeg)->LocalRotation(),
                              Quaternion::AngleAxis(-150, Vector3::right)),
            0.01f);
  EXPECT_NEAR(Quaternion::Angle(rig->GetBoneTransform(HumanBone::Head)->LocalRotation(), Quaternion::identity), 30,
              0.01f);
  HumanPose back;
  ASSERT_TRUE(rig->GetPose(back));
  // Reading the pose again has to give the values that were written, which ties GetPose and
  // SetPose to the same limits.
  EXPECT_NEAR(back.muscles[elbow], 0.5f, 1e-4f);
  EXPECT_NEAR(back.muscles[knee], -1.0f, 1e-4f);

  // Body position and rotation are placed through the root.
  pose.bodyPosition = {0, 1, 0.5f};
  pose.bodyRotation = Quaternion::Euler(0, 90, 0);
  ASSERT_TRUE(rig->SetPose(pose));
  // The root stands at (3, 0, -1), turned by 180 degrees about y. That turn makes (0, 1, 0.5) into
  // (0, 1, -0.5), and adding the root position gives (3, 1, -1.5). The rotations add up in the
  // same way: 180 + 90 = 270.
  ExpectNear(rig->GetBoneTransform(HumanBone::Hips)->Position(), {3, 1, -1.5f});
  EXPECT_LT(Quaternion::Angle(rig->GetBoneTransform(HumanBone::Hips)->Rotation(), Quaternion::Euler(0, 270, 0)), 0.01f);

  // With one muscle missing the list no longer matches the muscle table, and SetPose has to refuse
  // the pose.
  pose.muscles.pop_back();
  EXPECT_FALSE(rig->SetPose(pose));
}

TEST(Rig, ACopyReturnsItsOwnBonesAndKeepsTheSettings) {
  Engine engine;
  SceneObject* model = BuildStandardSkeleton(engine);
  auto* rig = model->GetComponent<HumanoidRig>();
  // Both settings are changed before the copy is made, and the checks below expect Instantiate to
  // carry them over.
  rig->applyRootMotion = true;
  rig->culling = RigCulling::SkipWhenInvisible;
  SceneObject* copy = engine.Instantiate(*model, {1, 0, 0}, Quaternion::Euler(0, 180, 0));
  auto* rig2 = copy->GetComponent<HumanoidRig>();
  ASSERT_NE(rig2, nullptr);
  EXPECT_TRUE(rig2->IsHuman());
  EXPECT_TRUE(rig2->applyRootMotion);
  EXPECT_EQ(rig2->culling, RigCulling::SkipWhenInvisible);
  for (int i = 0; i < kHumanBoneCount; ++i) {
    Transform* b = rig2->GetBoneTransform(static_cast<HumanBone>(i));
    ASSERT_NE(b, nullptr);
    // A copy still holding the source's bone pointers could pass IsHuman and yet move the source.
    // So each bone has to lie below the copy's own root and differ from the source's bone.
    EXPECT_TRUE(b->IsChildOf(copy->GetTransform()));
    EXPECT_NE(b, rig->GetBoneTransform(static_cast<HumanBone>(i)));
  }
  // Writing the copy's pose moves the copy only.
  HumanPose pose;
  ASSERT_TRUE(rig2->GetPose(pose));
  pose.muscles[MuscleIndex("LeftUpperArm Z")] = 0.5f;
  ASSERT_TRUE(rig2->SetPose(pose));
  // The source was not written to, so its arm is compared for exact equality with the identity
  // rotation.
  EXPECT_EQ(rig->GetBoneTransform(HumanBone::LeftUpperArm)->LocalRotation(), Quaternion::identity);
  EXPECT_NE(rig2->GetBoneTransform(HumanBone::LeftUpperArm)->LocalRotation(), Quaternion::identity);
}

TEST(Rig, DefinitionTextRoundTripsAndRejectsBadLines) {
  RigDefinition def = *StandardRigDefinition();
  // The spaces check that the text form keeps a node name whole and does not stop at its first
  // word.
  def.Map(HumanBone::Head, "my head node");
  // Both numbers have an exact binary form, which is why the checks after parsing can use plain
  // equality.
  def.muscleLimits[3] = {-12.5f, 20};
  std::string error;
  auto parsed = RigDefinition::Parse(def.ToText(), &error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->boneNames, def.boneNames);
  EXPECT_EQ(parsed->muscleLimits[3].minDeg, -12.5f);
  EXPECT_EQ(parsed->muscleLimits[3].maxDeg, 20.0f);
  EXPECT_TRUE(parsed->MapsRequiredBones());

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"bone Tail tail\n", "line 1: unknown humanoid bone 'Tail'"},
      {"# c\nbone Hips\n", "line 2: no node name"},
      {"limit 5 10 Spine X\n", "line 1: a limit needs min < 0 < max"},
      {"limit -5 nan Spine X\n", "line 1: bad limit"},
      {"limit -5 5 Spine W\n", "line 1: unknown muscle 'Spine W'"},
      {"muscle x\n", "line 1: unknown entry 'muscle'"},
  };
  for (const auto& c : bad) {
    // The same error string serves each case, so a failed parse has to replace the text left by
    // the one before.
    EXPECT_FALSE(RigDefinition::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // This is a single line of 2,097,152 '#' characters. A line starting with '#' is otherwise
  // skipped as a comment, so only the size of the text can make this fail.
  EXPECT_FALSE(RigDefinition::Parse(std::string(1 << 21, '#'), &error));
}

}  // namespace
}  // namespace orvane
