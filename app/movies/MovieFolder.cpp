/*
 * Converts a movie between its in-memory form, a folder of plain files and a single movie file.
 * Export checks the data and the target first, writes everything into a side folder and then swaps
 * that into place. Import goes through frames.csv row by row and uses each row's index to fetch
 * the matching body line and JPEG. Both directions depend on the same file names and on line i of
 * bodies.txt belonging to frame i. Failures found here are raised as MovieFolderError.
 */
#include "app/movies/MovieFolder.h"

#include "app/movies/format/MovieSerializer.h"
#include "engine/Files.h"
#include "platform/image/ImageCodec.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::movies {
namespace {

namespace fs = std::filesystem;

// Frame JPEGs above this size are refused when a movie is made from a folder.
constexpr size_t kMaxFrameFileBytes = size_t{64} << 20;

// Pads to at least five digits and grows beyond that: 7 gives frame_00007.jpg and 100000 gives
// frame_100000.jpg. IsExportFileName must accept whatever is produced here, or a later export
// would refuse to replace the folder.
std::string FrameFileName(size_t index) { return fmt::format("frame_{:05}.jpg", index); }

// The whole cell must be a number of type T. Empty text, leading spaces, trailing characters and
// values out of range are refused; "1.5" read as size_t stops at the point and fails.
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

// Splits at line feeds and drops one carriage return before each. Empty lines in the middle are
// kept, since the position of a line in bodies.txt is its frame index, while a final line feed
// adds no extra line: "a\r\n\nb\n" gives "a", "" and "b".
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

// A view without a copy, so the text must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Describes the current errno, so call it before another library call can overwrite it.
std::string Reason() { return std::strerror(errno); }

// Turns a failed write into an exception, which takes WriteExport straight to the cleanup in
// ExportMovie.
void WriteNewFile(const fs::path& path, std::span<const uint8_t> bytes) {
  if (!Files::WriteNewFile(path.string(), bytes)) {
    throw MovieFolderError(fmt::format("cannot write {}: {}", path.string(), Reason()));
  }
}

// Names that an export writes: frame_NNNNN.jpg (five digits or more), bodies.txt, frames.csv.
bool IsExportFileName(std::string_view name) {
  if (name == "bodies.txt" || name == "frames.csv") return true;
  constexpr std::string_view prefix = "frame_", suffix = ".jpg";
  // The shortest valid name has 6 + 5 + 4 = 15 characters. Testing the length first also keeps the
  // subtraction below from wrapping around.
  if (name.size() < prefix.size() + 5 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// An export replaces only an earlier export or an empty folder, never a folder with other files.
void CheckReplaceable(const fs::path& folder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused rather than replaced.
  const auto type = fs::symlink_status(folder, ec).type();
  if (type == fs::file_type::not_found) return;
  if (type != fs::file_type::directory) throw MovieFolderError(fmt::format("{} exists and is no folder", folder.string()));
  for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    if (!IsExportFileName(it->path().filename().string()) || !it->is_regular_file(ec)) {
      throw MovieFolderError(fmt::format("{} holds {}, which no movie export writes: export into a new or empty folder",
                                         folder.string(), it->path().filename().string()));
    }
  }
  // A failure to open or advance the listing ends the loop early, so the error is looked at here;
  // otherwise a half-read folder would pass as replaceable.
  if (ec) throw MovieFolderError(fmt::format("cannot list {}: {}", folder.string(), ec.message()));
}

void WriteExport(const BodyAndImageMovieData& data, const fs::path& folder) {
  std::string bodies;
  std::string csv = "index,timeStamp,x,y,z\n";
  for (size_t i = 0; i < data.movieFrames.size(); ++i) {
    const auto& f = data.movieFrames[i];
    WriteNewFile(folder / FrameFileName(i), f.colorFrameData);
    // Each frame gets a line, even an empty one, so that line numbers and frame indices stay in
    // step.
    bodies += f.bodyFrameData;
    bodies += '\n';
    // The default float format is the shortest text that reads back to the same value, so
    // MakeMovie gets the exact time stamps and positions.
    csv += fmt::format("{},{},{},{},{}\n", i, f.timeStamp, f.rootPosition.x, f.rootPosition.y, f.rootPosition.z);
  }
  WriteNewFile(folder / "bodies.txt", Bytes(bodies));
  WriteNewFile(folder / "frames.csv", Bytes(csv));
}

}  // namespace

// Without frames the time stamps and the length are 0, and front() and back() are not touched.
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
  // Checked before anything is created on disk. A break inside the body of frame 2 would move the
  // body of frame 3, and those after it, to the wrong line on import.
  for (size_t i = 0; i < data.movieFrames.size(); ++i) {
    if (data.movieFrames[i].bodyFrameData.find_first_of("\r\n") != std::string::npos) {
      throw MovieFolderError(fmt::format("the body line of frame {} holds a line break", i));
    }
  }
  fs::path target = fs::absolute(fs::path(folder)).lexically_normal();
  // A path such as "out/" has an empty last part after normalising. Dropping it makes the target
  // "out", so that the side folder is made beside it and not inside.
  if (target.filename().empty()) target = target.parent_path();
  CheckReplaceable(target);
  // The export is built in a side folder and moved into place whole, so an interrupted export
  // never leaves a folder that mixes two movies.
  const std::string side = Files::CreateTemporaryFolderFor(target.string());
  if (side.empty()) throw MovieFolderError(fmt::format("cannot create a folder beside {}: {}", target.string(), Reason()));
  try {
    WriteExport(data, side);
    if (!Files::ReplaceFolder(side, target.string())) {
      throw MovieFolderError(fmt::format("cannot move the export into {}: {}", target.string(), Reason()));
    }
  } catch (...) {
    // The error code overload does not throw for a failed removal, so the original exception is
    // the one that reaches the caller.
    std::error_code ignored;
    fs::remove_all(side, ignored);
    throw;
  }
}

