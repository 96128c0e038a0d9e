#pragma once
// The garment model a command drives: its file bytes and the rig definition its bones map by.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/rig/HumanoidRig.h"
#include "platform/model/ModelImporter.h"

namespace orvane::cli {

// The bytes of the model: a file path ending in ".fbx", else a built-in garment folder. None,
// with the error on stderr, when it cannot be read.
std::optional<std::vector<std::uint8_t>> ModelBytes(const std::string& model, const ModelImportOptions& options);

// The garment's rig definition (the built-in garments' shared one), telling when it is broken.
std::shared_ptr<const RigDefinition> GarmentRigDefinition();

}  // namespace orvane::cli
