#pragma once
// A whole file in memory without copying it: a regular file is mapped read-only with its pages
// loaded up front, anything else (a pipe, a device) is read into a buffer. The bytes stay valid
// while the object lives. The project's writers replace files by renaming a finished side file
// over them, which leaves a mapping intact; a file cut short in place by another program while
// it is mapped would fault on access.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane {

class MappedFile {
 public:
  // Throws std::runtime_error ("PATH: cannot open: REASON") when the file cannot be opened,
  // is a folder, or cannot be read.
  static std::shared_ptr<const MappedFile> Open(const std::string& path);

  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  bool Mapped() const { return map_ != nullptr; }

 private:
  MappedFile() = default;

  void* map_ = nullptr;
  std::vector<uint8_t> buffer_;  // contents of a file that cannot be mapped
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace orvane
