// Text files and space-table cache files of the app's persistent data folder.
#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/Files.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {

std::string GetDataFilePath(std::string_view fileName) {
  std::string folder = persistentDataPath.empty() ? Files::PersistentDataPath() : persistentDataPath;
  // Must come before the call to back(), which is undefined on an empty string.
  if (folder.empty()) return {};  // no data folder (logged by the lookup)
  // "data" and "data/" both lead to "data/a.txt" for the name "a.txt".
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  folder.append(fileName);
  return folder;
}

std::optional<std::string> LoadTextFile(std::string_view fileName) {
  // An empty name would otherwise resolve to the data folder itself.
  if (fileName.empty()) return std::nullopt;
  const std::string path = GetDataFilePath(fileName);
  if (!Files::FileExists(path)) return std::nullopt;
  return Files::ReadAllText(path);
}

bool SaveTextFile(std::string_view fileName, std::string_view text) {
  if (fileName.empty()) return false;
  const std::string path = GetDataFilePath(fileName);
  // The && chain fixes the order: the path must exist as a string, then its folder on disk, and
  // only then is the text written. The first failure skips the rest.
  return !path.empty() && Files::CreateParentFolder(path) && Files::WriteAllText(path, text);
}

bool IsFileExists(std::string_view fileName) {
  if (fileName.empty()) return false;
  return Files::FileExists(GetDataFilePath(fileName));
}

}  // namespace orvane::KinectInterop

// ---- Space-table cache files ----

namespace orvane::KinectInterop {

namespace {

// Three floats of four bytes; loading and saving both step through the file by this size.
constexpr std::size_t kSpaceRecordBytes = 12;

// Shifting the bits out lowest byte first makes the file independent of the host's byte order:
// 1.0f, bits 0x3F800000, is stored as 00 00 80 3F. GetFloat reverses this.
void PutFloat(uint8_t* dst, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) dst[k] = static_cast<uint8_t>(bits >> (8 * k));
}

float GetFloat(const uint8_t* src) {
  uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(src[k]) << (8 * k);
  return std::bit_cast<float>(bits);
}

}  // namespace

std::string GetSpaceTablePath(DepthSensorPlatform platform, std::string_view sensorId, bool colorCamera, int width,
                              int height) {
  std::string id(sensorId);
  for (char& c : id) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, pass the "<
    // 0x20" test and be replaced. An id "a/b:1" becomes "a_b_1".
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  const std::string name = "ST-" + ToString(platform) + "-" + id + "-" + (colorCamera ? "color" : "depth") + "-" +
                           std::to_string(width) + "-" + std::to_string(height) + ".bin";
  return GetDataFilePath(name);
}

std::vector<Vector3> LoadSpaceTable(const std::string& path, std::size_t pointCount) {
  std::error_code ec;
  // The error_code overloads report a missing or unreadable path without throwing.
  if (pointCount == 0 || !std::filesystem::is_regular_file(path, ec)) return {};
  const auto size = std::filesystem::file_size(path, ec);
  // With no header in the file, its length is the one check that it fits the requested size: a 2 x
  // 2 table must be exactly 48 bytes.
  if (ec || size != pointCount * kSpaceRecordBytes) return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  // A short read sets the stream's fail state, so a partly filled table is not returned.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return {};
  std::vector<Vector3> table(pointCount);
  for (std::size_t i = 0; i < pointCount; ++i) {
    const uint8_t* p = bytes.data() + i * kSpaceRecordBytes;
    table[i] = Vector3(GetFloat(p), GetFloat(p + 4), GetFloat(p + 8));
  }
  return table;
}

bool SaveSpaceTable(const std::string& path, const std::vector<Vector3>& table) {
  if (table.empty() || path.empty()) return false;
  // The whole file is built in memory first and handed over in a single write.
  std::vector<uint8_t> bytes(table.size() * kSpaceRecordBytes);
  for (std::size_t i = 0; i < table.size(); ++i) {
    uint8_t* p = bytes.data() + i * kSpaceRecordBytes;
    PutFloat(p, table[i].x);
    PutFloat(p + 4, table[i].y);
    PutFloat(p + 8, table[i].z);
  }
  return Files::CreateParentFolder(path) && Files::WriteAllBytes(path, bytes);
}

}  // namespace orvane::KinectInterop
