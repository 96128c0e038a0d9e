#pragma once
// The folder that holds every served file under its random key. A new file is written to a side
// file in a folder of the writing process (".upload-OWNER"), synced there, and renamed into place
// only after the caller committed its row (Keep). A crash leaves at most side files: a side file
// whose row was committed is moved into place by the next sweep, any other is removed. A finished
// file is never removed because the database does not know it: the folder carries an identity
// stamp that ties it to its database (FolderIdentity.h), and a file without a row is only reported.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::backend {

class FileStore {
 public:
  // Creates the folder when missing and the side-file folder of this process, held under an
  // exclusive lock while the object lives (which is how other processes see that it is alive).
  explicit FileStore(std::filesystem::path folder);
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  class NewFile {
   public:
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile();  // removes the side file unless Keep() moved it into place

    const std::string& Key() const { return key_; }
    int64_t Size() const { return size_; }
    const std::filesystem::path& SidePath() const { return sidePath_; }

    void Write(const void* data, size_t size);  // buffered; throws std::system_error
    void Flush();  // writes what Write buffered, so the side file holds every byte
    // Syncs the data and the side file's name: after this the file survives a crash.
    void Finish();
    // Syncs the data only; SyncSideFolder then makes the names of any number of side files last.
    void FinishData();
    // Writes what Write buffered and starts writing it to disk without waiting, so that files
    // finished one after the other reach the disk together.
    void StartWriteback();
    // After the row is committed: renames the side file to its key. A failure is logged; the
    // next sweep moves the file into place.
    void Keep();

   private:
    friend class FileStore;
    NewFile(const FileStore& store, std::string key);
    const FileStore* store_;
    std::string key_;
    std::filesystem::path sidePath_;
    std::vector<char> buffer_;  // bytes not yet written
    int fd_ = -1;
    int64_t size_ = 0;
    bool finished_ = false;
    bool kept_ = false;
  };

  NewFile Create() const;
  // Syncs this process's side-file folder: the names of side files finished before it survive a crash.
  void SyncSideFolder() const;
  // The path of a stored file; the key must have the random-key shape.
  std::filesystem::path PathOf(std::string_view key) const;

  struct SweepResult {
    int removed = 0;    // side files without a row
    int recovered = 0;  // side files whose row was committed, moved into place
    int unknown = 0;    // finished files without a row (kept)
  };
  // Goes through the side-file folders of processes that ended (their lock is free) and side
  // files of the older flat layout ("KEY.part": only when no other process holds the folder, or
  // older than a day). `known` tells whether a row names a key.
  SweepResult Sweep(const std::function<bool(const std::string& key)>& known) const;

  // Whether the folder holds any file of ours (a name of the random-key shape).
  bool HoldsStoredFiles() const;
  // The identity stamp (".identity"), or none.
  std::optional<std::string> Identity() const;
  // Writes the stamp unless one exists; returns the stamp that is there afterwards.
  std::string StampIdentity(const std::string& identity) const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path sideFolder_;
  int lockFd_ = -1;      // shared lock on ".lock": held by every process using the folder
  int sideLockFd_ = -1;  // exclusive lock on this process's side-file folder
};

}  // namespace orvane::backend
