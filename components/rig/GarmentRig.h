#pragma once
// The rig definition the built-in garments share ("Clothing/rig"), else the standard skeleton's.
#include <memory>
#include <string>

namespace orvane {

struct RigDefinition;

// `error` (may be null) tells why the built-in one was not used when it exists but is broken.
std::shared_ptr<const RigDefinition> LoadGarmentRig(std::string* error = nullptr);

}  // namespace orvane
