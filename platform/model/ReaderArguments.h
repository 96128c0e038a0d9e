#pragma once
// The command line of the model reader program (orvane-model-reader): the file type hint, the
// read bounds and the reader's own limits as "--name=value" elements. The file comes on the
// reader's standard input, the answer (ModelWire) goes to its standard output.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/model/ModelImporter.h"

namespace orvane {

inline constexpr const char* kModelReaderProgram = "orvane-model-reader";

struct ReaderRequest {
  std::string hint;
  ModelImportOptions options;     // the read bounds; the rest is the caller's
  std::uint64_t cpuSeconds = 0;   // 0: no limit
  std::uint64_t memoryBytes = 0;  // address space; 0: no limit
};

// The arguments after the program name.
std::vector<std::string> ReaderArguments(const ReaderRequest& request);
// Every element must be a known "--name=value" with a value in range. False and `error` otherwise.
bool ParseReaderArguments(std::span<const char* const> args, ReaderRequest& out, std::string& error);

}  // namespace orvane
