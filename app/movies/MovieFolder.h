#pragma once
// A movie laid out as a folder for operators and tests: frame_00000.jpg ... (one JPEG per frame),
// bodies.txt (one body-frame line per frame) and frames.csv (index, timeStamp, root x, y, z).
#include "app/movies/MovieData.h"

#include <stdexcept>
#include <string>

namespace orvane::movies {

class MovieFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "frames N", "length S", "colorCameraMode M", "first T", "last T", "jpegBytes B", one per line.
std::string MovieInfo(const BodyAndImageMovieData& data);

// Writes the folder (created when missing). Raises MovieFolderError when a file cannot be
// written or a body line holds a line break.
void ExportMovie(const BodyAndImageMovieData& data, const std::string& folder);

// Builds a movie from such a folder: the frames listed in frames.csv, in its order.
// Raises MovieFolderError for a missing or malformed file.
BodyAndImageMovieData MakeMovie(const std::string& folder, int32_t colorCameraMode = 0);

// Writes the movie stream through a temporary file that replaces `path` only when complete.
void SaveMovieFile(const BodyAndImageMovieData& data, const std::string& path);

}  // namespace orvane::movies
