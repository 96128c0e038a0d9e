#pragma once
// The binary element format of recording files: element ids, a writer that builds elements in
// memory, and a bounded reader over a byte source. The reader checks every size against its
// parent and the source, and reports each error with the byte offset it was found at.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orvane::k4a::mkv {

// Element ids (with their length marker bits).
enum ElementId : uint32_t {
  kIdEbml = 0x1A45DFA3,
  kIdEbmlVersion = 0x4286,
  kIdEbmlReadVersion = 0x42F7,
  kIdEbmlMaxIdLength = 0x42F2,
  kIdEbmlMaxSizeLength = 0x42F3,
  kIdDocType = 0x4282,
  kIdDocTypeVersion = 0x4287,
  kIdDocTypeReadVersion = 0x4285,
  kIdVoid = 0xEC,
  kIdSegment = 0x18538067,
  kIdSeekHead = 0x114D9B74,
  kIdSeek = 0x4DBB,
  kIdSeekId = 0x53AB,
  kIdSeekPosition = 0x53AC,
  kIdInfo = 0x1549A966,
  kIdTimecodeScale = 0x2AD7B1,
  kIdDuration = 0x4489,
  kIdTitle = 0x7BA9,
  kIdMuxingApp = 0x4D80,
  kIdWritingApp = 0x5741,
  kIdTracks = 0x1654AE6B,
  kIdTrackEntry = 0xAE,
  kIdTrackNumber = 0xD7,
  kIdTrackUid = 0x73C5,
  kIdTrackType = 0x83,
  kIdFlagLacing = 0x9C,
  kIdName = 0x536E,
  kIdCodecId = 0x86,
  kIdCodecPrivate = 0x63A2,
  kIdDefaultDuration = 0x23E383,
  kIdVideo = 0xE0,
  kIdPixelWidth = 0xB0,
  kIdPixelHeight = 0xBA,
  kIdAttachments = 0x1941A469,
  kIdAttachedFile = 0x61A7,
  kIdFileName = 0x466E,
  kIdFileMimeType = 0x4660,
  kIdFileData = 0x465C,
  kIdFileUid = 0x46AE,
  kIdTags = 0x1254C367,
  kIdTag = 0x7373,
  kIdTargets = 0x63C0,
  kIdTargetType = 0x63CA,
  kIdTagTrackUid = 0x63C5,
  kIdTagAttachmentUid = 0x63C6,
  kIdSimpleTag = 0x67C8,
  kIdTagName = 0x45A3,
  kIdTagString = 0x4487,
  kIdCluster = 0x1F43B675,
  kIdTimecode = 0xE7,
  kIdSimpleBlock = 0xA3,
  kIdBlockGroup = 0xA0,
  kIdBlock = 0xA1,
  kIdBlockDuration = 0x9B,
  kIdCues = 0x1C53BB6B,
  kIdCuePoint = 0xBB,
  kIdCueTime = 0xB3,
  kIdCueTrackPositions = 0xB7,
  kIdCueTrack = 0xF7,
  kIdCueClusterPosition = 0xF1,
};

// Elements built in memory.
class EbmlBuffer {
 public:
  void Id(uint32_t id);
  // Size field; `width` 0 = the shortest form, else exactly `width` bytes (1..8).
  void Size(uint64_t size, int width = 0);
  void Uint(uint32_t id, uint64_t value);
  void Float(uint32_t id, double value);
  void String(uint32_t id, const std::string& value);
  void Binary(uint32_t id, const void* data, size_t size);
  void Master(uint32_t id, const EbmlBuffer& content) { Binary(id, content.bytes.data(), content.bytes.size()); }
  // Void element of exactly `total` bytes (at least 2).
  void Void(size_t total);
  void Raw(const void* data, size_t size);

  std::vector<uint8_t> bytes;
};

// Random-access bytes (a file or memory).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`; false when they are not all there.
  virtual bool Read(uint64_t offset, void* out, size_t size) const = 0;
};

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string& error);
std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes);

struct Element {
  uint32_t id = 0;
  uint64_t offset = 0;      // of the id
  uint64_t dataOffset = 0;  // of the content
  uint64_t size = 0;        // of the content
  uint64_t End() const { return dataOffset + size; }
};

// Reads the elements of one parent, [begin, end) of a source.
class EbmlReader {
 public:
  EbmlReader(const ByteSource& source, uint64_t begin, uint64_t end) : source_(source), pos_(begin), end_(end) {}
  // Next child; false at the end (error empty) or on a fault (error set). A child of unknown
  // size is accepted only when `allowUnknownSize`, and then runs to the parent's end.
  bool Next(Element& out, std::string& error, bool allowUnknownSize = false);
  uint64_t Position() const { return pos_; }

 private:
  const ByteSource& source_;
  uint64_t pos_, end_;
};

// Content of a leaf element; false with an error naming the offset when it does not fit.
bool ReadUint(const ByteSource& source, const Element& e, uint64_t& out, std::string& error);
bool ReadFloat(const ByteSource& source, const Element& e, double& out, std::string& error);
bool ReadString(const ByteSource& source, const Element& e, size_t maxSize, std::string& out, std::string& error);
bool ReadBinary(const ByteSource& source, const Element& e, size_t maxSize, std::vector<uint8_t>& out,
                std::string& error);

std::string AtOffset(uint64_t offset, const std::string& what);

}  // namespace orvane::k4a::mkv
