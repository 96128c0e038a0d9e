// Atomic file writes and folders that appear whole (the write side of Files).
#include "engine/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

namespace orvane::Files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = ".orvane-tmp.";
constexpr size_t kSuffixLength = 6;
// Room for the marker and the suffix within a file name of 255 bytes.
constexpr size_t kMaxNameInTemporary = 200;
constexpr std::string_view kSuffixChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Keeps errno across cleanup calls that may change it.
class ErrnoKeeper {
 public:
  // Create it after the call whose errno matters and before the cleanup; the value is put back
  // when the scope ends.
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

// write may take only part of the data: of 100 bytes it may accept 60, and the loop then sends the
// other 40. On failure errno is still the one from write.
bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// An output stream buffer on a file descriptor; large writes bypass the buffer.
class FdOutBuf : public std::streambuf {
 public:
  // There is no flush on destruction and the descriptor is not owned: whoever makes the buffer
  // must flush the stream and close fd.
  explicit FdOutBuf(int fd) : fd_(fd), buffer_(size_t{1} << 16) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  bool Failed() const { return failed_; }

 protected:
  int_type overflow(int_type ch) override {
    // Draining empties the put area, so the character that did not fit now has room. An eof
    // argument asks for the drain alone.
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (static_cast<size_t>(n) < buffer_.size()) return std::streambuf::xsputn(s, n);
    // Buffered bytes go out first, otherwise this block would overtake data written before it.
    if (!Drain() || !WriteFully(fd_, s, static_cast<size_t>(n))) return Fail();
    return n;
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    // A failure is permanent. Part of the buffer may already be in the file, so another attempt
    // could write those bytes twice.
    if (failed_) return false;
    if (!WriteFully(fd_, pbase(), static_cast<size_t>(pptr() - pbase()))) return Fail() != 0;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }
  // The 0 serves both callers: xsputn returns it as "nothing written", and Drain turns it into
  // false.
  int Fail() {
    failed_ = true;
    return 0;
  }

  int fd_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

// A bare "a.txt" has no parent path; "." gives it a folder that can be opened and listed.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// A folder path without its trailing "/", so that it names the folder itself.
fs::path FolderPath(const std::string& path) {
  fs::path p(path);
  return p.filename().empty() && p.has_parent_path() ? p.parent_path() : p;
}

std::string RandomSuffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  // Each character takes one base-62 digit, lowest first: bits of 63 would give "BBAAAA". Names
  // may still collide, also between processes; the exclusive create in CreateTemporary settles
  // that.
  uint64_t bits = random() ^ counter.fetch_add(0x9E3779B97F4A7C15ull);
  std::string suffix(kSuffixLength, 'A');
  for (auto& c : suffix) {
    c = kSuffixChars[bits % kSuffixChars.size()];
    bits /= kSuffixChars.size();
  }
  return suffix;
}

fs::path TemporaryPath(const fs::path& target) {
  // The temporary sits beside the target because rename cannot cross file systems. The longest
  // name is 1 + 200 + 12 + 6 = 219 bytes.
  const std::string name = target.filename().string().substr(0, kMaxNameInTemporary);
  return FolderOf(target) / ("." + name + std::string(kMarker) + RandomSuffix());
}

// Creates a temporary beside `target` with `create` (returns false with errno EEXIST when the
// name is taken); the path, or empty.
template <typename Create>
fs::path CreateTemporary(const fs::path& target, Create create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = TemporaryPath(target);
    if (create(path)) return path;
    // Only a taken name is worth another suffix; other errors would repeat. The last errno stays
    // for the caller.
    if (errno != EEXIST) break;
  }
  return {};
}

// Removes temporaries of ours in `folder` that are older than kStaleTemporaryAge.
void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  const auto oldest = fs::file_time_type::clock::now() - kStaleTemporaryAge;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTemporaryName(it->path().filename().string())) continue;
    std::error_code ignored;
    // last_write_time follows symlinks, so a link gets the maximum time and is never old enough to
    // remove.
    const auto changed = fs::symlink_status(it->path(), ignored).type() == fs::file_type::symlink
                             ? fs::file_time_type::max()
                             : fs::last_write_time(it->path(), ignored);
    // The error check matters: a failed last_write_time returns the minimum time, which would
    // count as stale. remove_all is used because temporaries can be folders.
    if (!ignored && changed < oldest) fs::remove_all(it->path(), ignored);
  }
}

