/*
 * Writes and reads EBML, the tagged binary format beneath Matroska. EbmlBuffer appends id, size
 * and payload to `bytes`, with the highest byte of each number first. Reading goes through a
 * ByteSource, over a file or memory, which refuses ranges past its end. EbmlReader::Next steps
 * from one element to its sibling, and the Read functions then fetch the payload of the element it
 * returned. Next answers false both at the end and on a fault, so callers tell them apart by
 * whether `error` is empty.
 */
#include "platform/k4a/mkv/Ebml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::k4a::mkv {

// Ids already contain their length marker, so the number of bytes follows from the magnitude:
// 0x4286 takes 2, 0x1A45DFA3 takes 4.
void EbmlBuffer::Id(uint32_t id) {
  int n = id >= 0x1000000 ? 4 : id >= 0x10000 ? 3 : id >= 0x100 ? 2 : 1;
  for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
}

void EbmlBuffer::Size(uint64_t size, int width) {
  // Width 0 asks for the shortest field. A field whose data bits are all ones is reserved for an
  // unknown size, so 127 does not fit one byte and is written as 40 7F.
  if (width == 0) {
    width = 1;
    while (width < 8 && size >= (uint64_t{1} << (7 * width)) - 1) ++width;
  }
  // The marker bit sits just above the data bits and tells the reader the width: size 5 in one
  // byte is 0x85.
  const uint64_t value = size | (uint64_t{1} << (7 * width));
  for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Uses the fewest bytes that hold the value, but at least one: 0 takes 1 byte, 300 takes 2 (01
// 2C).
void EbmlBuffer::Uint(uint32_t id, uint64_t value) {
  int n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  Id(id);
  Size(static_cast<uint64_t>(n));
  for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void EbmlBuffer::Float(uint32_t id, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Id(id);
  Size(8);
  for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void EbmlBuffer::String(uint32_t id, const std::string& value) { Binary(id, value.data(), value.size()); }

void EbmlBuffer::Binary(uint32_t id, const void* data, size_t size) {
  Id(id);
  Size(size);
  Raw(data, size);
}

// `total` includes the id and the size field, so the element fills a gap exactly: 10 is 1 + 8 + 1
// zero byte, 8 is 1 + 1 + 6. It must be at least 2.
void EbmlBuffer::Void(size_t total) {
  // Id (1 byte) + an 8-byte size field for room of any length, shorter sizes for tiny voids.
  const int width = total >= 9 ? 8 : 1;
  Id(kIdVoid);
  Size(total - 1 - static_cast<size_t>(width), width);
  bytes.insert(bytes.end(), total - 1 - static_cast<size_t>(width), 0);
}

void EbmlBuffer::Raw(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

namespace {

class FileSource final : public ByteSource {
 public:
  // Takes over the descriptor, which the destructor closes.
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t size) const override {
    // Comparing against the remaining length avoids a sum of offset and size that could overflow.
    if (offset > size_ || size > size_ - offset) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (size > 0) {
      // pread may deliver less than asked, so the loop goes on until all is read. It leaves the
      // file position alone, so reads do not depend on one another.
      const ssize_t got = ::pread(fd_, p, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // 0 means the file ended before the size taken at opening, which counts as a failure.
      if (got <= 0) return false;
      p += got;
      offset += static_cast<uint64_t>(got);
      size -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, void* out, size_t size) const override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    if (size > 0) std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Variable-length integer at `offset`: its length (1..maxLength) and value (with the length
// marker kept when `keepMarker`). Returns 0 on a fault.
int ReadVint(const ByteSource& source, uint64_t offset, uint64_t limit, int maxLength, bool keepMarker,
             uint64_t& value, bool& allOnes) {
  uint8_t first;
  if (offset >= limit || !source.Read(offset, &first, 1)) return 0;
  int length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  // A first byte of 0 leaves the length at 9, more than callers allow. For 40 7F the length is 2,
  // the marker 0x40 and the value without it 127.
  if (length > maxLength || offset + static_cast<uint64_t>(length) > limit) return 0;
  uint8_t rest[8];
  if (length > 1 && !source.Read(offset + 1, rest, static_cast<size_t>(length - 1))) return 0;
  const uint8_t marker = static_cast<uint8_t>(0x80 >> (length - 1));
  value = keepMarker ? first : static_cast<uint8_t>(first & (marker - 1));
  // `marker - 1` masks the data bits of the first byte; all ones there and in the following bytes
  // is the pattern for an unknown size.
  allOnes = (first & (marker - 1)) == marker - 1;
  for (int i = 0; i < length - 1; ++i) {
    value = (value << 8) | rest[i];
    allOnes = allOnes && rest[i] == 0xFF;
  }
  return length;
}

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // Checked on the open descriptor, so the type and size belong to the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file: " + path;
    return nullptr;
  }
  return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes) {
  return std::make_unique<BufferSource>(std::move(bytes));
}

std::string AtOffset(uint64_t offset, const std::string& what) {
  return "at byte " + std::to_string(offset) + ": " + what;
}

// pos_ moves only on success, so after a fault the reader stays at the bad element, while `out`
// may be partly filled.
bool EbmlReader::Next(Element& out, std::string& error, bool allowUnknownSize) {
  error.clear();
  if (pos_ >= end_) return false;
  uint64_t id = 0, size = 0;
  bool allOnes = false;
  // The marker is kept because it is part of the id, whereas the size below is read without it.
  const int idLength = ReadVint(source_, pos_, end_, 4, true, id, allOnes);
  if (idLength == 0) {
    error = AtOffset(pos_, "bad or truncated element id");
    return false;
  }
  const uint64_t sizeOffset = pos_ + static_cast<uint64_t>(idLength);
  const int sizeLength = ReadVint(source_, sizeOffset, end_, 8, false, size, allOnes);
  if (sizeLength == 0) {
    error = AtOffset(sizeOffset, "bad or truncated element size");
    return false;
  }
  out.id = static_cast<uint32_t>(id);
  out.offset = pos_;
  out.dataOffset = sizeOffset + static_cast<uint64_t>(sizeLength);
  if (allOnes) {
    if (!allowUnknownSize) {
      error = AtOffset(pos_, "element of unknown size");
      return false;
    }
    // An unknown size is taken to reach to the end of the parent.
    size = end_ - out.dataOffset;
  }
  // The subtraction cannot wrap: ReadVint accepted the size field only if it ended within end_.
  if (size > end_ - out.dataOffset) {
    error = AtOffset(pos_, "element size " + std::to_string(size) + " runs past its parent");
    return false;
  }
  out.size = size;
  // Moves past the whole payload, so children are skipped along with it.
  pos_ = out.End();
  return true;
}

bool ReadUint(const ByteSource& source, const Element& e, uint64_t& out, std::string& error) {
  uint8_t b[8];
  // A payload of 0 bytes is accepted and reads as 0.
  if (e.size > 8 || !source.Read(e.dataOffset, b, e.size)) {
    error = AtOffset(e.offset, "bad unsigned integer");
    return false;
  }
  out = 0;
  for (uint64_t i = 0; i < e.size; ++i) out = (out << 8) | b[i];
  return true;
}

bool ReadFloat(const ByteSource& source, const Element& e, double& out, std::string& error) {
  uint8_t b[8];
  if ((e.size != 4 && e.size != 8) || !source.Read(e.dataOffset, b, e.size)) {
    error = AtOffset(e.offset, "bad float");
    return false;
  }
  uint64_t bits = 0;
  for (uint64_t i = 0; i < e.size; ++i) bits = (bits << 8) | b[i];
  // Four bytes hold a single-precision number, so the bits go through a float before widening;
  // copied straight into a double they would mean another value.
  if (e.size == 4) {
    const auto narrow = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &narrow, sizeof f);
    out = f;
  } else {
    std::memcpy(&out, &bits, sizeof out);
  }
  return true;
}

bool ReadBinary(const ByteSource& source, const Element& e, size_t maxSize, std::vector<uint8_t>& out,
                std::string& error) {
  // Checked before the resize, so a damaged size cannot trigger a huge allocation.
  if (e.size > maxSize) {
    error = AtOffset(e.offset, "element of " + std::to_string(e.size) + " bytes exceeds the limit of " +
                                   std::to_string(maxSize));
    return false;
  }
  out.resize(static_cast<size_t>(e.size));
  if (!source.Read(e.dataOffset, out.data(), out.size())) {
    error = AtOffset(e.offset, "truncated element");
    return false;
  }
  return true;
}

bool ReadString(const ByteSource& source, const Element& e, size_t maxSize, std::string& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadBinary(source, e, maxSize, bytes, error)) return false;
  out.assign(bytes.begin(), bytes.end());
  // Strings may be padded with NULs.
  const size_t nul = out.find('\0');
  // Cuts at the first NUL, so anything after it is lost even if it is not padding.
  if (nul != std::string::npos) out.resize(nul);
  return true;
}

}  // namespace orvane::k4a::mkv
