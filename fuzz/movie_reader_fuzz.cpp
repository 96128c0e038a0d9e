// Feeds arbitrary bytes to the serialization reader and the movie decoder: any input must end
// in a movie, no movie or a FormatError, never in a crash, a hang or unbounded memory.
#include "app/movies/MovieSerializer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // The first byte picks the memory or the stream reader; both see the same stream.
    if (size > 0 && (data[0] & 1)) {
      std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
      orvane::movies::ReadMovieData(in);
    } else {
      orvane::movies::ReadMovieData(std::span(data, size).subspan(size > 0 ? 1 : 0));
    }
  } catch (const orvane::nrbf::FormatError&) {
  }
  return 0;
}
