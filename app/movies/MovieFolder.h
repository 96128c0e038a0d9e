#pragma once
// A movie laid out as a folder for operators and tests: frame_00000.jpg ... (one JPEG per frame),
// bodies.txt (one body-frame line per frame) and frames.csv (index, timeStamp, root x, y, z).
#include "app/movies/format/MovieData.h"

#include <stdexcept>
#include <string>

namespace orvane::movies {

class MovieFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "frames N", "length S", "colorCameraMode M", "first T", "last T", "jpegBytes B", one per line.
std::string MovieInfo(const BodyAndImageMovieData& data);

// Writes the folder: built beside it and moved into place whole, replacing an earlier export
// (or an empty folder) only once complete. Raises MovieFolderError, with nothing written, when a
// body line holds a line break or the folder holds other files, and when a file cannot be written.
void ExportMovie(const BodyAndImageMovieData& data, const std::string& folder);

// Builds a movie from such a folder: the frames listed in frames.csv, in its order.
// Raises MovieFolderError for a missing or malformed file, a frame file that is not a JPEG and a
// time stamp that is not finite or lies before the previous frame's.
BodyAndImageMovieData MakeMovie(const std::string& folder, int32_t colorCameraMode = 0);

// Writes the movie stream atomically (Files::WriteAtomically).
void SaveMovieFile(const BodyAndImageMovieData& data, const std::string& path);

}  // namespace orvane::movies
