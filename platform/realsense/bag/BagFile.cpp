/*
 * Reads and writes a bag recording as a run of length-prefixed records. Reader::Open checks the
 * start of the file; each Next then pulls records through ReadRecord, from the file or from the
 * chunk that EnterChunk has opened, until a message turns up, and notes the connections it meets
 * in topics_. Writer gathers messages in chunk_, moves full chunks with their index into out_, and
 * TakePending hands those bytes over while drained_ keeps later file positions right. Finish comes
 * after the last Write, and one more TakePending then fetches the tail.
 */
#include "platform/realsense/bag/BagFile.h"

#include <cstring>
#include <memory>

#include <lz4frame.h>

namespace orvane::rs::bag {
namespace {

constexpr char kMagic[] = "#ROSBAG V2.0\n";
constexpr std::size_t kMagicSize = sizeof(kMagic) - 1;
enum Op : uint8_t { kMessage = 0x02, kBagHeader = 0x03, kIndex = 0x04, kChunk = 0x05, kChunkInfo = 0x06, kConnection = 0x07 };

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

std::string At(uint64_t offset) { return "offset " + std::to_string(offset) + ": "; }

// The length counts the name, the "=" and the value but not its own four bytes: the op field has
// length 2 + 1 + 1 = 4 and takes 8 bytes in all.
void PutField(std::vector<uint8_t>& out, const std::string& name, const void* value, std::size_t size) {
  PutU32(out, static_cast<uint32_t>(name.size() + 1 + size));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back('=');
  const auto* v = static_cast<const uint8_t*>(value);
  out.insert(out.end(), v, v + size);
}
void PutField(std::vector<uint8_t>& out, const std::string& name, const std::string& value) {
  PutField(out, name, value.data(), value.size());
}
void PutFieldU32(std::vector<uint8_t>& out, const std::string& name, uint32_t v) {
  std::vector<uint8_t> b;
  PutU32(b, v);
  PutField(out, name, b.data(), b.size());
}
void PutFieldU64(std::vector<uint8_t>& out, const std::string& name, uint64_t v) {
  std::vector<uint8_t> b;
  PutU64(b, v);
  PutField(out, name, b.data(), b.size());
}
// A time is two 32-bit numbers, whole seconds and then the remaining nanoseconds: 1500000000 ns
// becomes 1 and 500000000.
void PutFieldTime(std::vector<uint8_t>& out, const std::string& name, uint64_t ns) {
  std::vector<uint8_t> b;
  PutU32(b, static_cast<uint32_t>(ns / 1000000000u));
  PutU32(b, static_cast<uint32_t>(ns % 1000000000u));
  PutField(out, name, b.data(), b.size());
}
void PutRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& header, std::span<const uint8_t> data) {
  PutU32(out, static_cast<uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}
std::vector<uint8_t> OpField(Op op) {
  std::vector<uint8_t> h;
  const uint8_t v = op;
  PutField(h, "op", &v, 1);
  return h;
}

bool FieldU32(const std::map<std::string, std::span<const uint8_t>>& f, const char* name, uint32_t& out) {
  const auto it = f.find(name);
  if (it == f.end() || it->second.size() != 4) return false;
  out = U32(it->second.data());
  return true;
}

}  // namespace

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Starting from a fresh Reader drops the topics and the chunk of an earlier Open. The header
// record is read for its op alone; its index position and counts go unused because Next walks the
// records in order.
bool Reader::Open(std::span<const uint8_t> bytes, std::string& error) {
  *this = Reader{};
  if (bytes.size() < kMagicSize || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0)
    return error = At(0) + "not a recording (no \"#ROSBAG V2.0\" line)", false;
  file_ = {bytes, kMagicSize, 0};
  Record header;
  if (!ReadRecord(file_, header, error)) return false;
  const auto op = header.fields.find("op");
  if (op == header.fields.end() || op->second.size() != 1 || op->second[0] != kBagHeader)
    return error = At(header.offset) + "the first record is not the bag header", false;
  return true;
}

// Each length is compared with what is left by subtraction, not by adding it to a position, so a
// huge length cannot wrap round and pass. The cursor moves on once header and data have both been
// checked. The spans in `out` point into c.bytes and last no longer than that buffer.
bool Reader::ReadRecord(Cursor& c, Record& out, std::string& error) {
  out = Record{};
  out.offset = c.base + c.pos;
  const std::size_t left = c.bytes.size() - c.pos;
  if (left < 4) return error = At(out.offset) + "record cut short (" + std::to_string(left) + " bytes left)", false;
  const uint32_t headerLen = U32(c.bytes.data() + c.pos);
  if (headerLen > kMaxHeaderBytes || headerLen > left - 4)
    return error = At(out.offset) + "record header of " + std::to_string(headerLen) + " bytes runs past its end (" +
                   std::to_string(left - 4) + " bytes left)",
           false;
  const uint8_t* h = c.bytes.data() + c.pos + 4;
  for (uint32_t at = 0; at < headerLen;) {
    const uint64_t fieldOffset = out.offset + 4 + at;
    if (headerLen - at < 4) return error = At(fieldOffset) + "header field cut short", false;
    const uint32_t len = U32(h + at);
    if (len > headerLen - at - 4) return error = At(fieldOffset) + "header field of " + std::to_string(len) + " bytes runs past the header", false;
    const uint8_t* f = h + at + 4;
    // The first "=" ends the name, so a value may hold further ones. For an op field of length 4
    // the name takes 2 bytes and the value 4 - 2 - 1 = 1. A name that comes twice keeps its last
    // value.
    const auto* eq = static_cast<const uint8_t*>(std::memchr(f, '=', len));
    if (!eq) return error = At(fieldOffset) + "header field without \"=\"", false;
    out.fields[std::string(reinterpret_cast<const char*>(f), eq - f)] = {eq + 1, static_cast<std::size_t>(f + len - eq - 1)};
    at += 4 + len;
  }
  const std::size_t dataAt = c.pos + 4 + headerLen;
  const std::size_t dataLeft = c.bytes.size() - dataAt;
  if (dataLeft < 4) return error = At(c.base + dataAt) + "record data length cut short", false;
  const uint32_t dataLen = U32(c.bytes.data() + dataAt);
  if (dataLen > dataLeft - 4)
    return error = At(c.base + dataAt) + "record data of " + std::to_string(dataLen) + " bytes runs past its end (" +
                   std::to_string(dataLeft - 4) + " bytes left)",
           false;
  out.data = c.bytes.subspan(dataAt + 4, dataLen);
  c.pos = dataAt + 4 + dataLen;
  // Next reads the op byte without a test of its own and relies on this check.
  if (out.fields.find("op") == out.fields.end() || out.fields["op"].size() != 1)
    return error = At(out.offset) + "record without an op field", false;
  return true;
}

// Points chunk_ at the chunk's records, either straight in the file's bytes or in inflated_. The
// chunk must have been read from file_, since dataOffset comes from the distance between two
// pointers into that buffer.
bool Reader::EnterChunk(const Record& chunk, std::string& error) {
  const auto compression = chunk.fields.find("compression");
  uint32_t size = 0;
  if (compression == chunk.fields.end() || !FieldU32(chunk.fields, "size", size))
    return error = At(chunk.offset) + "chunk without compression or size", false;
  const std::string kind(compression->second.begin(), compression->second.end());
  const uint64_t dataOffset = file_.base + static_cast<uint64_t>(chunk.data.data() - file_.bytes.data());
  if (kind == "none") {
    if (size != chunk.data.size())
      return error = At(chunk.offset) + "chunk says " + std::to_string(size) + " bytes but holds " +
                     std::to_string(chunk.data.size()),
             false;
    chunk_ = {chunk.data, 0, dataOffset};
  } else if (kind == "lz4") {
    // LZ4 packs at most about 255 to 1: a chunk claiming more is refused before anything is made.
    if (size > kMaxChunkBytes || size > chunk.data.size() * 255 + 64)
      return error = At(chunk.offset) + "chunk of " + std::to_string(size) + " bytes from " +
                     std::to_string(chunk.data.size()) + " LZ4 bytes is not possible",
             false;
    // Refilling this buffer ends the life of spans into the previous chunk, which is one reason
    // why Message::data lasts just until the next call.
    inflated_.assign(size, 0);
    LZ4F_dctx* ctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION))) return error = "out of memory", false;
    std::unique_ptr<LZ4F_dctx, decltype(&LZ4F_freeDecompressionContext)> guard(ctx, &LZ4F_freeDecompressionContext);
    // hint holds what LZ4F_decompress returns: 0 once the frame is complete, otherwise a guess at
    // the input it wants next. It starts at 1 so that the loop is entered.
    std::size_t inPos = 0, outPos = 0, hint = 1;
    while (hint != 0 && inPos < chunk.data.size()) {
      std::size_t inSize = chunk.data.size() - inPos, outSize = inflated_.size() - outPos;
      hint = LZ4F_decompress(ctx, inflated_.data() + outPos, &outSize, chunk.data.data() + inPos, &inSize, nullptr);
      if (LZ4F_isError(hint))
        return error = At(dataOffset + inPos) + "LZ4 data does not decode: " + LZ4F_getErrorName(hint), false;
      inPos += inSize, outPos += outSize;
      if (inSize == 0 && outSize == 0) break;  // the output is full and the frame goes on
    }
    // A frame that stops early or has another length than the size field is refused; otherwise the
    // zeros left in inflated_ would be read as records.
    if (hint != 0 || outPos != size)
      return error = At(chunk.offset) + "LZ4 chunk decodes to " + std::to_string(outPos) + " bytes, not " + std::to_string(size), false;
    // Offsets inside an inflated chunk count from the chunk's data.
    chunk_ = {inflated_, 0, dataOffset};
  } else {
    return error = At(chunk.offset) + "unknown chunk compression \"" + kind + "\"", false;
  }
  inChunk_ = true;
  return true;
}

