/*
 * Draws whole engine scenes through RenderEngineFrame and checks the screen: skinning against a
 * CPU reference, the handling of a broken mesh, and the order of canvases, cameras and overlay.
 * Each test makes its own Engine and SceneMeshes, while the renderer behind R() is shared. A scene
 * has to be complete before RenderEngineFrame is called, and overlay draws exist only after an
 * engine step. The two garment tests read their model from the folder named by ORVANE_SOURCE_DIR
 * and fail if it is not set.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "GpuFixture.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/mesh/SkinnedMesh.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "platform/model/ModelImporter.h"
#include "render/SceneMeshes.h"
#include "ui/WidgetBoxes.h"

namespace orvane::render::test {
namespace {

using SceneTest = GpuTest;

// The clear colour that marks background in the silhouette checks.
const Color kMagenta{1, 0, 1, 1};

// Anything but exact magenta counts as covered, even a pixel one step off, so this only works on a
// picture cleared to kMagenta. Alpha is ignored.
bool Covered(Color32 c) { return !(c.r == 255 && c.g == 0 && c.b == 255); }

// One-way: counts covered pixels of a that have none of b nearby. A full comparison needs a second
// call with the pictures swapped.
int Unmatched(const Texture2D& a, const Texture2D& b) { return UnmatchedPixels(a, b, Covered); }

// The built-in garment, posed, drawn by the GPU from its bones and, as reference, from the
// positions the engine's CPU skinning gives, uploaded as a plain mesh.
SceneObject* ImportGarment(Engine& engine) {
  const char* source = std::getenv("ORVANE_SOURCE_DIR");
  if (!source) {
    ADD_FAILURE() << "ORVANE_SOURCE_DIR is not set";
    return nullptr;
  }
  // If the file cannot be read, the import is not tried and the failure message ends without a
  // reason. Either way the caller gets null and has to stop.
  const auto bytes = Files::ReadAllBytes(std::string(source) + "/resources/Clothing/0000/model.fbx");
  std::string error;
  SceneObject* model = bytes ? ImportModel(engine, *bytes, ".fbx", {}, nullptr, error) : nullptr;
  if (!model) ADD_FAILURE() << "the built-in garment did not import: " << error;
  return model;
}

// Draws the same pose twice with the same camera, once skinned by the GPU and once from positions
// skinned on the CPU, then compares outlines and shading.
TEST_F(SceneTest, BuiltInGarmentSkinnedOnTheGpuMatchesCpuSkinningWithinAPixel) {
  Engine engine;
  engine.SetScreenSize(160, 240);
  SceneObject* model = ImportGarment(engine);
  ASSERT_TRUE(model);
  std::vector<SkinnedMesh*> skins = engine.FindObjectsOfType<SkinnedMesh>();
  ASSERT_FALSE(skins.empty());

  // Every bone turned a little, the arms more, so the pose is far from the bind pose.
  int turned = 0;
  for (SkinnedMesh* s : skins)
    for (Transform* b : s->bones) {
      if (!b) continue;
      // Case-sensitive search for "arm" anywhere in the name; bones that do not match get the 6
      // degree turn. A bone listed by several skins is turned once for each, which does no harm
      // since both pictures use the final pose.
      const bool arm = b->GetSceneObject().Name().find("arm") != std::string::npos;
      b->SetLocalRotation(b->LocalRotation() * Quaternion::AngleAxis(arm ? 35.0f : 6.0f, Vector3{0.3f, 0.2f, 1}.Normalized()));
      ++turned;
    }
  // Guards against a model with hardly any bones, for which the comparison would prove little.
  ASSERT_GT(turned, 10);
  model->GetTransform().SetLocalPosition({0.1f, 0, 0});

  SceneObject* cameraObject = engine.CreateObject("Camera");
  cameraObject->GetTransform().SetPosition({0, 1.1f, -2.6f});
  auto* camera = cameraObject->AddComponent<Camera>();
  camera->backgroundColor = kMagenta;
  SceneMeshes meshes;
  RenderEngineFrame(R(), meshes, engine);
  Texture2D gpu;
  ASSERT_TRUE(R().ReadScreen(gpu));

  // The reference: the same meshes, positions skinned on the CPU, drawn without bones.
  std::vector<std::unique_ptr<GpuMesh>> rigid;
  std::vector<std::vector<SurfaceMaterial>> materials;
  std::vector<MeshDraw> draws;
  for (SkinnedMesh* s : skins) {
    // A copy, so the engine's mesh keeps its bind pose and weights.
    Mesh posed = *s->mesh;
    std::vector<Vector3> normals;
    // Normals are asked for only if the mesh has some; the null pointer leaves them out.
    s->SkinToWorld(posed.vertices, posed.normals.empty() ? nullptr : &normals);
    if (!normals.empty()) posed.normals = normals;
    // The vertices are already posed in world space. With the weights left in place the mesh would
    // still count as skinned, so they go, and the draws below use the identity matrix and no
    // bones.
    posed.boneWeights.clear();
    posed.bindPoses.clear();
    rigid.push_back(UploadMesh(posed));
    materials.emplace_back();
    // An empty slot gets a default surface instead of being left out, which keeps the following
    // materials at their own index.
    for (const auto& m : s->materials) materials.back().push_back(m ? ToSurface(*m) : SurfaceMaterial{});
  }
  // Done in a second loop because a draw points into the material lists, which must no longer grow
  // by then.
  for (std::size_t i = 0; i < rigid.size(); ++i) draws.push_back({rigid[i].get(), Matrix4x4::identity, materials[i], {}});
  R().BeginFrame(160, 240);
  R().RenderCamera(camera->View(), draws);
  Texture2D cpu;
  ASSERT_TRUE(R().ReadScreen(cpu));

  int covered = 0;
  for (const Color32& c : cpu.GetPixels32()) covered += Covered(c) ? 1 : 0;
  // Two empty pictures would match perfectly. Of the 160 x 240 = 38400 pixels, more than 1000 must
  // show the garment.
  ASSERT_GT(covered, 1000) << WriteArtifact("garment_cpu", cpu);
  const int gpuOnly = Unmatched(gpu, cpu), cpuOnly = Unmatched(cpu, gpu);
  if (gpuOnly || cpuOnly) {
    ADD_FAILURE() << gpuOnly << " pixels only on the GPU, " << cpuOnly << " only on the CPU; "
                  << WriteArtifact("garment_gpu", gpu) << " " << WriteArtifact("garment_cpu", cpu);
  }
  // Inside the silhouette the shading agrees too (same normals, same light).
  int far = 0;
  for (int y = 0; y < gpu.Height(); ++y)
    for (int x = 0; x < gpu.Width(); ++x) {
      const Color32 a = gpu.GetPixel32(x, y), b = cpu.GetPixel32(x, y);
      if (Covered(a) && Covered(b) && !Near(a, b, 6)) ++far;
    }
  // Less than 2 percent of the covered pixels may differ by more than 6 in a channel; with 5000
  // covered, at most 99.
  EXPECT_LT(far, covered / 50) << WriteArtifact("garment_gpu", gpu);
}

TEST_F(SceneTest, EngineFrameDrawsOverlayLastAndSkipsABrokenMesh) {
  Engine engine;
  engine.SetScreenSize(40, 20);
  SceneObject* obj = engine.CreateObject("Quad");
  auto* skin = obj->AddComponent<SkinnedMesh>();
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "broken";
  mesh->vertices = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
  mesh->indices = {0, 1, 7};  // outside the vertices
  mesh->subMeshes = {{0, 3}};
  skin->mesh = mesh;

  Texture2D green(1, 1);
  green.SetPixel(0, 0, Color::green);
  // Overlay draws are recorded only during the engine's overlay pass.
  struct Drawer : Cloneable<Drawer> {
    const Texture* tex = nullptr;
    void OnOverlay() override { Overlay::DrawTexture({0, 0, 10, 20}, tex); }
  };
  obj->AddComponent<Drawer>()->tex = &green;
  engine.Step(0.02f);
  ASSERT_EQ(engine.OverlayDraws().size(), 1u);

  engine.CreateObject("Camera")->AddComponent<Camera>()->backgroundColor = Color::blue;
  SceneMeshes meshes;
  ScopedLogCapture log;
  // Two frames with the same SceneMeshes: the broken mesh comes up both times but must be reported
  // once, or a running program would log it every frame.
  RenderEngineFrame(R(), meshes, engine);
  RenderEngineFrame(R(), meshes, engine);
  EXPECT_EQ(log.Count("Mesh 'broken' is not drawn", LogLevel::Error), 1u);
  Texture2D frame;
  ASSERT_TRUE(R().ReadScreen(frame));
  // The camera clears the whole screen to blue, so green at x = 2 shows that the overlay came
  // after it. Blue at x = 30 shows that the bad mesh did not stop the rest of the frame.
  ExpectPixels("engine_frame", frame,
               {{2, 10, {0, 255, 0, 255}, "overlay"}, {30, 10, {0, 0, 255, 255}, "camera clear"}}, 0);
}

// Canvases behind the cameras, the cameras by depth, then the canvases over them: the garment
// shows over a full-screen background widget and under a menu strip.
TEST_F(SceneTest, GarmentIsDrawnOverABackgroundWidgetAndUnderAMenu) {
  Engine engine;
  engine.SetScreenSize(160, 240);
  ASSERT_TRUE(ImportGarment(engine));
  const Color kGreen{0, 1, 0, 1};
  // Gives each box a canvas of its own, since the layer is set per canvas. The box spans the full
  // width, with y counted from the bottom like the rows read back.
  auto fill = [&](const char* name, CanvasLayer layer, float y, float h, const Color& color) {
    SceneObject* canvas = uitest::ScreenCanvas(engine);
    canvas->GetComponent<orvane::Canvas>()->layer = layer;
    uitest::PlacedBox(engine, name, canvas, 0, y, 160, h)->AddComponent<Image>()->color = color;
  };
  fill("Menu", CanvasLayer::OverCameras, 100, 20, Color::blue);  // made first, drawn last
  fill("Backdrop", CanvasLayer::BehindCameras, 0, 240, kGreen);

  SceneObject* cameraObject = engine.CreateObject("Camera");
  cameraObject->GetTransform().SetPosition({0, 1.1f, -2.6f});
  auto* garmentCamera = cameraObject->AddComponent<Camera>();
  // A colour clear here would wipe out both the backdrop and the left camera's magenta.
  garmentCamera->clearMode = ClearMode::DepthOnly;
  garmentCamera->depth = 1;
  // Made later but lower in depth, so drawn first: its clear covers the left half of the
  // background, and the garment is drawn over it.
  auto* leftCamera = engine.CreateObject("Left")->AddComponent<Camera>();
  leftCamera->backgroundColor = kMagenta;
  leftCamera->rect = {0, 0, 0.5f, 1};

  SceneMeshes meshes;
  RenderEngineFrame(R(), meshes, engine);
  Texture2D frame;
  ASSERT_TRUE(R().ReadScreen(frame));
  int garmentLeft = 0, garmentRight = 0, strip = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 160; ++x) {
      const Color32 c = frame.GetPixel32(x, y);
      // The strip is counted apart from the garment and must be pure blue in all 160 x 20 = 3200
      // pixels, so one garment pixel showing through fails the test.
      if (y >= 100 && y < 120) {
        strip += Near(c, {0, 0, 255, 255}, 0) ? 1 : 0;
        continue;
      }
      // Outside the strip, a pixel that differs from its half's plain colour, magenta left of x =
      // 80 and green from there on, counts as garment. Both halves must have some, which shows the
      // garment lies over the left camera's clear and over the backdrop.
      const bool plain = Near(c, x < 80 ? Color32{255, 0, 255, 255} : Color32{0, 255, 0, 255}, 0);
      (x < 80 ? garmentLeft : garmentRight) += plain ? 0 : 1;
    }
  EXPECT_GT(garmentLeft, 300) << WriteArtifact("layers", frame);
  EXPECT_GT(garmentRight, 300) << WriteArtifact("layers", frame);
  EXPECT_EQ(strip, 160 * 20) << WriteArtifact("layers", frame);
  ExpectPixels("layers", frame, {{2, 2, {255, 0, 255, 255}, "left camera's clear"},
                                 {157, 2, {0, 255, 0, 255}, "background widget"},
                                 {157, 237, {0, 255, 0, 255}, "background widget"}}, 0);
}

}  // namespace
}  // namespace orvane::render::test
