// Text files of the app's persistent data folder.
#include <string>
#include <string_view>

#include "engine/Files.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {

std::string GetDataFilePath(std::string_view fileName) {
  std::string folder = persistentDataPath.empty() ? Files::PersistentDataPath() : persistentDataPath;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  folder.append(fileName);
  return folder;
}

std::optional<std::string> LoadTextFile(std::string_view fileName) {
  if (fileName.empty()) return std::nullopt;
  const std::string path = GetDataFilePath(fileName);
  if (!Files::FileExists(path)) return std::nullopt;
  return Files::ReadAllText(path);
}

bool SaveTextFile(std::string_view fileName, std::string_view text) {
  if (fileName.empty()) return false;
  return Files::WriteAllText(GetDataFilePath(fileName), text);
}

bool IsFileExists(std::string_view fileName) {
  if (fileName.empty()) return false;
  return Files::FileExists(GetDataFilePath(fileName));
}

}  // namespace orvane::KinectInterop