// error is cleared first because the caller tells the end from a fault by it. ReadRecord has
// already moved file_ past a chunk when EnterChunk runs, so once the chunk is used up, reading
// goes on with the record behind it.
bool Reader::Next(Message& out, std::string& error) {
  error.clear();
  for (;;) {
    if (inChunk_ && chunk_.pos >= chunk_.bytes.size()) inChunk_ = false;
    Cursor& c = inChunk_ ? chunk_ : file_;
    if (!inChunk_ && c.pos >= c.bytes.size()) return false;
    Record r;
    if (!ReadRecord(c, r, error)) return false;
    const uint8_t op = r.fields["op"][0];
    if (op == kChunk && !inChunk_) {
      if (!EnterChunk(r, error)) return false;
      continue;
    }
    // Taken inside a chunk and at the top level alike. A connection that comes again replaces its
    // topic, as with bags from Writer, which repeats connections in the chunks that use them and
    // at the end.
    if (op == kConnection) {
      uint32_t conn = 0;
      const auto topic = r.fields.find("topic");
      if (!FieldU32(r.fields, "conn", conn) || topic == r.fields.end())
        return error = At(r.offset) + "connection without conn or topic", false;
      topics_[conn] = std::string(topic->second.begin(), topic->second.end());
      continue;
    }
    if (op == kMessage && inChunk_) {
      const auto time = r.fields.find("time");
      if (!FieldU32(r.fields, "conn", out.conn) || time == r.fields.end() || time->second.size() != 8)
        return error = At(r.offset) + "message without conn or time", false;
      if (topics_.find(out.conn) == topics_.end())
        return error = At(r.offset) + "message on connection " + std::to_string(out.conn) + " before its connection record", false;
      const uint32_t sec = U32(time->second.data()), nsec = U32(time->second.data() + 4);
      out.timeNs = static_cast<uint64_t>(sec) * 1000000000u + nsec;
      out.data = r.data;
      return true;
    }
    // Outside a chunk these are skipped, messages included. Inside one they are a fault; a nested
    // chunk ends up here because the branch above takes chunks from the file level alone.
    if (op == kBagHeader || op == kIndex || op == kChunkInfo || op == kMessage || op == kChunk) {
      if (inChunk_ && op != kMessage) return error = At(r.offset) + "record of op " + std::to_string(op) + " inside a chunk", false;
      continue;  // the index is not needed to read in order
    }
    return error = At(r.offset) + "unknown record op " + std::to_string(op), false;
  }
}

