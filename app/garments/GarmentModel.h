#pragma once
// A garment model to drive: its bytes (a model file, or a built-in garment by its folder) and
// its import into a scene, fitted with an avatar controller and scaler on the garment rig.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/AvatarFitting.h"
#include "platform/model/ModelImporter.h"

namespace orvane {

class Engine;

// The bytes of `model`: a file path ending in ".fbx" (at most options.maxFileBytes), else a
// built-in garment folder ("Clothing/0000"). None, with `error` set, when it cannot be read.
std::optional<std::vector<std::uint8_t>> GarmentModelBytes(const std::string& model, const ModelImportOptions& options,
                                                           std::string& error);

// Imports the garment into the engine and fits it (FitAvatar on the garment rig), mirrored
// (turned 180 degrees, mirrored movement and avatar, as the fitting room shows a garment) when
// asked. None, with `error` set, when it does not import or has no humanoid skeleton the rig
// maps; `error` may also carry a rig problem the fitting survived.
std::optional<AvatarFitting> ImportFittedGarment(Engine& engine, const std::vector<std::uint8_t>& bytes,
                                                 const std::string& name, const ModelImportOptions& options,
                                                 bool mirrored, std::string& error);

}  // namespace orvane
