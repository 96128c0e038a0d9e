// Feeds arbitrary bytes to the model importer as an FBX file, the way the app imports: the file
// is read by the reader program, and the answer is decoded, checked and built here. Any input must
// end in a model or an error, never in a crash, a hang or unbounded memory of this process.
// With ORVANE_MODEL_FUZZ_IN_PROCESS=1 the reader runs in this process instead, which also shows
// the faults of the model library itself (it has known ones, see docs/ARCHITECTURE.md).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "platform/model/ModelImporter.h"
#include "platform/model/ModelWire.h"

namespace {

class NullSink : public orvane::LogSink {
 public:
  void Write(orvane::LogLevel, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullSink sink;
  static const bool inProcess = [] {
    orvane::Log::SetSink(&sink);
    const char* v = std::getenv("ORVANE_MODEL_FUZZ_IN_PROCESS");
    return v && std::string(v) == "1";
  }();
  orvane::ModelImportOptions options;
  options.maxFileBytes = 1 << 20;
  options.maxVertices = 200'000;
  options.maxTriangles = 400'000;
  options.readerTimeoutSeconds = 5;
  orvane::ModelData model;
  std::string error;
  const bool read = inProcess ? orvane::ReadModel(std::span(data, size), ".fbx", options, model, error)
                              : orvane::ReadModelIsolated(std::span(data, size), ".fbx", options, model, error);
  if (!read) return 0;
  // What the reader program hands over must come back whole.
  orvane::ModelData copy;
  if (!orvane::DecodeModelData(orvane::EncodeModelData(model), copy, error) || copy.nodes.size() != model.nodes.size() ||
      copy.meshes.size() != model.meshes.size()) {
    std::abort();
  }
  orvane::Engine engine;
  orvane::BuildModel(engine, model, options, nullptr, error);
  return 0;
}
