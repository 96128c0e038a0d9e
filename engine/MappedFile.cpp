/*
 * Opens a file and presents its bytes through one pointer and size, whichever of two ways supplied
 * them. A non-empty regular file is mapped; a pipe, a device or a regular file whose mapping
 * failed is read into a buffer instead. An opened descriptor is closed on every way out of Open,
 * exceptions included, while the mapping stays valid without it until the destructor unmaps it.
 */
#include "engine/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvane {
namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
  throw std::runtime_error(path + ": cannot " + what + ": " + std::strerror(error));
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::Open(const std::string& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) Fail(path, "open", errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) Fail(path, "inspect", errno);
  if (S_ISDIR(info.st_mode)) Fail(path, "read", EISDIR);

  std::shared_ptr<MappedFile> result(new MappedFile());
  if (S_ISREG(info.st_mode)) {
    const auto size = static_cast<size_t>(info.st_size);
    // mmap rejects a length of 0, so this case returns a null data pointer with size 0.
    if (size == 0) return result;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
    if (map != MAP_FAILED) {
      result->map_ = map;
      result->data_ = static_cast<const uint8_t*>(map);
      result->size_ = size;
      return result;
    }
  }
  // Not mappable: read what the descriptor delivers.
  auto& buffer = result->buffer_;
  size_t used = 0;
  for (;;) {
    // Leaves at least 64 KiB free for each read. The first pass allocates 1 MiB; with 1,000,000
    // bytes used, 48,576 remain, so the buffer doubles to 2 MiB.
    if (buffer.size() - used < 65536) buffer.resize(std::max<size_t>(buffer.size() * 2, 1 << 20));
    const ssize_t got = ::read(file.fd, buffer.data() + used, buffer.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path, "read", errno);
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  buffer.resize(used);
  buffer.shrink_to_fit();
  result->data_ = buffer.data();
  result->size_ = buffer.size();
  return result;
}

MappedFile::~MappedFile() {
  if (map_) ::munmap(map_, size_);
}

}  // namespace orvane
