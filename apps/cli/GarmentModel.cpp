#include "GarmentModel.h"

#include "Commands.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "components/GarmentRig.h"

namespace orvane::cli {

std::optional<std::vector<std::uint8_t>> ModelBytes(const std::string& model, const ModelImportOptions& options) {
  const bool isFile = model.size() > 4 && (model.compare(model.size() - 4, 4, ".fbx") == 0 ||
                                           model.compare(model.size() - 4, 4, ".FBX") == 0);
  auto bytes = isFile ? Files::ReadAllBytes(model, options.maxFileBytes) : Resources::LoadBytes(model + "/model");
  if (!bytes) {
    PrintError(isFile ? "cannot read " + model + " (missing, unreadable or larger than the import limit)"
                      : "no built-in garment " + model);
  }
  return bytes;
}

std::shared_ptr<const RigDefinition> GarmentRigDefinition() {
  std::string error;
  auto definition = LoadGarmentRig(&error);
  if (!error.empty()) PrintError(error);
  return definition;
}

std::optional<AvatarFitting> ImportFittedGarment(Engine& engine, const std::vector<std::uint8_t>& bytes,
                                                 const std::string& name, const ModelImportOptions& options,
                                                 bool mirrored) {
  std::string error;
  SceneObject* model = ImportModel(engine, bytes, ".fbx", options, nullptr, error);
  if (!model) {
    PrintError("cannot import " + name + ": " + error);
    return std::nullopt;
  }
  AvatarControllerSettings controller;
  AvatarScalerSettings scaler;
  if (mirrored) {
    // Facing the user as a mirror image, as the fitting room shows a garment.
    controller.mirroredMovement = true;
    scaler.mirroredAvatar = true;
    model->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));
  }
  const AvatarFitting fit = FitAvatar(*model, GarmentRigDefinition(), controller, scaler);
  if (!fit.rig->IsHuman()) {
    PrintError(name + " has no humanoid skeleton the rig definition can map");
    return std::nullopt;
  }
  return fit;
}

}  // namespace orvane::cli
