/*
 * Holds one movie's frames in memory and reads, thins, re-encodes and previews them. Reading
 * builds a whole new data object and then swaps it in, and thinning does the same with the frames
 * it keeps, while image recompression changes the frames in place. The data pointer can be null,
 * so code that touches frames first checks it or goes through the frame count, which is 0 in that
 * case.
 */
#include "app/movies/BodyAndImageMovie.h"

#include "app/movies/format/MovieSerializer.h"
#include "app/movies/MovieUtils.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/MappedFile.h"
#include "platform/image/ImageCodec.h"
#include "platform/nrbf/Nrbf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace orvane {

BodyAndImageMovie::BodyAndImageMovie() : data(std::make_unique<BodyAndImageMovieData>()) {}

int32_t BodyAndImageMovie::FrameCount() const { return data ? static_cast<int32_t>(data->movieFrames.size()) : 0; }

float BodyAndImageMovie::Length() const {
  if (FrameCount() == 0) return 0;
  return data->movieFrames.back().timeStamp - data->movieFrames.front().timeStamp;
}

// The assignment happens after the reader has returned, so an exception leaves the old data in
// place.
void BodyAndImageMovie::Decode(std::istream& stream) {
  data = movies::ReadMovieData(stream);
  Log::Info("Movie Decoded!");
}

void BodyAndImageMovie::Decode(std::span<const uint8_t> bytes) {
  data = movies::ReadMovieData(bytes);
  Log::Info("Movie Decoded!");
}

void BodyAndImageMovie::Load(const std::string& fileName) {
  std::shared_ptr<const MappedFile> file;
  try {
    file = MappedFile::Open(fileName);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("Cannot open movie file {}", e.what()));
  }
  Log::Info("Movie loaded: " + fileName);
  // The span is taken before the shared pointer is moved into the reader. Handing over the pointer
  // keeps the mapping alive for as long as frames view it.
  const auto bytes = file->Bytes();
  try {
    data = movies::ReadMovieData(bytes, std::move(file));
  } catch (const nrbf::FormatError& e) {
    throw std::runtime_error(fileName + " is not a try-on movie: " + e.what());  // names the file
  }
  Log::Info("Movie Decoded!");
}

void BodyAndImageMovie::AddFrame(BodyAndImageFrame frame) {
  if (!data) data = std::make_unique<BodyAndImageMovieData>();
  data->movieFrames.push_back(std::move(frame));
  // The version goes up with each change to the frame list, here and in Clear.
  ++data->movieFramesVersion;
}

void BodyAndImageMovie::Clear() {
  if (!data) return;
  data->movieFrames.clear();
  ++data->movieFramesVersion;
}

float ClampMovieRatio(float ratio) {
  // std::clamp would hand NaN back unchanged, because its comparisons with NaN are false, and the
  // later casts to an integer would then be undefined.
  if (std::isnan(ratio)) return 1.0f;
  return std::clamp(ratio, 0.1f, 1.0f);
}

void BodyAndImageMovie::CompressMovie(float ratio) {
  ratio = ClampMovieRatio(ratio);
  const int32_t count = FrameCount();
  auto thinned = std::make_unique<BodyAndImageMovieData>();
  if (data) thinned->colorCameraMode = data->colorCameraMode;
  if (count >= 1) {
    const float n = static_cast<float>(count);
    // The ratio is at most 1, so the step is at least 1 and no frame is picked, and moved from,
    // twice. Ten frames at ratio 0.8 give 10 / 8 = 1.25, which keeps frames 0, 1, 2, 3, 5, 6, 7
    // and 8.
    const float step = n / std::trunc(ratio * n);  // +inf for a zero divisor: frame 0 alone
    float p = 0.0f;
    do {
      thinned->movieFrames.push_back(std::move(data->movieFrames[static_cast<size_t>(std::trunc(p))]));
      ++thinned->movieFramesVersion;
      const float next = p + step;
      if (!(next > p)) break;  // past 2^24 frames a float step of 1 no longer advances
      p = next;
    } while (p < n);
  }
  data = std::move(thinned);
  Log::Info("Movie Compressed");
}

