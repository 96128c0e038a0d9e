/*
 * Resolves the app's data and resource folders from environment variables with fallbacks, and
 * wraps std::filesystem so that failures reach callers as false, an empty string or an empty
 * optional. Folder lookups are not cached: each call reads the environment again, so a changed
 * variable counts from the next call on. Loading a resource runs from Resources::Find, which asks
 * Folder for the base folder, through Files::ReadAllBytes or ReadAllText into the one ReadFile
 * template.
 */
#include "engine/Files.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/Log.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

// Unset and set-but-empty variables both come back empty, so callers move on to their next choice
// in either case.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The length test keeps the root: "/data//" becomes "/data", while "/" stays "/".
std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

template <typename Buffer>
std::optional<Buffer> ReadFile(const std::string& path, std::size_t maxBytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // The limit is checked before the buffer is allocated. A file that shrinks after this point
  // fails the read and gives an empty optional; bytes appended later are left out. An empty file
  // yields an empty buffer, not an empty optional.
  const auto size = fs::file_size(path, ec);
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Buffer data(static_cast<std::size_t>(size), {});
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return data;
}

// $HOME, else the account's home folder from the password database; empty when neither is known.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer is too small for the account's strings. Starting from 16384 bytes, six
  // doublings reach 1 MiB, the last size tried.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // pw_dir points into the local buffer, so it must be copied into a string before returning.
  if (found && found->pw_dir) home = found->pw_dir;
  return home;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

bool IsSafeRelative(const fs::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  // Whole segments are compared: "a/../b" is refused although it would end up below the folder,
  // while "a..b" passes.
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

namespace Files {

std::string PersistentDataPath() {
  // This override is used as given; only the XDG and home fallbacks get an "orvane" subfolder.
  std::string dir = Env("ORVANE_DATA_DIR");
  if (dir.empty()) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    const std::string xdg = Env("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') {
      dir = Join(xdg, "orvane");
    } else {
      const std::string home = HomeFolder();
      if (home.empty()) {
        Log::Error("No data folder: HOME is not set and the account has no home folder; set ORVANE_DATA_DIR");
        return {};
      }
      dir = Join(home, ".local/share/orvane");
    }
  }
  return StripTrailingSlash(dir);
}

std::string WorkingFolder() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder adds no slash, so Join("", "a") gives the relative "a" and not "/a".
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

std::optional<std::vector<std::uint8_t>> ReadAllBytes(const std::string& path, std::size_t maxBytes) {
  return ReadFile<std::vector<std::uint8_t>>(path, maxBytes);
}

std::optional<std::string> ReadAllText(const std::string& path, std::size_t maxBytes) {
  return ReadFile<std::string>(path, maxBytes);
}

bool Copy(const std::string& from, const std::string& to, bool overwrite) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return false;
  // With none, copy_file reports an existing target as an error, so the result is false and the
  // target keeps its content.
  const auto opts = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
  return fs::copy_file(from, to, opts, ec) && !ec;
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(path, ec);
  // create_directories also returns false for a folder that already exists, so the outcome is read
  // from the file system instead. A plain file at the path gives false.
  return fs::is_directory(path, ec);
}

bool CreateParentFolder(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() || CreateFolder(parent.string());
}

bool Delete(const std::string& path) {
  std::error_code ec;
  // remove returns false when there was nothing to delete. It takes an empty folder too, but fails
  // on one with entries.
  return fs::remove(path, ec) && !ec;
}

}  // namespace Files

namespace Resources {

std::string Folder() {
  std::string dir = Env("ORVANE_RESOURCES_DIR");
  // Returned without checking that it exists: a wrong override makes Find come back empty rather
  // than fall through to the other folders.
  if (!dir.empty()) return StripTrailingSlash(dir);
  const std::string exeDir = ExecutableFolder();
  if (!exeDir.empty() && Files::FolderExists(Files::Join(exeDir, "resources"))) {
    return Files::Join(exeDir, "resources");
  }
#ifdef ORVANE_SOURCE_DIR
  const std::string source = Files::Join(ORVANE_SOURCE_DIR, "resources");
  if (Files::FolderExists(source)) return source;
#endif
  return {};
}

std::optional<std::string> Find(std::string_view name) {
  const std::string folder = Folder();
  const fs::path rel(name);
  if (folder.empty() || !IsSafeRelative(rel)) return std::nullopt;
  const fs::path full = fs::path(folder) / rel;
  std::error_code ec;
  if (fs::is_regular_file(full, ec)) return full.string();
  // A name with an extension must match exactly, so "icon.v2" never finds "icon.v2.png".
  if (rel.has_extension() || !fs::is_directory(full.parent_path(), ec)) return std::nullopt;
  // Without an extension: the first file (by name) whose stem matches.
  std::optional<std::string> best;
  for (const auto& entry : fs::directory_iterator(full.parent_path(), ec)) {
    if (!entry.is_regular_file(ec) || entry.path().stem() != rel.filename()) continue;
    // Directory order is unspecified; keeping the smallest path makes the choice repeatable. With
    // "icon.png" and "icon.jpg" present, "icon" gives "icon.jpg".
    if (!best || entry.path().string() < *best) best = entry.path().string();
  }
  return best;
}

bool Exists(std::string_view name) { return Find(name).has_value(); }

std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name) {
  auto path = Find(name);
  return path ? Files::ReadAllBytes(*path) : std::nullopt;
}

std::optional<std::string> LoadText(std::string_view name) {
  auto path = Find(name);
  return path ? Files::ReadAllText(*path) : std::nullopt;
}

}  // namespace Resources
}  // namespace orvane
