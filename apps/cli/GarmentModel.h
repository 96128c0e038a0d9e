/*
 * Lets commands load garment models and reports on stderr what went wrong. Both functions hand
 * their arguments to the garment library, collect its error text in a local string, print it
 * through PrintError and return the library's result unchanged.
 */
#pragma once
// The garment model a command drives (app/garments/GarmentModel.h), its errors on stderr.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "app/garments/GarmentModel.h"

namespace orvane::cli {

inline std::optional<std::vector<std::uint8_t>> ModelBytes(const std::string& model, const ModelImportOptions& options) {
  std::string error;
  auto bytes = GarmentModelBytes(model, options, error);
  if (!bytes) PrintError(error);
  return bytes;
}

// Messages are printed whenever there is text, even if a fit is returned.
inline std::optional<AvatarFitting> ImportFittedGarment(Engine& engine, const std::vector<std::uint8_t>& bytes,
                                                        const std::string& name, const ModelImportOptions& options,
                                                        bool mirrored) {
  std::string error;
  auto fit = orvane::ImportFittedGarment(engine, bytes, name, options, mirrored, error);
  for (std::size_t start = 0; start < error.size();) {  // one message a line
    // For "a\nb" this prints "a" and then "b"; a newline at the very end adds no empty message.
    const std::size_t end = std::min(error.find('\n', start), error.size());
    PrintError(std::string_view(error).substr(start, end - start));
    start = end + 1;
  }
  return fit;
}

}  // namespace orvane::cli
