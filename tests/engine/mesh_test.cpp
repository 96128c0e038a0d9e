/*
 * Checks skinned meshes from bone weights to world-space vertices, along with mesh consistency
 * checks and material cutout. Most tests share a small two-bone arm whose weights, bind poses and
 * bones refer to each other by index, so the three lists must keep the same order. Skinning blends
 * the positions each bone alone would give, and the tests compare that with sums worked out by
 * hand. The arm is also cloned to show that a copy follows its own bones while sharing the mesh
 * data.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/mesh/SkinnedMesh.h"

namespace orvane {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Two bones: "upper" at (0, 1, 0) and "lower" one metre along +x below it; a triangle whose
// first vertex sits at the elbow-side point (1.5, 1, 0) in mesh space.
struct Arm {
  // Declared first because the initialisers below create their objects through it, and each parent
  // has to exist before its child.
  Engine engine;
  SceneObject* model = engine.CreateObject("Model");
  SceneObject* upper = engine.CreateObject("upper", model);
  SceneObject* lower = engine.CreateObject("lower", upper);
  SceneObject* skin = engine.CreateObject("skin", model);
  SkinnedMesh* renderer = nullptr;

  Arm() {
    upper->GetTransform().SetLocalPosition({0, 1, 0});
    lower->GetTransform().SetLocalPosition({1, 0, 0});
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "arm";
    mesh->vertices = {{1.5f, 1, 0}, {0.5f, 1, 0}, {1.5f, 1.2f, 0}};
    mesh->normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    mesh->indices = {0, 1, 2};
    mesh->subMeshes = {{0, 3}};
    // Raw weights 1 and 3 are divided by their sum 4.
    const std::pair<int, float> v0[] = {{0, 1}, {1, 3}};  // 0.25 upper, 0.75 lower
    const std::pair<int, float> v1[] = {{0, 2}};
    mesh->boneWeights = {BoneWeight::FromInfluences(v0), BoneWeight::FromInfluences(v1), BoneWeight{}};
    // The bind pose is each bone's world-to-local matrix at this moment, so it has to be taken
    // after both positions are set. In the unchanged pose it cancels the bone's own matrix and
    // vertices stay where the mesh has them.
    mesh->bindPoses = {upper->GetTransform().WorldToLocalMatrix(), lower->GetTransform().WorldToLocalMatrix()};
    renderer = skin->AddComponent<SkinnedMesh>();
    renderer->mesh = mesh;
    // Same order as the bind poses: bone index 0 in the weights is the upper bone and 1 the lower.
    renderer->bones = {&upper->GetTransform(), &lower->GetTransform()};
    renderer->rootBone = &upper->GetTransform();
  }
};

TEST(Mesh, SkinningPlacesAKnownVertex) {
  Arm arm;
  std::vector<Vector3> p, n;
  arm.renderer->SkinToWorld(p, &n);
  ASSERT_EQ(p.size(), 3u);
  ExpectNear(p[0], {1.5f, 1, 0});  // bind pose: unchanged

  // Elbow bent 90 degrees about z, the whole model moved up by 1.
  arm.lower->GetTransform().SetLocalRotation(Quaternion::AngleAxis(90, Vector3::forward));
  arm.model->GetTransform().SetLocalPosition({0, 1, 0});
  arm.renderer->SkinToWorld(p, &n);
  // Upper bone alone: (1.5, 2, 0). Lower bone alone: the point 0.5 along its x, now turned to +y:
  // elbow (1, 2, 0) + (0, 0.5, 0). 0.25 and 0.75 of them:
  ExpectNear(p[0], Vector3{1.5f, 2, 0} * 0.25f + Vector3{1, 2.5f, 0} * 0.75f);
  ExpectNear(p[1], {0.5f, 2, 0});
  ExpectNear(p[2], {1.5f, 2.2f, 0});  // no weights: follows the mesh's object (moved with the model)
  ExpectNear(n[0], {0, 0, -1});       // a turn about z keeps a z normal

  const Bounds b = arm.renderer->WorldBounds();
  // The corners come from different vertices: x = 0.5 and y = 2 from the second, x = 1.5 from the
  // third, and y = 2 * 0.25 + 2.5 * 0.75 = 2.375 from the first.
  ExpectNear(b.min, {0.5f, 2, 0});
  ExpectNear(b.max, {1.5f, 2.375f, 0});
}

TEST(Mesh, ACopyDrivesItsOwnBones) {
  Arm arm;
  SceneObject* copy = arm.engine.Instantiate(*arm.model);
  auto* r2 = copy->GetComponentInChildren<SkinnedMesh>();
  ASSERT_NE(r2, nullptr);
  ASSERT_EQ(r2->bones.size(), 2u);
  // The bone pointers must lead into the copied hierarchy; if they still led to the original,
  // turning one arm would bend both.
  EXPECT_EQ(r2->bones[1], &copy->Find("upper/lower")->GetTransform());
  EXPECT_EQ(r2->rootBone, &copy->Find("upper")->GetTransform());
  EXPECT_EQ(r2->mesh, arm.renderer->mesh);  // the mesh data is shared

  copy->Find("upper/lower")->GetTransform().SetLocalRotation(Quaternion::AngleAxis(90, Vector3::forward));
  std::vector<Vector3> a, b;
  arm.renderer->SkinToWorld(a);
  r2->SkinToWorld(b);
  ExpectNear(a[0], {1.5f, 1, 0});
  // Only the copy's elbow is turned, which puts its first vertex at (1.125, 1.375, 0).
  ExpectNear(b[0], Vector3{1.5f, 1, 0} * 0.25f + Vector3{1, 1.5f, 0} * 0.75f);
}

TEST(Mesh, BoneWeightsKeepTheFourLargestNormalised) {
  // The negative and zero weights are dropped, and 0.05 is the smallest of the five left. The four
  // kept add up to 1, so normalising leaves 0.4 as it is.
  const std::pair<int, float> many[] = {{1, 0.1f}, {2, 0.4f}, {3, -1}, {4, 0.2f}, {5, 0.3f}, {6, 0.05f}, {7, 0}};
  const BoneWeight w = BoneWeight::FromInfluences(many);
  EXPECT_EQ(w.bone, (std::array<std::uint16_t, 4>{2, 5, 4, 1}));
  EXPECT_NEAR(w.weight[0], 0.4f, 1e-6f);
  EXPECT_NEAR(w.weight[0] + w.weight[1] + w.weight[2] + w.weight[3], 1.0f, 1e-6f);
  const std::pair<int, float> none[] = {{1, 0}, {2, std::nanf("")}};
  // With no usable weight the sum is zero, and the result must be zero weights instead of a
  // division by that sum.
  EXPECT_EQ(BoneWeight::FromInfluences(none).weight[0], 0.0f);
}

TEST(Mesh, CheckFindsInconsistentMeshes) {
  Arm arm;
  const Mesh good = *arm.renderer->mesh;
  EXPECT_TRUE(good.Check());
  // Each case breaks one rule on its own copy of the good mesh. Three vertices allow indices 0 to
  // 2, the fourth index leaves an incomplete triangle, and a submesh starting at 3 lies past the
  // three indices.
  struct Case {
    const char* what;
    void (*spoil)(Mesh&);
  } cases[] = {
      {"index beyond vertices", [](Mesh& m) { m.indices[2] = 3; }},
      {"not triangles", [](Mesh& m) { m.indices.push_back(0); }},
      {"normal count", [](Mesh& m) { m.normals.pop_back(); }},
      {"uv count", [](Mesh& m) { m.uv.resize(1); }},
      {"weight count", [](Mesh& m) { m.boneWeights.pop_back(); }},
      {"bone without bind pose", [](Mesh& m) { m.bindPoses.pop_back(); }},
      {"submesh outside", [](Mesh& m) { m.subMeshes = {{3, 3}}; }},
  };
  for (const Case& c : cases) {
    Mesh m = good;
    c.spoil(m);
    std::string error;
    EXPECT_FALSE(m.Check(&error)) << c.what;
    EXPECT_FALSE(error.empty());
  }
}

TEST(Mesh, CutoutMaterialsDiscardBelowHalfAlpha) {
  MeshMaterial m;
  m.color = Color(1, 0.5f, 0.5f, 1);
  auto tex = std::make_shared<Texture2D>(2, 1);
  tex->SetPixel(0, 0, Color(1, 1, 1, 0.2f));
  tex->SetPixel(1, 0, Color(0, 1, 1, 1));
  m.mainTexture = tex;
  EXPECT_TRUE(m.Covers(0.1f));  // opaque materials keep everything
  m.alphaMode = AlphaMode::Cutout;
  // The threshold itself counts as covered: 0.49 is discarded and 0.5 is kept.
  EXPECT_FALSE(m.Covers(0.49f));
  EXPECT_TRUE(m.Covers(0.5f));
  // Without blending, u = 0.1 reads the left pixel alone. The material shares this texture object,
  // so the change applies although it is made after the assignment.
  tex->filterMode = FilterMode::Point;
  const Color left = m.Shade({0.1f, 0.5f});
  EXPECT_NEAR(left.a, 0.2f, 0.01f);
  // The texture colour is multiplied by the material colour: 1 * 0.5 for green, 0.2 * 1 for alpha.
  EXPECT_NEAR(left.g, 0.5f, 0.01f);
}

}  // namespace
}  // namespace orvane
