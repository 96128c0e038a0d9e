#pragma once
// Files and folders of the app, and the built-in resources. Paths are UTF-8 strings;
// no operation throws: failures come back as false or an empty optional.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

namespace Files {

// Largest file ReadAllBytes/ReadAllText accept unless told otherwise (1 GiB).
inline constexpr std::size_t kDefaultMaxReadBytes = std::size_t{1} << 30;

// The app's persistent data folder, without a trailing "/": $ORVANE_DATA_DIR, else
// $XDG_DATA_HOME/orvane when XDG_DATA_HOME is absolute, else $HOME/.local/share/orvane with the
// account's home folder when HOME is unset. Empty (and an error in the log) when there is no home
// folder. Only looked up: writers make the folder (CreateFolder) when they need it.
std::string PersistentDataPath();
// The process's working folder.
std::string WorkingFolder();
// `folder` + "/" + `name`, without doubling a trailing "/".
std::string Join(std::string_view folder, std::string_view name);

bool Exists(const std::string& path);  // a file or a folder
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// The whole file; empty when missing, unreadable or larger than maxBytes.
std::optional<std::vector<std::uint8_t>> ReadAllBytes(const std::string& path,
                                                      std::size_t maxBytes = kDefaultMaxReadBytes);
std::optional<std::string> ReadAllText(const std::string& path, std::size_t maxBytes = kDefaultMaxReadBytes);

// Writing. A file is replaced atomically: its content goes to a temporary of a unique name in
// the target's folder (".<name>.orvane-tmp.XXXXXX"), is flushed to disk and renamed over the
// target, and the folder is flushed. Readers see the old content or the whole new one; of two
// writers to one file the later rename wins, each file whole. A failed write leaves the old file
// and no temporary; one whose process died leaves its temporary, and temporaries of that pattern
// older than kStaleTemporaryAge are removed whenever something is next written to their folder.
// The folder must exist. On failure errno tells why.
inline constexpr std::chrono::hours kStaleTemporaryAge{24};
// True for a name of that pattern (a temporary file or folder of these functions).
bool IsTemporaryName(std::string_view fileName);

bool WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data);
bool WriteAllText(const std::string& path, std::string_view text);
// The same for content that `fill` writes to a stream; false from `fill` abandons the write, and
// so does an exception, which is passed on.
bool WriteAtomically(const std::string& path, const std::function<bool(std::ostream&)>& fill);

// A folder built in full before it appears. CreateTemporaryFolderFor makes a new empty folder of
// the temporary pattern beside `target` (whose parent is created when missing); empty on failure.
// WriteNewFile writes a file that must not exist yet. ReplaceFolder flushes the folder's files to
// disk, moves the folder to `target` (exchanging it atomically with an existing `target` folder
// where the file system can; never over a file), removes the old content and flushes the parent.
std::string CreateTemporaryFolderFor(const std::string& target);
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> data);
bool ReplaceFolder(const std::string& folder, const std::string& target);
// Flushes a folder's entries (new, renamed or removed names) to disk; file systems that cannot
// sync folders count as done. On failure errno tells why.
bool SyncFolder(const std::string& folder);

bool Copy(const std::string& from, const std::string& to, bool overwrite = true);
// Makes the folder and its missing parents; true when it exists afterwards.
bool CreateFolder(const std::string& path);
// Makes the folder that holds `path` (CreateFolder); true as well when `path` names no folder.
bool CreateParentFolder(const std::string& path);
bool Delete(const std::string& path);

}  // namespace Files

namespace Resources {

// The built-in resources folder: $ORVANE_RESOURCES_DIR, else "resources" next to the
// executable, else the source tree's "resources". Empty when none exists.
std::string Folder();
// Full path of a resource. A name without an extension also matches a file of that name
// with any extension ("Clothing/0001/model" finds "model.fbx"). Names are relative paths
// below the folder; absolute names and ".." segments find nothing.
std::optional<std::string> Find(std::string_view name);
bool Exists(std::string_view name);
std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name);
std::optional<std::string> LoadText(std::string_view name);

}  // namespace Resources

}  // namespace orvane
