#pragma once
// The check of a garment before it enters the catalogue (`add-asset`).
#include <string>

namespace orvane::backend {

// A garment the booths can use: a thumbnail that decodes as a JPEG or PNG image, and a model
// that the importer reads (in its reader program, as the booth does) with a skeleton that the
// garments' rig definition maps as a humanoid. Throws std::runtime_error naming the file and
// what it is not.
void CheckGarmentFiles(const std::string& imagePath, const std::string& modelPath);

}  // namespace orvane::backend
