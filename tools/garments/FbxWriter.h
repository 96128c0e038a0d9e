#pragma once
// Writes a garment on the standard skeleton as an FBX file (centimetres, right-handed, y up,
// facing +z, as FBX files are by default).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/garments/GarmentShapes.h"

namespace orvane::garments {

// `texture` (JPEG bytes) is embedded for the striped parts. False and `error` on failure.
bool WriteGarmentFbx(const Garment& garment, const std::vector<std::uint8_t>& texture, const std::string& path,
                     std::string& error);

}  // namespace orvane::garments