// O_EXCL makes the open fail with EEXIST if the name exists, which CreateTemporary's retry and
// WriteNewFile's guarantee rely on.
int OpenNew(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

// Writes through `fill` to the open descriptor, flushes the data to disk when `sync`; closes it.
bool FillAndClose(int fd, const std::function<bool(std::ostream&)>& fill, bool sync) {
  bool ok = false;
  try {
    FdOutBuf buffer(fd);
    std::ostream out(&buffer);
    ok = fill(out);
    // Up to 64 KiB may still sit in the buffer; without this flush the end of the content would be
    // lost.
    ok = static_cast<bool>(out.flush()) && !buffer.Failed() && ok;
  } catch (...) {
    ::close(fd);
    throw;
  }
  ok = ok && (!sync || ::fsync(fd) == 0);
  // close comes first in the condition so that it runs after a failure too, and its own error
  // counts.
  return ::close(fd) == 0 && ok;
}

// Captures the pointer, not the bytes: the data must outlive the use of the returned function.
std::function<bool(std::ostream&)> Content(const char* data, size_t size) {
  return [data, size](std::ostream& out) {
    return static_cast<bool>(out.write(data, static_cast<std::streamsize>(size)));
  };
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ErrnoKeeper keep;
  ::close(fd);
  return ok;
}

bool IsTemporaryName(std::string_view name) {
  // This length check (at least 19 characters) keeps the substr offsets below from wrapping
  // around.
  if (name.size() < 1 + kMarker.size() + kSuffixLength || name.front() != '.') return false;
  const auto suffix = name.substr(name.size() - kSuffixLength);
  if (suffix.find_first_not_of(kSuffixChars) != std::string_view::npos) return false;
  return name.substr(name.size() - kSuffixLength - kMarker.size(), kMarker.size()) == kMarker;
}

bool WriteAtomically(const std::string& path, const std::function<bool(std::ostream&)>& fill) {
  const fs::path target(path);
  if (target.filename().empty()) {
    errno = EISDIR;
    return false;
  }
  const fs::path folder = FolderOf(target);
  RemoveStaleTemporaries(folder);
  int fd = -1;
  const fs::path temporary = CreateTemporary(target, [&](const fs::path& p) { return (fd = OpenNew(p)) >= 0; });
  if (temporary.empty()) return false;
  bool ok = false;
  try {
    // The order matters: the data is on disk before the rename, so after a crash the target's name
    // does not lead to half-written content.
    ok = FillAndClose(fd, fill, true) && std::rename(temporary.c_str(), target.c_str()) == 0;
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (!ok) {
    ErrnoKeeper keep;
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is a change to the folder, so it is the folder that has to be flushed for the new
  // name to last.
  return SyncFolder(folder.string());
}

bool WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data) {
  return WriteAtomically(path, Content(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool WriteAllText(const std::string& path, std::string_view text) {
  return WriteAtomically(path, Content(text.data(), text.size()));
}

std::string CreateTemporaryFolderFor(const std::string& target) {
  // With "out/model/" left as it is, the temporary would land inside "out/model" instead of beside
  // it.
  const fs::path path = FolderPath(target);
  const fs::path folder = FolderOf(path);
  if (path.filename().empty() || !CreateFolder(folder.string())) return {};
  RemoveStaleTemporaries(folder);
  return CreateTemporary(path, [](const fs::path& p) { return ::mkdir(p.c_str(), 0777) == 0; }).string();
}

bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> data) {
  const int fd = OpenNew(path);
  if (fd < 0) return false;
  // No fsync per file here; ReplaceFolder flushes them together. The unlink below removes only
  // what this call created, since OpenNew refuses existing names.
  if (!FillAndClose(fd, Content(reinterpret_cast<const char*>(data.data()), data.size()), false)) {
    ErrnoKeeper keep;
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool ReplaceFolder(const std::string& folder, const std::string& target) {
  // One flush of the file system for every file in the folder: far cheaper than one per file.
  {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    if (!synced) return false;
  }
  std::error_code ec;
  const fs::path to = FolderPath(target);
  // The link itself is examined, so a symlink to a folder is refused with ENOTDIR like a file.
  const auto existing = fs::symlink_status(to, ec).type();
  if (existing == fs::file_type::not_found) {
    if (std::rename(folder.c_str(), to.c_str()) != 0) return false;
    return SyncFolder(FolderOf(to).string());
  }
  if (existing != fs::file_type::directory) {
    errno = ENOTDIR;
    return false;
  }
  fs::path old = folder;  // holds the old content once exchanged
  // The exchange swaps both names in one step, so afterwards `folder` names the old content, which
  // is what gets deleted below.
  if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // No exchange on this file system: move the old folder aside first.
    old = CreateTemporary(to, [&](const fs::path& p) {
      // rename would silently replace an empty folder of that name, so a taken name is reported
      // here to make CreateTemporary try another.
      if (fs::exists(fs::symlink_status(p, ec))) {
        errno = EEXIST;
        return false;
      }
      return std::rename(to.c_str(), p.c_str()) == 0;
    });
    if (old.empty()) return false;
    if (std::rename(folder.c_str(), to.c_str()) != 0) {
      ErrnoKeeper keep;
      // Puts the old folder back when the new one could not take its place. Between the two
      // renames the target does not exist.
      std::rename(old.c_str(), to.c_str());
      return false;
    }
  }
  // The flush comes before the delete, so the old content is not removed ahead of the new name
  // reaching the disk. A failed delete does not change the result.
  const bool synced = SyncFolder(FolderOf(to).string());
  fs::remove_all(old, ec);
  return synced;
}

}  // namespace orvane::Files
