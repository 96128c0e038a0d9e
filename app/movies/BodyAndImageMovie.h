#pragma once
// The handle that the recorder, the player and the transfer helpers pass around: a movie's data
// and the operations on it (loading, frame thinning, image recompression, thumbnail).
#include "app/movies/format/MovieData.h"
#include "engine/graphics/Texture2D.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// The image every colour frame of a movie is decoded to.
struct OrvaneData {
  static constexpr int32_t ImageWidth = 1280;
  static constexpr int32_t ImageHeight = 720;
  static constexpr TextureFormat ImageFormat = TextureFormat::BGRA32;
};

class BodyAndImageMovie {
 public:
  BodyAndImageMovie();

  // Null after decoding a stream whose root object is of another class.
  std::unique_ptr<BodyAndImageMovieData> data;

  int32_t FrameCount() const;
  float Length() const;  // last time stamp minus first; 0 without frames

  // Reads one movie stream. A malformed or truncated stream raises nrbf::FormatError and leaves
  // the movie as it was; nothing is logged for it.
  void Decode(std::istream& stream);
  void Decode(std::span<const uint8_t> bytes);
  // Opens the file, logs "Movie loaded: " and the name, and decodes it. The file is mapped and
  // the frames' JPEGs view the mapping. A file that cannot be opened raises std::runtime_error.
  void Load(const std::string& fileName);

  void AddFrame(BodyAndImageFrame frame);  // a movie without data gets a new, empty one first
  void Clear();
  // Keeps about `ratio` (clamped to 0.1..1) of the frames, evenly spread; frames are moved, not copied.
  void CompressMovie(float ratio);
  // Re-encodes every frame's JPEG at quality trunc(ratio x 100), ratio clamped to 0.1..1.
  void CompressImages(float ratio);
  // JPEG (quality 25) of the middle frame turned by 180 degrees; also writes it at quality 75 to
  // "Texture.jpg" in the working folder (a failure there is logged as a warning). Empty, with
  // the error "Failed to create thumbnail", when there is no frame or it does not decode.
  std::vector<uint8_t> CreateThumbnail();
};

// The ratio after clamping to 0.1..1 (NaN counts as 1).
float ClampMovieRatio(float ratio);

}  // namespace orvane
