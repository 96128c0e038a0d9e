/*
 * Checks that model files arrive as usable scene objects and that bad ones are refused. One test
 * imports a garment, adds a humanoid rig and compares its pose, materials and skinning with the
 * engine's conventions; another calls ReadModel and BuildModel separately to check axes and units.
 * The last two feed in damaged files, tight limits and spoiled ModelData, and expect null and an
 * engine without roots; random bit flips may also succeed. Files are found below ORVANE_SOURCE_DIR
 * or, if it is unset, the working directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/mesh/SkinnedMesh.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/rig/StandardSkeleton.h"
#include "platform/model/ModelImporter.h"

namespace orvane {
namespace {

std::vector<std::uint8_t> ReadSourceFile(const std::string& relative) {
  const char* root = std::getenv("ORVANE_SOURCE_DIR");
  std::ifstream f(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
  // vector and no error, so the tests check for that first.
  return {std::istreambuf_iterator<char>(f), {}};
}

// Compares each axis separately, so a failure names the axis that is off. The default tolerance is
// a tenth of a millimetre when the unit is metres.
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(ModelImport, BuiltInGarmentIsARiggedSkinnedModelInEngineAxes) {
  const auto bytes = ReadSourceFile("resources/Clothing/0000/model.fbx");
  ASSERT_FALSE(bytes.empty());
  Engine engine;
  SceneObject* wrapper = engine.CreateObject("Wrapper");
  // Moves the parent off the origin, so the world positions below are right only if the model
  // really hangs under it: each world x has 5 added.
  wrapper->GetTransform().SetLocalPosition({5, 0, 0});
  ModelImportOptions options;
  // Set here to be found again on the materials of the imported meshes further down.
  options.alphaMode = AlphaMode::Cutout;
  std::string error;
  SceneObject* model = ImportModel(engine, bytes, ".fbx", options, wrapper, error);
  ASSERT_NE(model, nullptr) << error;
  EXPECT_EQ(model->Parent(), wrapper);
  ASSERT_NE(model->Find("hips/spine/chest/shoulder_L/upper_arm_L/forearm_L/hand_L"), nullptr);

  // The shared definition, read from its file, makes the hierarchy a humanoid.
  const auto text = ReadSourceFile("resources/Clothing/rig.txt");
  auto def = RigDefinition::Parse(std::string(text.begin(), text.end()), &error);
  ASSERT_TRUE(def) << error;
  // The rig looks for its bones in the hierarchy it is attached to, so the model must be fully
  // built before this call.
  auto* rig = model->AddComponent<HumanoidRig>(std::make_shared<RigDefinition>(*def));
  ASSERT_TRUE(rig->IsHuman());
  EXPECT_EQ(rig->MappedBoneCount(), kHumanBoneCount);
  // Metres, y up, feet near the ground, facing +z, the left hand at -x; the rest pose is the
  // standard skeleton's.
  const Vector3 offset{5, 0, 0};
  for (const SkeletonNode& n : StandardSkeletonNodes()) {
    // Some skeleton nodes stand for no human bone and cannot be looked up through the rig.
    if (!n.bone) continue;
    Transform* t = rig->GetBoneTransform(*n.bone);
    ExpectNear(t->LocalPosition(), n.localPosition);
    EXPECT_LT(Quaternion::Angle(t->LocalRotation(), Quaternion::identity), 0.01f);
  }
  // World x is 4.91 here, and taking off the wrapper's 5 gives -0.09. A negative x for a left foot
  // shows the handedness; 0.08 for y shows the unit and the up axis.
  ExpectNear(rig->GetBoneTransform(HumanBone::LeftFoot)->Position() - offset, {-0.09f, 0.08f, -0.02f});
  // The foot is at z -0.02 and its toe beyond 0.1, so the model faces +z.
  EXPECT_GT(model->Find("hips/thigh_L/shin_L/foot_L/toe_L")->GetTransform().Position().z, 0.1f);

  const auto meshes = model->GetComponentsInChildren<SkinnedMesh>();
  ASSERT_EQ(meshes.size(), 3u);
  std::vector<Vector3> p;
  for (const SkinnedMesh* m : meshes) {
    ASSERT_TRUE(m->mesh && m->mesh->IsSkinned());
    // Bones and bind poses are matched by index, so the two lists must have the same length.
    EXPECT_EQ(m->bones.size(), m->mesh->bindPoses.size());
    for (Transform* b : m->bones) EXPECT_NE(b, nullptr);
    const MeshMaterial* mat = m->MaterialOf(0);
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->alphaMode, AlphaMode::Cutout);
    ASSERT_NE(mat->mainTexture, nullptr);  // the embedded stripes
    EXPECT_EQ(mat->mainTexture->Width(), 64);
  }
  // In the bind pose the shirt spans hem to collar and both sleeves.
  const Bounds body = meshes[0]->GetSceneObject()->Name() == "shirt_body" ? meshes[0]->WorldBounds() : Bounds{};
  // These figures hold for shirt_body, which has to come first among the three meshes; under
  // another name a default Bounds{} is measured instead.
  EXPECT_NEAR(body.min.y, 0.86f, 0.01f);
  EXPECT_NEAR(body.max.y, 1.485f, 0.01f);
  // The shirt is symmetric about its own x = 0, so its centre lands on the wrapper's 5.
  EXPECT_NEAR(body.Center().x, 5.0f, 0.01f);

  // Skinning follows the imported bones: the left arm turned down takes the left sleeve along.
  SkinnedMesh* sleeve = model->Find("shirt_sleeve_L")->GetComponent<SkinnedMesh>();
  ASSERT_NE(sleeve, nullptr);
  const Bounds before = sleeve->WorldBounds();
  EXPECT_LT(before.min.x - 5, -0.35f);
  // Turning by +80 degrees about z takes the arm's direction (-1, 0, 0) to about (-0.17, -0.98,
  // 0), which is nearly straight down.
  rig->GetBoneTransform(HumanBone::LeftUpperArm)->SetLocalRotation(Quaternion::AngleAxis(80, Vector3::forward));
  const Bounds after = sleeve->WorldBounds();
  EXPECT_LT(after.min.y, 1.25f);  // the sleeve's end hangs 0.2 m below the shoulder
  // The sleeve reached past -0.35 before the turn; hanging down, it stays within -0.3.
  EXPECT_GT(after.min.x - 5, -0.3f);
}

TEST(ModelImport, FileAxesAndUnitsAreConverted) {
  // z up, front -y, lengths in metres: a node 3 m to the front and a triangle 1 m to its
  // right and 2 m up.
  const auto bytes = ReadSourceFile("tests/platform/fixtures/z_up_metres.fbx");
  ASSERT_FALSE(bytes.empty());
  ModelData data;
  std::string error;
  ASSERT_TRUE(ReadModel(bytes, ".fbx", {}, data, error)) << error;
  Engine engine;
  // The empty options and the null parent leave the root at the top of the engine, so local
  // placement is also world placement.
  SceneObject* root = BuildModel(engine, data, {}, nullptr, error);
  ASSERT_NE(root, nullptr) << error;
  SceneObject* marker = root->Find("marker");
  ASSERT_NE(marker, nullptr);
  // Lengths in metres must come through unscaled: taken as centimetres, the 3 would become 0.03.
  ExpectNear(marker->GetTransform().Position(), {0, 0, 3});
  auto* mesh = marker->GetComponent<SkinnedMesh>();
  ASSERT_NE(mesh, nullptr);
  std::vector<Vector3> p;
  // Gives world positions, so the node's 3 m along z is already part of each vertex.
  mesh->SkinToWorld(p);
  ASSERT_EQ(p.size(), 3u);
  ExpectNear(p[0], {0, 0, 3});
  ExpectNear(p[1], {-1, 0, 3});  // file right is mirrored into the left-handed engine
  ExpectNear(p[2], {0, 2, 3});
}

TEST(ModelImport, HostileBytesAreRefusedWithoutHarm) {
  const auto good = ReadSourceFile("resources/Clothing/0001/model.fbx");
  ASSERT_FALSE(good.empty());
  ScopedLogCapture log;
  Engine engine;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ModelImportOptions options;
    // Cases that leave the hint out get this one; only the last case sets its own.
    const char* hint = ".fbx";
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, {}});
  cases.push_back({"garbage", std::vector<std::uint8_t>(4096, 0xA5), {}});
  cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), {}});
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 27), {}});
  Case big{"over the size cap", good, {}};
  // One byte below the real size, so the file is over the cap by the smallest possible amount.
  big.options.maxFileBytes = good.size() - 1;
  cases.push_back(big);
  Case vertices{"over the vertex cap", good, {}};
  vertices.options.maxVertices = 1000;
  cases.push_back(vertices);
  Case nodes{"over the node cap", good, {}};
  nodes.options.maxNodes = 20;
  cases.push_back(nodes);
  Case bones{"over the bone cap", good, {}};
  bones.options.maxBones = 2;
  cases.push_back(bones);
  Case depth{"over the depth cap", good, {}};
  depth.options.maxDepth = 3;
  cases.push_back(depth);
  // The bytes are good here, so the refusal can come only from the hint, which is meant to be a
  // bare extension.
  cases.push_back({"path in the hint", good, {}, "../fbx"});
  for (const Case& c : cases) {
    std::string error;
    // One engine serves all cases and the parent is null, so an object left behind by any of them
    // would show up among the roots checked after the loop.
    SceneObject* model = ImportModel(engine, c.bytes, c.hint, c.options, nullptr, error);
    EXPECT_EQ(model, nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_TRUE(engine.Roots().empty());  // nothing half-built is left behind

  // Bytes flipped all over a good file: refused or read, never a crash.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint8_t> bytes = good;
    // Flips sixteen single bits and keeps the length. Two flips may hit the same bit and cancel
    // out, which does no harm.
    for (int k = 0; k < 16; ++k) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    std::string error;
    if (SceneObject* m = ImportModel(engine, bytes, ".fbx", {}, nullptr, error)) Destroy(m);
  }
}

TEST(ModelImport, CheckRefusesInconsistentModelData) {
  ModelData good;
  // A node's second value is the index of its parent, -1 for the root, and its last list holds
  // mesh indices: the root carries mesh 0, the child none.
  good.nodes = {{"root", -1, {}, Quaternion::identity, Vector3::one, {0}}, {"child", 0, {}, Quaternion::identity, Vector3::one, {}}};
  good.meshes.resize(1);
  good.meshes[0].mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  good.meshes[0].mesh.indices = {0, 1, 2};
  good.materials.resize(1);
  good.meshes[0].material = 0;
  std::string error;
  // The unspoiled model has to pass first; otherwise the refusals below would prove nothing about
  // the spoiled part.
  ASSERT_TRUE(CheckModel(good, {}, error)) << error;
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*spoil)(ModelData&);
  } cases[] = {
      {"no nodes", [](ModelData& m) { m.nodes.clear(); }},
      {"parent after child", [](ModelData& m) { m.nodes[1].parent = 1; }},
      {"second root", [](ModelData& m) { m.nodes[1].parent = -1; }},
      {"missing mesh", [](ModelData& m) { m.nodes[1].meshes = {3}; }},
      {"missing material", [](ModelData& m) { m.meshes[0].material = 2; }},
      {"bad index", [](ModelData& m) { m.meshes[0].mesh.indices[1] = 9; }},
      {"unnamed bone", [](ModelData& m) { m.meshes[0].mesh.bindPoses.resize(1); }},
      {"missing texture", [](ModelData& m) { m.materials[0].texture = 0; }},
      {"raw texture size", [](ModelData& m) {
         m.textures.resize(1);
         m.textures[0].width = m.textures[0].height = 4;
         // A 4 by 4 RGBA image takes 4 * 4 * 4 = 64 bytes, so 10 cannot fill it.
         m.textures[0].rgba.resize(10);
       }},
      {"not a number", [](ModelData& m) { m.nodes[0].position.x = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    // Each case spoils its own copy, so one fault is tested at a time.
    ModelData m = good;
    c.spoil(m);
    EXPECT_FALSE(CheckModel(m, {}, error)) << c.what;
    Engine engine;
    // BuildModel has to refuse the same data by itself, without relying on the caller having run
    // CheckModel.
    EXPECT_EQ(BuildModel(engine, m, {}, nullptr, error), nullptr) << c.what;
    EXPECT_TRUE(engine.Roots().empty()) << c.what;
  }
}

}  // namespace
}  // namespace orvane
