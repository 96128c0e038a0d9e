#pragma once
// The picture file a drawing command writes, checked before anything is drawn.
#include <string>

namespace orvane::cli {

// Throws UsageError (option: ...) for a name that does not end in .png, .jpg or .jpeg, and
// std::runtime_error ("cannot write PATH: ...") when its folder does not exist or is no folder.
void CheckImageOutput(const std::string& option, const std::string& path);

}  // namespace orvane::cli
