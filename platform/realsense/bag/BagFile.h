#pragma once
// The recording container of the second camera family: "#ROSBAG V2.0\n", then records of a
// header (fields "name=value", each length-prefixed) and data, all little-endian. The reader
// walks the chunks in order (connections and messages; no index needed) and checks every length
// against what holds it; its errors name the byte offset. The writer lays out a bag header padded
// to 4096 bytes, uncompressed chunks with their index records, then the connections and chunk
// infos the bag header points at.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orvane::rs::bag {

struct Message {
  uint32_t conn = 0;
  uint64_t timeNs = 0;
  std::span<const uint8_t> data;  // valid until the next call to Next
};

class Reader {
 public:
  // `bytes` must outlive the reader. False with `error` when the file does not start as a bag.
  bool Open(std::span<const uint8_t> bytes, std::string& error);
  // The next message in file order; false at the end (error empty) or on a fault (error set).
  bool Next(Message& out, std::string& error);
  // Topic of a connection seen so far ("" for none).
  const std::string& Topic(uint32_t conn) const;

  static constexpr uint32_t kMaxHeaderBytes = 1u << 20;
  static constexpr uint32_t kMaxChunkBytes = 256u << 20;  // uncompressed

 private:
  struct Cursor {
    std::span<const uint8_t> bytes;
    std::size_t pos = 0;
    uint64_t base = 0;  // file offset of bytes[0], for errors
  };
  struct Record {
    uint64_t offset = 0;
    std::map<std::string, std::span<const uint8_t>> fields;
    std::span<const uint8_t> data;
  };
  static bool ReadRecord(Cursor& c, Record& out, std::string& error);
  bool EnterChunk(const Record& chunk, std::string& error);

  Cursor file_;
  Cursor chunk_;
  bool inChunk_ = false;
  std::vector<uint8_t> inflated_;
  std::map<uint32_t, std::string> topics_;
};

// Writes in parts: TakePending() gives the bytes to append to the file so far (the first part
// starts with a placeholder for the bag header); Finish() appends the tail to the pending bytes
// and returns the bag header record, 4096 bytes to be written over the placeholder at
// kBagHeaderOffset.
class Writer {
 public:
  // Connection ids in the order added.
  uint32_t AddConnection(const std::string& topic, const std::string& type, const std::string& md5,
                         const std::string& definition);
  void Write(uint32_t conn, uint64_t timeNs, std::span<const uint8_t> data);
  std::vector<uint8_t> TakePending();
  std::vector<uint8_t> Finish();
  static constexpr std::size_t kChunkBytes = 768u << 10;
  static constexpr std::size_t kBagHeaderOffset = 13;

 private:
  struct Connection {
    std::string topic, type, md5, definition;
  };
  void Begin();
  void FlushChunk();
  std::vector<uint8_t> ConnectionRecord(uint32_t conn) const;
  std::vector<Connection> connections_;
  std::vector<uint8_t> out_;
  uint64_t drained_ = 0;
  std::vector<uint8_t> chunk_;
  std::vector<bool> connectionInChunk_;
  // Per chunk: its file position, times, and per connection (time, offset in chunk).
  struct ChunkInfo {
    uint64_t pos = 0, start = UINT64_MAX, end = 0;
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint32_t>>> index;
  };
  std::vector<ChunkInfo> chunks_;
  ChunkInfo current_;
};

// The whole file of a writer (its pending bytes with the bag header in place).
std::vector<uint8_t> WholeFile(Writer& writer);

// Little-endian serialization helpers of the message codec.
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutU64(std::vector<uint8_t>& out, uint64_t v);

}  // namespace orvane::rs::bag
