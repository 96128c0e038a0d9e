// orvane model info FILE: what the importer makes of a model file (a path, or a built-in
// garment such as "Clothing/0000"): node tree, humanoid bone mapping, meshes, materials, bounds.
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/mesh/SkinnedMesh.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/rig/StandardSkeleton.h"
#include "platform/model/ModelImporter.h"

namespace orvane::cli {
namespace {

// Turns one import into a JSON report on standard output. SetupModel registers the command, and
// its callback passes the parsed options to Info, which loads the bytes, picks a rig definition,
// imports into a local Engine and fills the report from the resulting scene objects. AddNodes and
// Vec shape parts of that report. The model pointer and what is reached through it are used only
// while that Engine is in scope. Each failure handled here prints an error and returns
// kExitFailure before any JSON is written.
nlohmann::json Vec(const Vector3& v) { return nlohmann::json::array({v.x, v.y, v.z}); }

// Walks depth first, so a parent's path comes before those of its children: a root Body with a
// child Arm gives Body, then Body/Arm. Siblings of the same name give equal entries.
void AddNodes(const SceneObject& o, const std::string& prefix, nlohmann::json& out) {
  const std::string path = prefix.empty() ? o.Name() : prefix + "/" + o.Name();
  out.push_back(path);
  for (int i = 0; i < o.ChildCount(); ++i) AddNodes(*o.GetChild(i), path, out);
}

int Info(const std::string& file, const std::string& rigFile) {
  std::optional<std::vector<std::uint8_t>> bytes = Files::ReadAllBytes(file);
  // A readable path wins; the built-in lookup is tried only after reading it as a file has failed.
  if (!bytes) {
    if (const auto found = Resources::Find(file + "/model")) bytes = Files::ReadAllBytes(*found);
  }
  if (!bytes) {
    PrintError("cannot read " + file);
    return kExitFailure;
  }
  std::shared_ptr<const RigDefinition> definition = StandardRigDefinition();
  if (!rigFile.empty()) {
    const auto text = Files::ReadAllText(rigFile);
    std::string error;
    auto parsed = text ? RigDefinition::Parse(*text, &error) : std::nullopt;
    if (!parsed) {
      PrintError(rigFile + ": " + (text ? error : "cannot read"));
      return kExitFailure;
    }
    definition = std::make_shared<RigDefinition>(std::move(*parsed));
  }

  Engine engine;
  std::string error;
  ModelImportOptions options;
  options.alphaMode = AlphaMode::Cutout;
  SceneObject* model = ImportModel(engine, *bytes, ".fbx", options, nullptr, error);
  if (!model) {
    PrintError(file + ": " + error);
    return kExitFailure;
  }
  auto* rig = model->AddComponent<HumanoidRig>(definition);

  nlohmann::json out;
  out["nodes"] = nlohmann::json::array();
  AddNodes(*model, "", out["nodes"]);
  out["humanoid"] = rig->IsHuman();
  nlohmann::json bones = nlohmann::json::object();
  nlohmann::json missing = nlohmann::json::array();
  for (int i = 0; i < kHumanBoneCount; ++i) {
    const auto id = static_cast<HumanBone>(i);
    // A bone without a transform is listed only if it is required, so an unmapped optional bone
    // appears in neither list.
    if (Transform* t = rig->GetBoneTransform(id)) {
      bones[std::string(HumanBoneName(id))] = t->GetSceneObject().Name();
    } else if (IsRequiredHumanBone(id)) {
      missing.push_back(std::string(HumanBoneName(id)));
    }
  }
  out["bones"] = bones;
  out["missingRequiredBones"] = missing;

  const auto meshes = model->GetComponentsInChildren<SkinnedMesh>(true);
  std::set<const MeshMaterial*> materials;
  std::size_t vertices = 0, triangles = 0, skinned = 0;
  Bounds bounds;
  bool first = true;
  for (const SkinnedMesh* m : meshes) {
    // Components without a mesh still count in meshes.size() below, but add nothing to the other
    // totals.
    if (!m->mesh) continue;
    vertices += m->mesh->vertices.size();
    triangles += m->mesh->indices.size() / 3;
    skinned += m->mesh->IsSkinned();
    for (const auto& mat : m->materials) materials.insert(mat.get());
    const Bounds b = m->WorldBounds();
    // An empty mesh has no extent to merge, though its materials were already counted.
    if (m->mesh->vertices.empty()) continue;
    // The first box is taken as it is, so the default Bounds never widens the result. Later ones
    // join per axis: x ranges 0 to 1 and -1 to 0.5 give -1 to 1.
    bounds = first ? b : Bounds{Vector3::Min(bounds.min, b.min), Vector3::Max(bounds.max, b.max)};
    first = false;
  }
  out["meshes"] = meshes.size();
  out["skinnedMeshes"] = skinned;
  out["materials"] = materials.size();
  out["vertices"] = vertices;
  out["triangles"] = triangles;
  out["bounds"] = {{"min", Vec(bounds.min)}, {"max", Vec(bounds.max)}};
  std::cout << out.dump(2) << "\n";
  // Missing bones are findings in the report, not a failure of the command.
  return 0;
}

void SetupModel(Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand("model", "Model files as the importer reads them");
  cmd->require_subcommand(1);
  struct Options {
    std::string file;
    std::string rig;
  };
  // Shared with the callback, because the parsed values must outlive this function.
  auto opts = std::make_shared<Options>();
  auto* info = cmd->add_subcommand(
      "info", "Prints, as JSON, the node tree, the humanoid bone mapping, mesh and material counts and the bind-pose "
              "bounds (metres) of an FBX file");
  info->add_option("FILE", opts->file, "model file, or a built-in garment folder such as Clothing/0000")->required();
  info->add_option("--rig", opts->rig, "rig definition file (default: the standard skeleton's)");
  info->callback([opts, &exitCode] { exitCode = Info(opts->file, opts->rig); });
}

ORVANE_CLI_COMMAND("model", SetupModel);

}  // namespace
}  // namespace orvane::cli
