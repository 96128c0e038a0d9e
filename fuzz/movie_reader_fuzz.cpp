// Feeds arbitrary bytes to the serialization reader and the movie decoder: any input must end
// in a movie, no movie or a FormatError, never in a crash, a hang or unbounded memory. A movie
// that decodes must survive being written and read again unchanged.
#include "app/movies/format/MovieSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<orvane::BodyAndImageMovieData> movie;
  try {
    // The first byte picks the stream reader, the memory reader whose frames view a buffer they
    // keep alive, or the memory reader that copies; all see the same stream.
    const auto stream = std::span(data, size).subspan(size > 0 ? 1 : 0);
    if (size > 0 && (data[0] & 1)) {
      std::istringstream in(std::string(stream.begin(), stream.end()));
      movie = orvane::movies::ReadMovieData(in);
    } else if (size > 0 && (data[0] & 2)) {
      auto buffer = std::make_shared<const std::vector<uint8_t>>(stream.begin(), stream.end());
      const std::span<const uint8_t> bytes(*buffer);
      movie = orvane::movies::ReadMovieData(bytes, std::move(buffer));
    } else {
      movie = orvane::movies::ReadMovieData(stream);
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
