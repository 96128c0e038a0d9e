// Feeds arbitrary bytes to the serialization reader and the movie decoder: any input must end
// in a movie, no movie or a FormatError, never in a crash, a hang or unbounded memory. A movie
// that decodes must survive being written and read again unchanged.
#include "app/movies/MovieSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<orvane::BodyAndImageMovieData> movie;
  try {
    // The first byte picks the memory or the stream reader; both see the same stream.
    if (size > 0 && (data[0] & 1)) {
      std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
      movie = orvane::movies::ReadMovieData(in);
    } else {
      movie = orvane::movies::ReadMovieData(std::span(data, size).subspan(size > 0 ? 1 : 0));
    }
  } catch (const orvane::nrbf::FormatError&) {
    return 0;
  }
  if (movie) {
    const auto written = orvane::movies::SerializeMovieData(*movie);
    const auto again = orvane::movies::ReadMovieData(written);
    if (!again || orvane::movies::SerializeMovieData(*again) != written) std::abort();
  }
  return 0;
}
