/*
 * Tries out a garment's thumbnail and model before they enter the catalogue, by loading both with
 * the engine's own code. The image is decoded first, then the model is imported into a temporary
 * engine and tested against the garment rig. The first failure throws, and nothing is stored here.
 */
#include "backend/commands/GarmentCheck.h"

#include <stdexcept>

#include "components/rig/GarmentRig.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/graphics/Texture2D.h"
#include "engine/rig/HumanoidRig.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"

namespace orvane::backend {

void CheckGarmentFiles(const std::string& imagePath, const std::string& modelPath) {
  constexpr std::size_t kMaxThumbnailBytes = std::size_t{64} << 20;
  const auto image = Files::ReadAllBytes(imagePath, kMaxThumbnailBytes);
  if (!image) throw std::runtime_error("cannot read " + imagePath + " (missing, unreadable or larger than 64 MiB)");
  Texture2D thumbnail;
  // Having the bytes is not enough: they must decode, so a truncated image is refused here.
  if (!ImageCodec::LoadImage(thumbnail, *image)) {
    throw std::runtime_error(imagePath + " is not a thumbnail: no complete JPEG or PNG image of at most 4096 x 3072");
  }
  const ModelImportOptions options;
  const auto model = Files::ReadAllBytes(modelPath, options.maxFileBytes);
  if (!model) throw std::runtime_error("cannot read " + modelPath + " (missing, unreadable or too large)");
  // The engine lives only for this call; the imported objects are needed just for the rig test.
  Engine engine;
  std::string error;
  SceneObject* root = ImportModel(engine, *model, ".fbx", options, nullptr, error);
  if (!root) throw std::runtime_error(modelPath + " is not a garment model the booths can load: " + error);
  // IsHuman() tells whether the rig definition found a humanoid in the imported skeleton.
  auto* rig = root->AddComponent<HumanoidRig>(LoadGarmentRig());
  if (!rig->IsHuman()) throw std::runtime_error(modelPath + " has no humanoid skeleton the garments' rig definition maps");
}

}  // namespace orvane::backend
