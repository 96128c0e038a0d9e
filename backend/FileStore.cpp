/*
 * Stores files in one folder under random keys, so that a file appears under its key only once it
 * is completely written. A NewFile gathers data in a buffer and writes it to a side file; Finish
 * syncs that file and renames it to its key. If a NewFile is destroyed before it is finished and
 * kept, it removes what it has written. Each store holds a shared lock on the folder, by which
 * RemoveOrphans can tell whether others are using it.
 */
#include "backend/FileStore.h"

#include "backend/Secrets.h"
#include "engine/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace orvane::backend {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSideSuffix = ".part";
constexpr const char* kLockName = ".lock";

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

FileStore::FileStore(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
  // descriptor and hold the lock on.
  lockFd_ = ::open((folder_ / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) ThrowErrno("cannot open lock file in " + folder_.string());
  if (::flock(lockFd_, LOCK_SH) != 0) ThrowErrno("cannot lock " + folder_.string());
}

FileStore::~FileStore() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

FileStore::NewFile::NewFile(const FileStore& store, std::string key)
    : store_(&store), key_(std::move(key)), sidePath_(store.folder_ / (key_ + std::string(kSideSuffix))) {
  // O_EXCL turns an existing side file into an error, so that two writers never share one.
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
  std::error_code ignored;
  if (!finished_) {
    fs::remove(sidePath_, ignored);
  } else if (!kept_) {
    fs::remove(store_->PathOf(key_), ignored);
  }
}

void FileStore::NewFile::Write(const void* data, size_t size) {
  // Uploads arrive in small pieces: they are gathered into writes of about a MiB.
  constexpr size_t kBufferBytes = size_t{1} << 20;
  const auto* bytes = static_cast<const char*>(data);
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  // Counts the bytes accepted, including those still in the buffer.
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
  Flush();
  // Synced before the rename, so that after a crash the key does not name a file whose content
  // never reached the disk.
  if (::fsync(fd_) != 0) ThrowErrno("cannot sync " + sidePath_.string());
  if (::close(fd_) != 0) {
    // Marked as closed even on failure, which keeps the destructor from closing the same number
    // again.
    fd_ = -1;
    ThrowErrno("cannot close " + sidePath_.string());
  }
  fd_ = -1;
  if (::rename(sidePath_.c_str(), store_->PathOf(key_).c_str()) != 0) ThrowErrno("cannot rename " + sidePath_.string());
  // Set before the folder is synced: if that fails, the destructor looks for the file under its
  // key and no longer under the side name.
  finished_ = true;
  if (!Files::SyncFolder(store_->folder_.string())) ThrowErrno("cannot sync file folder");
}

FileStore::NewFile FileStore::Create() const { return NewFile(*this, RandomKey()); }

fs::path FileStore::PathOf(std::string_view key) const {
  if (!IsRandomKey(key)) throw std::invalid_argument("not a file key");
  return folder_ / std::string(key);
}

int FileStore::RemoveOrphans(const std::function<bool(const std::string& key)>& known) const {
  // Upgrading our shared lock succeeds only when no other process holds the folder. The upgrade
  // may drop the shared lock on failure, so it is taken again below in every case.
  const bool alone = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(24);
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) continue;
    bool orphan = false;
    if (name.ends_with(kSideSuffix)) {
      // The key is what stands before the suffix; side files with other names are left alone.
      orphan = IsRandomKey(std::string_view(name).substr(0, name.size() - kSideSuffix.size()));
    } else if (IsRandomKey(name)) {
      orphan = !known(name);
    }
    if (!orphan) continue;
    // With others in the folder, a file from the last 24 hours may be one they are still writing
    // or have yet to record. An orphan an hour old thus stays, and one two days old goes.
    if (!alone && entry.last_write_time() > oldest) continue;
    std::error_code ec;
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  if (::flock(lockFd_, LOCK_SH) != 0) ThrowErrno("cannot lock " + folder_.string());
  return removed;
}

}  // namespace orvane::backend
