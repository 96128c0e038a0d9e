/*
 * Parses the garments' shared rig anew on each call and falls back to the standard rig if the text
 * is absent or does not parse; a missing text leaves error untouched.
 */
#include "components/rig/GarmentRig.h"

#include "engine/Files.h"
#include "engine/rig/RigDefinition.h"
#include "engine/rig/StandardSkeleton.h"

namespace orvane {

std::shared_ptr<const RigDefinition> LoadGarmentRig(std::string* error) {
  if (auto text = Resources::LoadText("Clothing/rig")) {
    std::string why;
    if (auto def = RigDefinition::Parse(*text, &why)) return std::make_shared<const RigDefinition>(std::move(*def));
    if (error) *error = "the built-in rig definition is broken: " + why;
  }
  return StandardRigDefinition();
}

}  // namespace orvane