const std::string& Reader::Topic(uint32_t conn) const {
  static const std::string none;
  const auto it = topics_.find(conn);
  return it == topics_.end() ? none : it->second;
}

// The id is the position in connections_; connectionInChunk_ grows in step so that the same id
// indexes both.
uint32_t Writer::AddConnection(const std::string& topic, const std::string& type, const std::string& md5,
                               const std::string& definition) {
  connections_.push_back({topic, type, md5, definition});
  connectionInChunk_.push_back(false);
  return static_cast<uint32_t>(connections_.size() - 1);
}

std::vector<uint8_t> Writer::ConnectionRecord(uint32_t conn) const {
  const Connection& c = connections_[conn];
  std::vector<uint8_t> header = OpField(kConnection), data;
  PutFieldU32(header, "conn", conn);
  PutField(header, "topic", c.topic);
  PutField(data, "topic", c.topic);
  PutField(data, "type", c.type);
  PutField(data, "md5sum", c.md5);
  PutField(data, "message_definition", c.definition);
  std::vector<uint8_t> out;
  PutRecord(out, header, data);
  return out;
}

// `conn` must come from AddConnection, as it is used directly as an index. The connection record
// goes in ahead of its first message in a chunk, as Next demands, and the index offset is taken
// after that so that it points at the message record itself.
void Writer::Write(uint32_t conn, uint64_t timeNs, std::span<const uint8_t> data) {
  Begin();
  if (!connectionInChunk_[conn]) {
    const auto rec = ConnectionRecord(conn);
    chunk_.insert(chunk_.end(), rec.begin(), rec.end());
    connectionInChunk_[conn] = true;
  }
  current_.index[conn].push_back({timeNs, static_cast<uint32_t>(chunk_.size())});
  current_.start = std::min(current_.start, timeNs);
  current_.end = std::max(current_.end, timeNs);
  std::vector<uint8_t> header = OpField(kMessage);
  PutFieldU32(header, "conn", conn);
  PutFieldTime(header, "time", timeNs);
  PutRecord(chunk_, header, data);
  // Tested after the message is in, so a message is not split between chunks and a chunk may end
  // up larger than kChunkBytes.
  if (chunk_.size() >= kChunkBytes) FlushChunk();
}

