#pragma once
// Builds a model from file bytes in memory (FBX and the other formats the reader knows): the
// file's node tree as scene objects with their local transforms as the rest pose, skinned
// meshes and materials with their embedded textures. Nothing outside the bytes is read.
// The bytes may be hostile: every size is bounded and a failure is an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/mesh/MeshMaterial.h"
#include "platform/model/ModelData.h"

namespace orvane {

class Engine;
class SceneObject;

struct ModelImportOptions {
  AlphaMode alphaMode = AlphaMode::Opaque;  // given to every material
  std::size_t maxFileBytes = std::size_t{64} << 20;
  std::size_t maxNodes = 10000;
  std::size_t maxMeshes = 256;
  std::size_t maxMaterials = 256;
  std::size_t maxVertices = 2'000'000;  // over all meshes
  std::size_t maxTriangles = 4'000'000;
  std::size_t maxBones = 1024;          // per mesh
  std::size_t maxTextures = 32;
  std::int64_t maxTexturePixels = std::int64_t{4096} * 4096;  // per texture
  std::size_t maxNameBytes = 1024;
  int maxDepth = 256;
  // ImportModel reads the file in the reader program, orvane-model-reader (the model library
  // is not safe against malformed files), bounded in time, address space and answer size.
  bool isolateReader = true;
  double readerTimeoutSeconds = 30;
  std::uint64_t readerMemoryBytes = std::uint64_t{4} << 30;
  std::size_t readerAnswerBytes = std::size_t{1} << 30;
};

// Reads the bytes into model data in engine conventions. False and `error` on failure.
// `hint` is the file extension (".fbx").
bool ReadModel(std::span<const std::uint8_t> bytes, std::string_view hint, const ModelImportOptions& options,
               ModelData& out, std::string& error);

// ReadModel in the reader program (see ReaderProgram.h): a fault of the reader (a crash, a
// hang, running out of memory) or a missing reader program becomes an error here.
bool ReadModelIsolated(std::span<const std::uint8_t> bytes, std::string_view hint, const ModelImportOptions& options,
                       ModelData& out, std::string& error);

// Checks model data read elsewhere (node order, indices, sizes) against the options.
bool CheckModel(const ModelData& model, const ModelImportOptions& options, std::string& error);

// Scene objects below `parent` (may be null) from checked model data; textures are decoded
// here. Returns the root object, or null and `error` (nothing is left in the scene then).
SceneObject* BuildModel(Engine& engine, const ModelData& model, const ModelImportOptions& options,
                        SceneObject* parent, std::string& error);

// ReadModel (isolated unless switched off), CheckModel and BuildModel in one.
SceneObject* ImportModel(Engine& engine, std::span<const std::uint8_t> bytes, std::string_view hint,
                         const ModelImportOptions& options, SceneObject* parent, std::string& error);

}  // namespace orvane
