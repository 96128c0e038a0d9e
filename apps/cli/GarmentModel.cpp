/*
 * Fetches a garment's model bytes from a file or the built-in resources, and its rig definition,
 * printing errors to stderr for the calling command.
 */
#include "GarmentModel.h"

#include "Commands.h"
#include "engine/Files.h"
#include "components/GarmentRig.h"

namespace orvane::cli {

std::optional<std::vector<std::uint8_t>> ModelBytes(const std::string& model, const ModelImportOptions& options) {
  // Only ".fbx" and ".FBX" count as files; a mixed-case ending is looked up as a built-in folder,
  // so Clothing/0000 loads Clothing/0000/model. The size limit applies to files alone.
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
  // An error is only printed; the caller still gets whatever definition was loaded.
  if (!error.empty()) PrintError(error);
  return definition;
}

}  // namespace orvane::cli
