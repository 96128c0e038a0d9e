#pragma once
// One downloaded garment ready for loading, and the list the booth keeps for the process.
#include "engine/graphics/Texture2D.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct RawClothItemData {
  int32_t id = 0;
  std::string title;
  std::shared_ptr<Texture2D> image;           // null when the thumbnail failed
  std::optional<std::vector<uint8_t>> file;   // none when the model file failed
};

struct DownloadedAssets {
  // Replaced as a whole when a catalogue download completes.
  static inline std::vector<RawClothItemData> items;
};

}  // namespace orvane
