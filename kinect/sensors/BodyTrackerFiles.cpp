/*
 * Brings a fixed list of library and model files from a tools folder into a target folder.
 * CopySdkFiles resolves the folder through SdkToolsFolder and passes each name to CopyFolderFile,
 * which decides for itself whether a copy is needed. The filesystem queries and copies report
 * through an error_code, so a missing or locked file does not throw a filesystem error and the
 * remaining names are still tried.
 */
#include "kinect/sensors/BodyTrackerFiles.h"

#include <filesystem>
#include <system_error>

#include "engine/Log.h"

namespace orvane::BodyTracking {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap around for a tail longer than the
  // string.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string WithSlash(std::string folder) {
  if (!EndsWith(folder, "/") && !EndsWith(folder, "\\")) folder += "/";
  return folder;
}

}  // namespace

std::string DefaultSdkToolsFolder() {
#ifdef _WIN32
  return "C:/Program Files/Azure Kinect Body Tracking SDK/tools";
#else
  return "";
#endif
}

std::string SdkToolsFolder(std::string folder) {
  // A trailing backslash already ends the folder.
  folder = WithSlash(std::move(folder));
  // WithSlash adds a forward slash even to a backslash path, hence the mixed form: "C:\sdk\tools"
  // arrives here as "C:\sdk\tools/" and must not get a second "tools/".
  if (!EndsWith(folder, "/tools/") && !EndsWith(folder, "\\tools\\") && !EndsWith(folder, "\\tools/"))
    folder += "tools/";
  return folder;
}

const std::vector<std::string>& SdkFileNames() {
  static const std::vector<std::string> names = {"cublas64_100.dll", "cudart64_100.dll", "cudnn64_7.dll",
                                                 "onnxruntime.dll",  "vcomp140.dll",     "dnn_model_2_0.onnx"};
  return names;
}

void CopySdkFiles(const std::string& folder, const std::string& targetFolder) {
  const std::string tools = SdkToolsFolder(folder);
  std::error_code ec;
  if (!fs::is_directory(tools, ec)) Log::Warning("BT-Folder not found: " + tools);
  for (const std::string& name : SdkFileNames()) CopyFolderFile(tools, name, targetFolder);
}

bool CopyFolderFile(std::string sourceFolderPath, const std::string& fileName, std::string targetFolderPath) {
  sourceFolderPath = WithSlash(std::move(sourceFolderPath));
  targetFolderPath = WithSlash(std::move(targetFolderPath));
  const fs::path source = sourceFolderPath + fileName;
  const fs::path target = targetFolderPath + fileName;
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    Log::Warning("File not found: " + source.string() + ". Trying to find it in resources...");
    return false;
  }
  // copy_file does not create folders, so the target folder and its missing parents are made
  // first.
  if (!fs::is_directory(targetFolderPath, ec)) fs::create_directories(targetFolderPath, ec);
  const auto sourceTime = fs::last_write_time(source, ec);
  // Length and time must both match for the copy to be skipped.
  if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) == fs::file_size(source, ec) &&
      fs::last_write_time(target, ec) == sourceTime)
    return true;
  Log::Info("Copying '" + fileName + "' from " + sourceFolderPath + " to '" + targetFolderPath + "'");
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  // The copy takes the source's time, so that the next start finds it up to date.
  if (!ec) fs::last_write_time(target, sourceTime, ec);
  return fs::is_regular_file(target, ec);
}

}  // namespace orvane::BodyTracking
