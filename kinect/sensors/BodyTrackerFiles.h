#pragma once
// The body tracker's runtime and model files, copied from its install folder into the working
// folder where the tracker looks for them.
#include <string>
#include <vector>

namespace orvane::BodyTracking {

// The install folder of the tracker's tools on Windows; elsewhere none (the loader finds the
// libraries and no copy is made).
std::string DefaultSdkToolsFolder();
// `folder` with a trailing "/" and "tools/" appended unless it ends in a tools folder.
std::string SdkToolsFolder(std::string folder);
const std::vector<std::string>& SdkFileNames();
// Copies the tracker's files from the tools folder below `folder` into `targetFolder`, with a
// warning for a missing folder or file.
void CopySdkFiles(const std::string& folder, const std::string& targetFolder);

// Copies sourceFolder/fileName into targetFolder unless a file of the same length and
// last-write time is there; false when the source is missing or the copy did not appear.
bool CopyFolderFile(std::string sourceFolderPath, const std::string& fileName, std::string targetFolderPath);

}  // namespace orvane::BodyTracking
