#pragma once
// The camera family's backends by name (the text after "realsense:"): "simulated[:SCENE.json]",
// "playback:FILE.bag".
// A new backend is one file and one row in RsBackends.cpp.
#include <memory>
#include <string>
#include <vector>

#include "platform/realsense/RsPipeline.h"

namespace orvane::rs {

struct BackendKind {
  std::string name;
  std::string usage;  // e.g. "simulated[:SCENE.json]"
  // The backend for the text after "NAME:" (empty without one); false with `error`.
  bool (*make)(const std::string& argument, std::shared_ptr<ContextBackend>& out, std::string& error);
};

const std::vector<BackendKind>& BackendKinds();
// The backend of "NAME[:ARGUMENT]"; false with `error` (and `unknownName` when no row has the name).
bool MakeContextBackend(const std::string& spec, std::shared_ptr<ContextBackend>& out, std::string& error,
                        bool& unknownName);

}  // namespace orvane::rs
