#include "backend/FileStore.h"

#include "backend/ServerLog.h"
#include "backend/Secrets.h"
#include "engine/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <system_error>

namespace orvane::backend {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLegacySideSuffix = ".part";
constexpr std::string_view kSideFolderPrefix = ".upload-";
constexpr const char* kLockName = ".lock";
constexpr const char* kIdentityName = ".identity";

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// An exclusive lock on a folder that ends with the process; -1 when another process holds it.
int LockFolder(const fs::path& folder, bool wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileStore::FileStore(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  lockFd_ = ::open((folder_ / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) ThrowErrno("cannot open lock file in " + folder_.string());
  if (::flock(lockFd_, LOCK_SH) != 0) ThrowErrno("cannot lock " + folder_.string());
  // Made and locked under another name first: a sweep must never find it unlocked.
  const std::string name = RandomKey().substr(0, 16);
  const fs::path made = folder_ / (".new" + std::string(kSideFolderPrefix) + name);
  sideFolder_ = folder_ / (std::string(kSideFolderPrefix) + name);
  if (::mkdir(made.c_str(), 0700) != 0) ThrowErrno("cannot create " + made.string());
  sideLockFd_ = LockFolder(made, true);
  if (sideLockFd_ < 0) ThrowErrno("cannot lock " + made.string());
  if (::rename(made.c_str(), sideFolder_.c_str()) != 0) ThrowErrno("cannot rename " + made.string());
  // The side files' own folder must survive a crash as well as their names in it.
  if (!Files::SyncFolder(folder_.string())) ThrowErrno("cannot sync file folder");
}

FileStore::~FileStore() {
  // Side files still open belong to NewFile objects that remove them; the folder goes when empty.
  std::error_code ignored;
  fs::remove(sideFolder_, ignored);
  if (sideLockFd_ >= 0) ::close(sideLockFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

FileStore::NewFile::NewFile(const FileStore& store, std::string key)
    : store_(&store), key_(std::move(key)), sidePath_(store.sideFolder_ / key_) {
  fd_ = ::open(sidePath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) ThrowErrno("cannot create " + sidePath_.string());
}

FileStore::NewFile::NewFile(NewFile&& other) noexcept
    : store_(other.store_),
      key_(std::move(other.key_)),
      sidePath_(std::move(other.sidePath_)),
      buffer_(std::move(other.buffer_)),
      fd_(other.fd_),
      size_(other.size_),
      finished_(other.finished_),
      kept_(other.kept_) {
  // The object moved from must neither close the descriptor nor remove the file; the null store
  // makes its destructor return at once.
  other.fd_ = -1;
  other.store_ = nullptr;
}

FileStore::NewFile::~NewFile() {
  if (!store_) return;
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) {
    std::error_code ignored;
    fs::remove(sidePath_, ignored);
  }
}

void FileStore::NewFile::Write(const void* data, size_t size) {
  // Uploads arrive in small pieces: they are gathered into writes of about a MiB (the buffer
  // grows to that, so a small file needs no MiB of its own).
  constexpr size_t kBufferBytes = size_t{1} << 20;
  const auto* bytes = static_cast<const char*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  size_ += static_cast<int64_t>(size);
  if (buffer_.size() >= kBufferBytes) Flush();
}

void FileStore::NewFile::Flush() {
  const char* p = buffer_.data();
  size_t size = buffer_.size();
  while (size > 0) {
    // write may take fewer bytes than asked for, so the loop moves on by n until none are left; an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot write " + sidePath_.string());
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

void FileStore::NewFile::Finish() {
  FinishData();
  store_->SyncSideFolder();
}

void FileStore::SyncSideFolder() const {
  if (!Files::SyncFolder(sideFolder_.string())) ThrowErrno("cannot sync " + sideFolder_.string());
}

void FileStore::NewFile::StartWriteback() {
  Flush();
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: failures show in the sync after it
}

void FileStore::NewFile::FinishData() {
  Flush();
  if (::fsync(fd_) != 0) ThrowErrno("cannot sync " + sidePath_.string());
  if (::close(fd_) != 0) {
    fd_ = -1;
    ThrowErrno("cannot close " + sidePath_.string());
  }
  fd_ = -1;
  finished_ = true;
}

void FileStore::NewFile::Keep() {
  if (!finished_ || kept_) return;
  kept_ = true;
  // The row is committed: from here the file is the store's, also when the rename fails.
  if (::rename(sidePath_.c_str(), store_->PathOf(key_).c_str()) != 0) {
    LogLine("cannot move a stored file into place (the next start does): " + std::string(std::strerror(errno)));
  }
}

FileStore::NewFile FileStore::Create() const { return NewFile(*this, RandomKey()); }

fs::path FileStore::PathOf(std::string_view key) const {
  if (!IsRandomKey(key)) throw std::invalid_argument("not a file key");
  return folder_ / std::string(key);
}

FileStore::SweepResult FileStore::Sweep(const std::function<bool(const std::string& key)>& known) const {
  SweepResult result;
  // Upgrading our shared lock succeeds only when no other process holds the folder. The upgrade
  // may drop the shared lock on failure, so it is taken again below in every case.
  const bool alone = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(24);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(ec) && name.starts_with(kSideFolderPrefix) && entry.path() != sideFolder_) {
      // A side-file folder whose lock we can take belongs to a process that has ended.
      const int fd = LockFolder(entry.path(), false);
      if (fd < 0) continue;
      for (const auto& side : fs::directory_iterator(entry.path(), ec)) {
        const std::string key = side.path().filename().string();
        if (IsRandomKey(key) && known(key) && !fs::exists(PathOf(key), ec)) {
          if (::rename(side.path().c_str(), PathOf(key).c_str()) == 0) {
            ++result.recovered;
            continue;
          }
        }
        if (fs::remove(side.path(), ec)) ++result.removed;
      }
      fs::remove(entry.path(), ec);
      ::close(fd);
      continue;
    }
    if (entry.is_directory(ec) && name.starts_with(".new" + std::string(kSideFolderPrefix)) &&
        entry.last_write_time(ec) < fs::file_time_type::clock::now() - std::chrono::hours(1)) {
      // Left by a process that ended while it was starting (an hour is past any start).
      if (const int fd = LockFolder(entry.path(), false); fd >= 0) {
        fs::remove(entry.path(), ec);
        ::close(fd);
      }
      continue;
    }
    if (!entry.is_regular_file(ec) || name.starts_with('.')) continue;
    if (name.ends_with(kLegacySideSuffix)) {
      if (!IsRandomKey(std::string_view(name).substr(0, name.size() - kLegacySideSuffix.size()))) continue;
      if (!alone && entry.last_write_time(ec) > oldest) continue;
      if (fs::remove(entry.path(), ec)) ++result.removed;
    } else if (IsRandomKey(name) && !known(name)) {
      ++result.unknown;
    }
  }
  if (result.recovered > 0 && !Files::SyncFolder(folder_.string())) ThrowErrno("cannot sync file folder");
  if (::flock(lockFd_, LOCK_SH) != 0) ThrowErrno("cannot lock " + folder_.string());
  return result;
}

bool FileStore::HoldsStoredFiles() const {
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (IsRandomKey(entry.path().filename().string())) return true;
  }
  return false;
}

std::optional<std::string> FileStore::Identity() const {
  auto read = Files::ReadAllText((folder_ / kIdentityName).string(), 4096);
  if (!read) return std::nullopt;
  std::string text = std::move(*read);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string FileStore::StampIdentity(const std::string& identity) const {
  // Written beside and linked into place, so the stamp appears whole and only once.
  const fs::path side = sideFolder_ / "identity";
  if (!Files::WriteAllText(side.string(), identity + "\n")) ThrowErrno("cannot write " + side.string());
  const int rc = ::link(side.c_str(), (folder_ / kIdentityName).c_str());
  const int error = errno;
  std::error_code ignored;
  fs::remove(side, ignored);
  if (rc != 0 && error != EEXIST) {
    errno = error;
    ThrowErrno("cannot stamp " + folder_.string());
  }
  if (!Files::SyncFolder(folder_.string())) ThrowErrno("cannot sync file folder");
  auto stamp = Identity();
  if (!stamp) throw std::runtime_error("cannot read the identity stamp of " + folder_.string());
  return *stamp;
}

}  // namespace orvane::backend
