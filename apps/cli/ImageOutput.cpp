/*
 * Refuses a picture path before any drawing is done for it. The name is checked first, without
 * touching the disk, and throws a usage error; then come the folder and the path itself, whose
 * problems are runtime errors.
 */
#include "ImageOutput.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Options.h"

namespace orvane::cli {

void CheckImageOutput(const std::string& option, const std::string& path) {
  const std::filesystem::path file(path);
  std::string ext = file.extension().string();
  // Lower case makes LOOK.PNG acceptable; the unsigned char parameter keeps tolower defined for
  // bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") {
    throw UsageError(option, "the name must end in .png, .jpg or .jpeg, not " + path);
  }
  // A bare name such as look.png has no parent path, so the current folder is checked.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) {
    throw std::runtime_error("cannot write " + path + ": the folder " + folder.string() + " does not exist");
  }
  if (!std::filesystem::is_directory(status)) {
    throw std::runtime_error("cannot write " + path + ": " + folder.string() + " is not a folder");
  }
  if (std::filesystem::is_directory(file, error)) throw std::runtime_error("cannot write " + path + ": it is a folder");
}

}  // namespace orvane::cli
