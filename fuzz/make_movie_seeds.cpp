// Writes seed inputs for the movie reader fuzzer into the folder given as its argument.
#include "app/movies/format/MovieSerializer.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::create_directories(argv[1]);
  // 600 frames leave 424 empty slots in the backing array: a null run in its long form.
  for (int frames : {0, 1, 3, 6, 600}) {
    orvane::BodyAndImageMovieData data;
    data.colorCameraMode = frames;
    for (int i = 0; i < frames; ++i) {
      orvane::BodyAndImageFrame f;
      f.timeStamp = 0.5f * static_cast<float>(i);
      if (frames < 100) f.colorFrameData = {0xFF, 0xD8, static_cast<uint8_t>(i), 0xFF, 0xD9};
      f.bodyFrameData = i % 2 || frames >= 100 ? "" : fmt::format("kb;{};1;2", i);
      f.rootPosition = {1, 2, static_cast<float>(i)};
      data.movieFrames.push_back(f);
    }
    auto bytes = orvane::movies::SerializeMovieData(data);
    for (char selector : {'\0', '\1', '\2'}) {
      std::ofstream out(fmt::format("{}/movie_{}_{}.bytes", argv[1], frames, static_cast<int>(selector)),
                        std::ios::binary);
      out.put(selector);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  return 0;
}
