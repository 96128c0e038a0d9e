#pragma once
// The folder that holds every served file under its random key. A new file is written to a side
// file, synced and renamed into place only when complete; the caller commits its row after that
// and keeps the file, or the file is removed again. A crash leaves at most files without rows,
// which the next start removes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::backend {

class FileStore {
 public:
  // Creates the folder when missing and holds a shared lock on it while the object lives.
  explicit FileStore(std::filesystem::path folder);
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  class NewFile {
   public:
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile();  // removes the side file, or the finished file unless Keep() was called

    const std::string& Key() const { return key_; }
    int64_t Size() const { return size_; }
    const std::filesystem::path& SidePath() const { return sidePath_; }

    void Write(const void* data, size_t size);  // buffered; throws std::system_error
    void Flush();  // writes what Write buffered, so the side file holds every byte
    // Syncs the data, renames the side file to its key and syncs the folder.
    void Finish();
    void Keep() { kept_ = true; }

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
  // The path of a stored file; the key must have the random-key shape.
  std::filesystem::path PathOf(std::string_view key) const;

  // Removes side files and files whose key `known` does not accept. While another process
  // holds the folder too, only leftovers older than a day are removed, since that process may be
  // between writing a file and committing its row. Returns the number of files removed.
  int RemoveOrphans(const std::function<bool(const std::string& key)>& known) const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  int lockFd_ = -1;
};

}  // namespace orvane::backend
