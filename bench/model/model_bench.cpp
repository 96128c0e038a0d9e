/*
 * Measures two costs of garment models: turning FBX bytes into scene objects, and skinning a
 * finished jacket on the CPU. Both benchmarks do their loading or building before the timed loop,
 * so file access and mesh generation stay out of the result. The import loop makes and destroys
 * one model per pass in a single Engine, while the skinning loop keeps its model and pose and only
 * recomputes vertices.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/mesh/SkinnedMesh.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/rig/StandardSkeleton.h"
#include "platform/model/ModelImporter.h"
#include "tools/garments/GarmentShapes.h"

namespace orvane {
namespace {

// Import of a built-in garment from its FBX bytes: reading (in the reader program with the second
// argument 1, as the app does, or in this process with 0), checking, building the objects.
void BM_ImportBuiltInGarment(benchmark::State& state) {
  const std::string name = "Clothing/000" + std::to_string(state.range(0)) + "/model.fbx";
  const auto bytes = Resources::LoadBytes(name);
  if (!bytes) {
    state.SkipWithError(("no " + name).c_str());
    return;
  }
  Engine engine;
  ModelImportOptions options;
  options.alphaMode = AlphaMode::Cutout;
  options.isolateReader = state.range(1) != 0;
  std::string error;
  for (auto _ : state) {
    SceneObject* model = ImportModel(engine, *bytes, ".fbx", options, nullptr, error);
    if (!model) {
      state.SkipWithError(error.c_str());
      return;
    }
    // Destroy and Step run inside the loop, so taking the model down counts in the reported time.
    Destroy(model);
    engine.Step(0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
// Gives six runs, three garments by two modes. Real time is used because the CPU time of this
// process would leave out work done in the reader program.
BENCHMARK(BM_ImportBuiltInGarment)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"garment", "isolated"})->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU skinning of a jacket made fine enough to have 20 000 vertices, arms bent.
void BM_SkinGarment20k(benchmark::State& state) {
  float detail = 1;
  garments::Garment g = garments::MakeGarment(garments::GarmentKind::Jacket, detail);
  while (g.VertexCount() < 20000) g = garments::MakeGarment(garments::GarmentKind::Jacket, detail += 0.05f);
  Engine engine;
  SceneObject* model = BuildStandardSkeleton(engine);
  auto* rig = model->GetComponent<HumanoidRig>();
  std::vector<SkinnedMesh*> meshes;
  for (const garments::GarmentPart& p : g.parts) {
    auto* m = model->AddComponent<SkinnedMesh>();
    m->mesh = std::make_shared<Mesh>(p.mesh);
    for (HumanBone b : p.bones) m->bones.push_back(rig->GetBoneTransform(b));
    meshes.push_back(m);
  }
  rig->GetBoneTransform(HumanBone::LeftUpperArm)->SetLocalRotation(Quaternion::AngleAxis(70, Vector3::forward));
  rig->GetBoneTransform(HumanBone::RightLowerArm)->SetLocalRotation(Quaternion::AngleAxis(60, Vector3::up));
  std::vector<Vector3> positions, normals;
  for (auto _ : state) {
    for (SkinnedMesh* m : meshes) {
      m->SkinToWorld(positions, &normals);
      benchmark::DoNotOptimize(positions.data());
    }
  }
  state.counters["vertices"] = static_cast<double>(g.VertexCount());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g.VertexCount()));
}
BENCHMARK(BM_SkinGarment20k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane
