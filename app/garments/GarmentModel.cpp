/*
 * Reads a garment's model bytes and turns such bytes into a fitted model in the scene. Both steps
 * report failure through an empty result and an error text, so a caller can pass the bytes of the
 * first to the second.
 */
#include "app/garments/GarmentModel.h"

#include "components/rig/GarmentRig.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/rig/HumanoidRig.h"

namespace orvane {

std::optional<std::vector<std::uint8_t>> GarmentModelBytes(const std::string& model, const ModelImportOptions& options,
                                                           std::string& error) {
  // The length test keeps size() - 4 from wrapping below zero. A bare ".fbx" or a mixed-case
  // ".Fbx" ending counts as a built-in name.
  const bool isFile = model.size() > 4 && (model.compare(model.size() - 4, 4, ".fbx") == 0 ||
                                           model.compare(model.size() - 4, 4, ".FBX") == 0);
  // A folder such as "Clothing/0000" becomes the resource "Clothing/0000/model".
  auto bytes = isFile ? Files::ReadAllBytes(model, options.maxFileBytes) : Resources::LoadBytes(model + "/model");
  if (!bytes) {
    error = isFile ? "cannot read " + model + " (missing, unreadable or larger than the import limit)"
                   : "no built-in garment " + model;
  }
  return bytes;
}

std::optional<AvatarFitting> ImportFittedGarment(Engine& engine, const std::vector<std::uint8_t>& bytes,
                                                 const std::string& name, const ModelImportOptions& options,
                                                 bool mirrored, std::string& error) {
  std::string importError;
  SceneObject* model = ImportModel(engine, bytes, ".fbx", options, nullptr, importError);
  if (!model) {
    error = "cannot import " + name + ": " + importError;
    return std::nullopt;
  }
  AvatarControllerSettings controller;
  AvatarScalerSettings scaler;
  if (mirrored) {
    controller.mirroredMovement = true;
    scaler.mirroredAvatar = true;
    // Turned before the fitting, with the same half turn ClothManager gives a worn garment.
    model->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));
  }
  std::string rigError;
  const AvatarFitting fit = FitAvatar(*model, LoadGarmentRig(&rigError), controller, scaler);
  error = rigError;
  if (!fit.rig->IsHuman()) {
    // An earlier rig problem stays in the text, with this message on a new line below it.
    error += (error.empty() ? "" : "\n") + name + " has no humanoid skeleton the rig definition can map";
    return std::nullopt;
  }
  return fit;
}

}  // namespace orvane