void BodyAndImageMovie::CompressImages(float ratio) {
  if (!data) return;
  // The clamped ratio gives a quality from 10 to 100; 0.5 becomes 50.
  const int quality = static_cast<int>(std::trunc(ClampMovieRatio(ratio) * 100.0f));
  for (size_t i = 0; i < data->movieFrames.size(); ++i) {
    auto& frame = data->movieFrames[i];
    Texture2D image(OrvaneData::ImageWidth, OrvaneData::ImageHeight, OrvaneData::ImageFormat);
    if (!ImageCodec::LoadImage(image, frame.colorFrameData, ImageCodec::ImageExpectation::Jpeg())) {
      Log::Warning(fmt::format("Frame {} is not a readable JPEG; its image is kept as it is", i));
      continue;
    }
    auto encoded = ImageCodec::EncodeToJPG(image, quality);
    // An empty result means the encoder failed, so the frame keeps its earlier JPEG.
    if (!encoded.empty()) frame.colorFrameData = std::move(encoded);
  }
}

std::vector<uint8_t> BodyAndImageMovie::CreateThumbnail() {
  const int32_t count = FrameCount();
  Texture2D image(OrvaneData::ImageWidth, OrvaneData::ImageHeight, OrvaneData::ImageFormat);
  // The zero test comes first and so also covers null data. Ten frames use index 5, a single frame
  // index 0.
  if (count == 0 || !ImageCodec::LoadImage(image, data->movieFrames[static_cast<size_t>(count / 2)].colorFrameData,
                                                   ImageCodec::ImageExpectation::Jpeg())) {
    Log::Error("Failed to create thumbnail");
    return {};
  }
  const Texture2D rotated = Utils::K4ATexToWorldCoord(image);
  std::vector<uint8_t> thumbnail = ImageCodec::EncodeToJPG(rotated, 25);

  // The side file must not cost the thumbnail (and with it an upload) when it cannot be written.
  const std::string sideFile = Files::Join(Files::WorkingFolder(), "Texture.jpg");
  const auto preview = ImageCodec::EncodeToJPG(rotated, 75);
  if (preview.empty() || !Files::WriteAllBytes(sideFile, preview)) {
    Log::Warning("Failed to write " + sideFile);
  }
  return thumbnail;
}

namespace Utils {

// Turns the picture by 180 degrees: pixel (0, 0) lands at (1279, 719). A larger source is cropped,
// and a smaller one fills only the far corner of the result.
Texture2D K4ATexToWorldCoord(const Texture2D& source) {
  constexpr int W = OrvaneData::ImageWidth;
  constexpr int H = OrvaneData::ImageHeight;
  Texture2D result(W, H, OrvaneData::ImageFormat);
  const int width = std::min(W, source.Width());
  const int height = std::min(H, source.Height());
  if (source.Format() == OrvaneData::ImageFormat && source.HasPixels()) {
    const auto src = source.RawData();
    auto dst = result.RawData();
    for (int y = 0; y < height; ++y) {
      // Rows are stepped by the source's full width, not the cropped one, so a wider source still
      // starts each row at the right pixel. The output pointer starts at the last pixel of the
      // mirrored row and runs backwards.
      const uint8_t* in = src.data() + (static_cast<size_t>(y) * static_cast<size_t>(source.Width())) * 4;
      uint8_t* out = dst.data() + (static_cast<size_t>(H - 1 - y) * W + static_cast<size_t>(W - 1)) * 4;
      for (int x = 0; x < width; ++x, in += 4, out -= 4) std::memcpy(out, in, 4);
    }
    return result;
  }
  // Other pixel formats are converted pixel by pixel through GetPixel32 and SetPixel32.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) result.SetPixel32(W - 1 - x, H - 1 - y, source.GetPixel32(x, y));
  }
  return result;
}

}  // namespace Utils
}  // namespace orvane
