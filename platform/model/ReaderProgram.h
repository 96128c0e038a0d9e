#pragma once
// Where the model reader program is: the path in ORVANE_MODEL_READER when that is set (nothing
// else is tried then), else orvane-model-reader next to the running program (an installed or
// copied set of programs), else the one the build made.
#include <string>

namespace orvane {

// The reader program's absolute path, or false and an `error` naming what was looked for.
bool FindModelReader(std::string& path, std::string& error);

}  // namespace orvane
