// Feeds arbitrary bytes to the model importer as an FBX file: any input must end in a model or
// an error, never in a crash, a hang or unbounded memory. Models that read are also built.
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
  static bool once = (orvane::Log::SetSink(&sink), true);
  (void)once;
  orvane::ModelImportOptions options;
  options.maxFileBytes = 1 << 20;
  options.maxVertices = 200'000;
  options.maxTriangles = 400'000;
  orvane::ModelData model;
  std::string error;
  if (!orvane::ReadModel(std::span(data, size), ".fbx", options, model, error)) return 0;
  // What the child process hands over must come back whole.
  orvane::ModelData copy;
  if (!orvane::DecodeModelData(orvane::EncodeModelData(model), copy, error) || copy.nodes.size() != model.nodes.size() ||
      copy.meshes.size() != model.meshes.size()) {
    std::abort();
  }
  orvane::Engine engine;
  orvane::BuildModel(engine, model, options, nullptr, error);
  return 0;
}