void Writer::FlushChunk() {
  if (chunk_.empty()) return;
  // Taken before the chunk record is added, and counting drained bytes too: with 4109 bytes
  // drained and none pending, the chunk sits at 4109.
  current_.pos = drained_ + out_.size();
  std::vector<uint8_t> header = OpField(kChunk);
  PutField(header, "compression", std::string("none"));
  PutFieldU32(header, "size", static_cast<uint32_t>(chunk_.size()));
  PutRecord(out_, header, chunk_);
  for (const auto& [conn, entries] : current_.index) {
    std::vector<uint8_t> h = OpField(kIndex), d;
    PutFieldU32(h, "ver", 1);
    PutFieldU32(h, "conn", conn);
    PutFieldU32(h, "count", static_cast<uint32_t>(entries.size()));
    for (const auto& [time, offset] : entries) {
      PutU32(d, static_cast<uint32_t>(time / 1000000000u));
      PutU32(d, static_cast<uint32_t>(time % 1000000000u));
      PutU32(d, offset);
    }
    PutRecord(out_, h, d);
  }
  // The moved-from current_ needs a fresh value, with start back at UINT64_MAX for the next
  // minimum. Clearing the flags below makes the next chunk carry its own connection records.
  chunks_.push_back(std::move(current_));
  current_ = ChunkInfo{};
  chunk_.clear();
  std::fill(connectionInChunk_.begin(), connectionInChunk_.end(), false);
}

