#include "app/movies/MovieFolder.h"

#include "app/movies/MovieSerializer.h"
#include "engine/Files.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::movies {
namespace {

namespace fs = std::filesystem;

// Frame JPEGs above this size are refused when a movie is made from a folder.
constexpr size_t kMaxFrameFileBytes = size_t{64} << 20;

std::string FrameFileName(size_t index) { return fmt::format("frame_{:05}.jpg", index); }

template <typename T>
T ParseNumber(std::string_view text, const std::string& where) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw MovieFolderError(fmt::format("{}: '{}' is not a number", where, text));
  }
  return value;
}

std::string ReadText(const fs::path& path) {
  auto text = Files::ReadAllText(path.string());
  if (!text) throw MovieFolderError(fmt::format("cannot read {}", path.string()));
  return std::move(*text);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  if (!Files::WriteAllBytes(path.string(), bytes)) throw MovieFolderError(fmt::format("cannot write {}", path.string()));
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string MovieInfo(const BodyAndImageMovieData& data) {
  const auto& frames = data.movieFrames;
  uint64_t jpegBytes = 0;
  for (const auto& f : frames) jpegBytes += f.colorFrameData.size();
  const float first = frames.empty() ? 0.0f : frames.front().timeStamp;
  const float last = frames.empty() ? 0.0f : frames.back().timeStamp;
  return fmt::format("frames {}\nlength {}\ncolorCameraMode {}\nfirst {}\nlast {}\njpegBytes {}\n", frames.size(),
                     last - first, data.colorCameraMode, first, last, jpegBytes);
}

void ExportMovie(const BodyAndImageMovieData& data, const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) throw MovieFolderError(fmt::format("cannot create folder {}", folder));
  std::string bodies;
  std::string csv = "index,timeStamp,x,y,z\n";
  for (size_t i = 0; i < data.movieFrames.size(); ++i) {
    const auto& f = data.movieFrames[i];
    if (f.bodyFrameData.find_first_of("\r\n") != std::string::npos) {
      throw MovieFolderError(fmt::format("the body line of frame {} holds a line break", i));
    }
    WriteFile(fs::path(folder) / FrameFileName(i), f.colorFrameData);
    bodies += f.bodyFrameData;
    bodies += '\n';
    csv += fmt::format("{},{},{},{},{}\n", i, f.timeStamp, f.rootPosition.x, f.rootPosition.y, f.rootPosition.z);
  }
  WriteFile(fs::path(folder) / "bodies.txt", Bytes(bodies));
  WriteFile(fs::path(folder) / "frames.csv", Bytes(csv));
}

BodyAndImageMovieData MakeMovie(const std::string& folder, int32_t colorCameraMode) {
  const fs::path dir(folder);
  const auto rows = Lines(ReadText(dir / "frames.csv"));
  const auto bodies = Lines(ReadText(dir / "bodies.txt"));
  BodyAndImageMovieData data;
  data.colorCameraMode = colorCameraMode;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& row = rows[r];
    const std::string where = fmt::format("frames.csv line {}", r + 1);
    if (row.empty() || (r == 0 && row.rfind("index", 0) == 0)) continue;
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (;;) {
      size_t comma = row.find(',', start);
      cells.emplace_back(std::string_view(row).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (cells.size() != 5) throw MovieFolderError(where + ": expected index,timeStamp,x,y,z");
    const auto index = ParseNumber<size_t>(cells[0], where);
    BodyAndImageFrame frame;
    frame.timeStamp = ParseNumber<float>(cells[1], where);
    frame.rootPosition = {ParseNumber<float>(cells[2], where), ParseNumber<float>(cells[3], where),
                          ParseNumber<float>(cells[4], where)};
    if (index >= bodies.size()) throw MovieFolderError(fmt::format("bodies.txt has no line for frame {}", index));
    frame.bodyFrameData = bodies[index];
    const std::string jpeg = (dir / FrameFileName(index)).string();
    auto bytes = Files::ReadAllBytes(jpeg, kMaxFrameFileBytes);
    if (!bytes) throw MovieFolderError(fmt::format("cannot read {} (missing, unreadable or larger than 64 MiB)", jpeg));
    frame.colorFrameData = std::move(*bytes);
    data.movieFrames.push_back(std::move(frame));
    ++data.movieFramesVersion;
  }
  return data;
}

void SaveMovieFile(const BodyAndImageMovieData& data, const std::string& path) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    bool written = false;
    if (out) {
      try {
        WriteMovieData(data, out);
        written = static_cast<bool>(out.flush());
      } catch (const std::exception&) {
      }
    }
    if (!written) {
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw MovieFolderError(fmt::format("cannot write {}", temporary));
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw MovieFolderError(fmt::format("cannot replace {}", path));
  }
}

}  // namespace orvane::movies