// The row's index, not its position, selects the data: "3,0.5,0,0,0" takes the fourth line of
// bodies.txt and frame_00003.jpg. Rows can therefore be removed or repeated without renaming
// files, as long as the time stamps do not go backwards.
BodyAndImageMovieData MakeMovie(const std::string& folder, int32_t colorCameraMode) {
  const fs::path dir(folder);
  const auto rows = Lines(ReadText(dir / "frames.csv"));
  const auto bodies = Lines(ReadText(dir / "bodies.txt"));
  BodyAndImageMovieData data;
  data.colorCameraMode = colorCameraMode;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& row = rows[r];
    const std::string where = fmt::format("frames.csv line {}", r + 1);
    // Blank rows are skipped, and the heading is optional: it is recognised only in the first row.
    if (row.empty() || (r == 0 && row.rfind("index", 0) == 0)) continue;
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (;;) {
      size_t comma = row.find(',', start);
      // The cells are views into the row, which stays alive in `rows`. Two commas in a row give an
      // empty cell, which ParseNumber then refuses.
      cells.emplace_back(std::string_view(row).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (cells.size() != 5) throw MovieFolderError(where + ": expected index,timeStamp,x,y,z");
    const auto index = ParseNumber<size_t>(cells[0], where);
    BodyAndImageFrame frame;
    frame.timeStamp = ParseNumber<float>(cells[1], where);
    // from_chars accepts "inf" and "nan", so they have to be refused here; a NaN would also slip
    // through the order check below. Equal time stamps are allowed.
    if (!std::isfinite(frame.timeStamp)) throw MovieFolderError(fmt::format("{}: time stamp {} is not finite", where, cells[1]));
    if (!data.movieFrames.empty() && frame.timeStamp < data.movieFrames.back().timeStamp) {
      throw MovieFolderError(fmt::format("{}: time stamp {} is before the previous frame's {}", where, cells[1],
                                         data.movieFrames.back().timeStamp));
    }
    frame.rootPosition = {ParseNumber<float>(cells[2], where), ParseNumber<float>(cells[3], where),
                          ParseNumber<float>(cells[4], where)};
    if (index >= bodies.size()) throw MovieFolderError(fmt::format("bodies.txt has no line for frame {}", index));
    frame.bodyFrameData = bodies[index];
    const std::string jpeg = (dir / FrameFileName(index)).string();
    auto bytes = Files::ReadAllBytes(jpeg, kMaxFrameFileBytes);
    if (!bytes) throw MovieFolderError(fmt::format("cannot read {} (missing, unreadable or larger than 64 MiB)", jpeg));
    // The type is judged from the bytes, not from the file name.
    if (ImageCodec::DetectImageType(*bytes) != ImageCodec::ImageFileType::Jpeg) {
      throw MovieFolderError(fmt::format("{} is not a JPEG", jpeg));
    }
    frame.colorFrameData = std::move(*bytes);
    data.movieFrames.push_back(std::move(frame));
    ++data.movieFramesVersion;
  }
  return data;
}

void SaveMovieFile(const BodyAndImageMovieData& data, const std::string& path) {
  std::string failure;
  // Exceptions from the serializer become a false return, so that WriteAtomically sees an ordinary
  // failure. Their text is kept and preferred over errno in the final message.
  const bool written = Files::WriteAtomically(path, [&](std::ostream& out) {
    try {
      WriteMovieData(data, out);
      return true;
    } catch (const std::exception& e) {
      failure = e.what();
      return false;
    }
  });
  if (!written) throw MovieFolderError(fmt::format("cannot write {}: {}", path, failure.empty() ? Reason() : failure));
}

}  // namespace orvane::movies