// The flush must come first: indexPos is the position behind the last chunk and its index records,
// where the connections start. Begin covers a writer that got no message. The tail stays in out_
// for TakePending.
std::vector<uint8_t> Writer::Finish() {
  Begin();
  FlushChunk();
  const uint64_t indexPos = drained_ + out_.size();
  for (uint32_t conn = 0; conn < connections_.size(); ++conn) {
    const auto rec = ConnectionRecord(conn);
    out_.insert(out_.end(), rec.begin(), rec.end());
  }
  for (const ChunkInfo& c : chunks_) {
    std::vector<uint8_t> h = OpField(kChunkInfo), d;
    PutFieldU32(h, "ver", 1);
    PutFieldU64(h, "chunk_pos", c.pos);
    PutFieldTime(h, "start_time", c.start == UINT64_MAX ? 0 : c.start);
    PutFieldTime(h, "end_time", c.end);
    PutFieldU32(h, "count", static_cast<uint32_t>(c.index.size()));
    for (const auto& [conn, entries] : c.index) {
      PutU32(d, conn);
      PutU32(d, static_cast<uint32_t>(entries.size()));
    }
    PutRecord(out_, h, d);
  }
  // The bag header, padded so that the whole record is 4096 bytes.
  std::vector<uint8_t> header = OpField(kBagHeader);
  PutFieldU64(header, "index_pos", indexPos);
  PutFieldU32(header, "conn_count", static_cast<uint32_t>(connections_.size()));
  PutFieldU32(header, "chunk_count", static_cast<uint32_t>(chunks_.size()));
  // The 8 bytes are the record's two lengths. The fields above take 8 + 22 + 19 + 20 = 69 bytes,
  // so the padding is 4096 - 8 - 69 = 4019 spaces.
  const std::size_t padding = 4096 - 8 - header.size();
  std::vector<uint8_t> record;
  PutRecord(record, header, std::vector<uint8_t>(padding, ' '));
  return record;
}

// Does nothing once bytes are pending or drained, so it can be called before each write. The first
// call lays down 13 + 4096 = 4109 bytes.
void Writer::Begin() {
  if (drained_ != 0 || !out_.empty()) return;
  out_.assign(kMagic, kMagic + kMagicSize);
  out_.resize(kMagicSize + 4096, 0);  // the bag header's place
}

// drained_ + out_.size() stays the file position of the next byte. Messages still in chunk_ are
// not handed out until it is flushed.
std::vector<uint8_t> Writer::TakePending() {
  std::vector<uint8_t> out = std::move(out_);
  out_.clear();
  drained_ += out.size();
  return out;
}

// The writer must not have been drained before, or the result would lack its start. If nothing was
// written yet, the placeholder arrives with the tail, so the header is copied in after the parts
// are joined.
std::vector<uint8_t> WholeFile(Writer& writer) {
  std::vector<uint8_t> file = writer.TakePending();
  const std::vector<uint8_t> header = writer.Finish();
  const std::vector<uint8_t> tail = writer.TakePending();
  file.insert(file.end(), tail.begin(), tail.end());
  std::copy(header.begin(), header.end(), file.begin() + Writer::kBagHeaderOffset);
  return file;
}

}  // namespace orvane::rs::bag
