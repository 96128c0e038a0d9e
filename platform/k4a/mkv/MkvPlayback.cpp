/*
 * Plays a Matroska recording back as captures, IMU samples and body frames. Opening walks the
 * whole element tree once and keeps only the place and time of each block; frame data is read from
 * the source when a caller asks for it. Blocks are collected by track number first and given to
 * colour, depth, infrared, IMU or body lists once tags and track names are known, then sorted by
 * time. Captures and IMU samples advance through separate cursors, which a seek sets together.
 * Block times count from the recording's start, and the start offset turns them into device times.
 */
#include "platform/k4a/mkv/MkvPlayback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "engine/Log.h"
#include "platform/k4a/mkv/BodyFrameCodec.h"
#include "platform/k4a/mkv/RecordingLayout.h"

namespace orvane::k4a::mkv {
namespace {

// Bounds for counts and sizes that come from the file, so that a damaged length cannot ask for an
// unreasonable amount of memory. This one also caps the number of attachments.
constexpr size_t kMaxTracks = 64;
// Applies to codec private data as well as to names, codec ids, tags and the document type.
constexpr size_t kMaxStringBytes = 4096;
constexpr size_t kMaxAttachmentBytes = 1 << 20;
constexpr size_t kMaxImuBlockBytes = 1 << 20;
constexpr size_t kMaxBodyBlockBytes = 1 << 20;
// Checked against the block size before the buffer for a compressed colour image is allocated.
constexpr size_t kMaxMjpgBytes = 64u << 20;
constexpr size_t kMaxTags = 4096;

enum TrackType : uint64_t { kTrackVideo = 1, kTrackSubtitle = 0x11 };

// One TrackEntry as stored. `number` is what blocks refer to, `uid` is what tags refer to, and
// `defaultDuration` is the frame period in nanoseconds.
struct Track {
  uint64_t number = 0, uid = 0, type = 0, defaultDuration = 0, width = 0, height = 0;
  std::string name, codec;
  std::vector<uint8_t> codecPrivate;
};

// A block's frames: where they lie and how they are laced.
struct Block {
  uint64_t offset = 0;  // of the frame data, after the block header
  uint64_t size = 0;
  // May not be negative: AddBlock refuses blocks that fall before the start.
  int64_t timeUsec = 0;  // block time: microseconds from the start offset
  uint64_t durationUsec = 0;
  // The two lacing bits of the block flags: 0 none, 1 Xiph, 2 fixed size, 3 EBML.
  int lacing = 0;
};

// A tag's string with the targets it names. A UID of 0 means that the tag has no such target, and
// lookups then go by the string.
struct TagValue {
  std::string value;
  uint64_t trackUid = 0, attachmentUid = 0;
};

// Only the position of the data is kept here; ReadCalibration loads the bytes of the one
// attachment it selects.
struct Attachment {
  std::string name;
  uint64_t uid = 0;
  Element data;
  bool hasData = false;
};

// Returns false in every case, so that a parsing method can set the message and leave in one
// statement.
bool Fail(std::string& error, uint64_t offset, const std::string& what) {
  error = AtOffset(offset, what);
  return false;
}

// Splits a block's frame data by its lacing into (offset, size) pairs.
bool SplitLaces(const ByteSource& src, const Block& b, std::vector<std::pair<uint64_t, uint64_t>>& frames,
                std::string& error) {
  // An unlaced block is one frame that fills all the data, with no count byte in front.
  frames.clear();
  if (b.lacing == 0) {
    frames.push_back({b.offset, b.size});
    return true;
  }
  // Reads one byte of the lacing header and advances `pos`, refusing to leave the block even when
  // the file goes on behind it.
  auto byteAt = [&](uint64_t& pos, uint8_t& v) {
    if (pos >= b.offset + b.size || !src.Read(pos, &v, 1)) return false;
    ++pos;
    return true;
  };
  uint64_t pos = b.offset;
  uint8_t countMinusOne;
  if (!byteAt(pos, countMinusOne)) return Fail(error, b.offset, "truncated lacing");
  // The count is stored less one, so a byte of 7 means 8 frames and the largest count is 256.
  const size_t count = size_t{countMinusOne} + 1;
  std::vector<uint64_t> sizes;
  if (b.lacing == 1) {  // Xiph: each size as a run of 255s plus a final byte
    // The last frame's size is not stored, hence the loop stops one short. A size of 600 is stored
    // as 255, 255, 90; exactly 255 needs a closing zero, 255, 0.
    for (size_t i = 0; i + 1 < count; ++i) {
      uint64_t size = 0;
      uint8_t v;
      do {
        if (!byteAt(pos, v)) return Fail(error, b.offset, "truncated lace sizes");
        size += v;
      } while (v == 255);
      sizes.push_back(size);
    }
  } else if (b.lacing == 3) {  // EBML: first size, then signed differences
    int64_t previous = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
      uint8_t first;
      if (!byteAt(pos, first)) return Fail(error, b.offset, "truncated lace sizes");
      // The number of leading zero bits gives the length of the number: 0x83 has its first bit set
      // and is one byte with the value 3, while 0x40 to 0x7F start a two-byte number. A first byte
      // of 0 has no marker bit and is refused.
      int length = 1;
      while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
      if (length > 8) return Fail(error, pos - 1, "bad lace size");
      uint64_t raw = first & static_cast<uint8_t>((0x80 >> (length - 1)) - 1);
      for (int k = 1; k < length; ++k) {
        uint8_t v;
        if (!byteAt(pos, v)) return Fail(error, b.offset, "truncated lace sizes");
        raw = (raw << 8) | v;
      }
      int64_t size;
      if (i == 0) {
        size = static_cast<int64_t>(raw);
      } else {
        // Differences are stored with a bias so that they can be negative. One byte holds 7 bits
        // and has the bias 63: 0xBF gives 63 - 63 = 0, so the size repeats, and 0xBE gives 62 - 63
        // = -1.
        const int64_t bias = (int64_t{1} << (7 * length - 1)) - 1;
        size = previous + (static_cast<int64_t>(raw) - bias);
      }
      // A negative size must be caught before the cast to unsigned, and the upper limit keeps the
      // running sum below from overflowing.
      if (size < 0 || static_cast<uint64_t>(size) > b.size) return Fail(error, b.offset, "bad lace size");
      sizes.push_back(static_cast<uint64_t>(size));
      previous = size;
    }
  }
  // `pos` is now behind the count and any stored sizes, so this is the payload shared by all
  // frames.
  const uint64_t remaining = b.offset + b.size - pos;
  if (b.lacing == 2) {  // fixed: equal sizes
    if (remaining % count != 0) return Fail(error, b.offset, "fixed lacing does not divide the block");
    sizes.assign(count, remaining / count);
  } else {
    uint64_t used = 0;
    for (uint64_t s : sizes) used += s;  // each size <= b.size, count <= 256: no overflow
    if (used > remaining) return Fail(error, b.offset, "lace sizes run past the block");
    // The last frame takes whatever the stored sizes leave, which may be zero bytes.
    sizes.push_back(remaining - used);
  }
  for (uint64_t s : sizes) {
    frames.push_back({pos, s});
    pos += s;
  }
  return true;
}

// Puts the value together byte by byte, so the result does not depend on the byte order or
// alignment rules of the host.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }
// Copies the bit pattern; a cast from the integer would convert its numeric value instead.
float LeFloat(const uint8_t* p) {
  const uint32_t v = Le32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Open must succeed before any other method is used. The reading methods move plain members
// without a lock, so calls on one instance have to be serialised by the caller.
class MkvPlayback final : public K4APlayback {
 public:
  explicit MkvPlayback(std::unique_ptr<ByteSource> source) : src_(std::move(source)) {}

  // The order of the steps matters: tracks are resolved from the tags and names ReadFile gathered,
  // the configuration is checked against the resolved tracks, and the calibration is parsed for
  // the depth mode and colour resolution found there.
  bool Open(std::string& error) {
    if (!ReadFile(error) || !ResolveTracks(error) || !ReadConfiguration(error) || !ReadCalibration(error))
      return false;
    // Seek uses binary searches and the readers only move forward, so both need time order. The
    // stable sort keeps blocks with equal times in file order.
    for (auto* blocks : {&color_, &depth_, &ir_, &imu_, &bodies_})
      std::stable_sort(blocks->begin(), blocks->end(),
                       [](const Block& a, const Block& b) { return a.timeUsec < b.timeUsec; });
    // The length is the latest block time, not the sum of frame periods. An IMU block covers a
    // span, so its duration counts too: one at 1000 with a duration of 500 reaches 1499.
    for (auto* blocks : {&color_, &depth_, &ir_, &bodies_})
      for (const Block& b : *blocks) length_ = std::max(length_, b.timeUsec);
    for (const Block& b : imu_)
      length_ = std::max(length_, b.timeUsec + static_cast<int64_t>(b.durationUsec > 0 ? b.durationUsec - 1 : 0));
    Seek(0);
    return true;
  }

  RecordConfiguration GetRecordConfiguration() const override { return config_; }
  uint64_t TruncatedAt() const { return truncatedAt_; }

  bool GetCalibration(Calibration& out) const override {
    if (!calibration_) return false;
    out = *calibration_;
    return true;
  }

  // Moves the capture, body and IMU cursors together. An offset from the end is given as a
  // positive distance back: with a length of 10000, an offset of 3000 leads to 7000.
  bool SeekTimestamp(int64_t offsetUsec, SeekOrigin origin) override {
    int64_t target;
    switch (origin) {
      case SeekOrigin::Begin: target = offsetUsec; break;
      case SeekOrigin::End: target = length_ - offsetUsec; break;
      // Device times include the start offset, block times do not, so it is taken off here.
      case SeekOrigin::DeviceTime: target = offsetUsec - static_cast<int64_t>(config_.startTimestampOffsetUsec); break;
      default: return false;
    }
    // Before the start reads from the start, past the end reads the end.
    Seek(std::clamp<int64_t>(target, 0, length_ + 1));
    return true;
  }

  // Takes the earliest unread image and adds the next image of each other track if it lies less
  // than half a frame period later. At 30 fps that is 16666 microseconds: with colour at 0 and
  // depth at 16000 both go into one capture, with depth at 20000 it waits for the next call.
  StreamResult GetNextCapture(std::shared_ptr<Capture>& out) override {
    out.reset();
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (int k = 0; k < 3; ++k)
      if (next_[k] < video_[k]->size()) earliest = std::min(earliest, AdjustedTime(k, (*video_[k])[next_[k]]));
    // No video track has a block left. The cursors stay where they are, so further calls give Eof
    // again until a seek.
    if (earliest == std::numeric_limits<int64_t>::max()) return StreamResult::Eof;
    auto capture = Capture::Create();
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      if (next_[k] >= video_[k]->size()) continue;
      const Block& b = (*video_[k])[next_[k]];
      if (AdjustedTime(k, b) >= earliest + halfPeriod_) continue;
      // The cursor moves before the image is read, so a block that cannot be read is passed over
      // and the next call goes on behind it.
      ++next_[k];
      auto image = ReadImage(k, b);
      if (!image) {
        // The loop still visits the remaining tracks, so that their matching images are consumed
        // too and the next capture starts with all tracks in step.
        ok = false;
        continue;
      }
      if (k == 0) capture->SetColorImage(image);
      if (k == 1) capture->SetDepthImage(image);
      if (k == 2) capture->SetIrImage(image);
    }
    if (!ok) return StreamResult::Failed;
    AttachBodies(*capture, earliest);
    out = std::move(capture);
    return StreamResult::Succeeded;
  }

  // Hands out samples one by one and loads the next block when the current one is used up. After
  // Failed the cursor is already behind the bad block, so the caller may go on.
  StreamResult GetNextImuSample(ImuSample& out) override {
    while (imuBlock_ < imu_.size()) {
      if (!LoadImuBlock()) return StreamResult::Failed;
      while (imuFrame_ < imuFrames_.size()) {
        const ImuSample& s = imuFrames_[imuFrame_++];
        // Seek can only choose a block; the samples in it that precede the target are dropped here
        // by their accelerometer time.
        if (s.accTimestampUsec < imuFrom_) continue;
        out = s;
        return StreamResult::Succeeded;
      }
      // All three are reset together, as LoadImuBlock trusts `imuLoaded_` to tell whether
      // `imuFrames_` belongs to `imuBlock_`.
      ++imuBlock_;
      imuFrame_ = 0;
      imuLoaded_ = false;
    }
    return StreamResult::Eof;
  }

  uint64_t GetRecordingLengthUsec() const override { return static_cast<uint64_t>(length_); }

 private:
  // --- reading the file structure ---

  bool ReadFile(std::string& error) {
    // The top level holds the EBML header and then the segment; whatever follows the segment is
    // not looked at.
    EbmlReader top(*src_, 0, src_->Size());
    Element e;
    if (!top.Next(e, error) || e.id != kIdEbml) return Fail(error, 0, "not a recording file (no EBML header)");
    if (!ReadHeader(e, error)) return false;
    if (!top.Next(e, error, true)) return error.empty() ? Fail(error, top.Position(), "no segment") : false;
    if (e.id != kIdSegment) return Fail(error, e.offset, "expected the segment");
    // A segment of size 0 with the file going on is one whose writer died before it wrote the
    // size (earlier recorders wrote 0 until the end): it runs to the end of the file.
    const uint64_t segmentEnd = e.size == 0 && e.End() < src_->Size() ? src_->Size() : e.End();
    EbmlReader seg(*src_, e.dataOffset, segmentEnd);
    // An early end is tolerated only where the segment ends with the file. In a segment that
    // closes earlier, the same error means damage.
    const bool segmentToTheEnd = segmentEnd == src_->Size();
    bool haveTracks = false;
    while (true) {
      if (!seg.Next(e, error)) {
        // A recording cut short (a crash before its size was written) ends with a partial
        // element: it is read up to its last complete cluster.
        if (!error.empty() && haveTracks && haveCluster_ && segmentToTheEnd) {
          // Only a failure to step to the next segment child gets here. An error inside a cluster
          // that was stepped into makes the open fail further down.
          truncatedAt_ = seg.Position();
          error.clear();
        }
        break;
      }
      bool ok = true;
      switch (e.id) {
        // Block times are converted while clusters are read, so the timecode scale applies to the
        // clusters that come after this element.
        case kIdInfo: ok = ReadInfo(e, error); break;
        case kIdTracks: ok = ReadTracks(e, error), haveTracks = true; break;
        case kIdAttachments: ok = ReadAttachments(e, error); break;
        case kIdTags: ok = ReadTags(e, error); break;
        case kIdCluster: ok = ReadCluster(e, error), haveCluster_ = true; break;
        default: break;  // SeekHead, Cues, Void and unknown elements
      }
      if (!ok) return false;
    }
    if (!error.empty()) return false;
    if (!haveTracks) return Fail(error, 0, "the recording has no tracks");
    return true;
  }

  // Accepts just the two Matroska document types; a header without one leaves `docType` empty and
  // is refused.
  bool ReadHeader(const Element& head, std::string& error) {
    EbmlReader r(*src_, head.dataOffset, head.End());
    Element e;
    std::string docType;
    while (r.Next(e, error)) {
      if (e.id == kIdDocType && !ReadString(*src_, e, kMaxStringBytes, docType, error)) return false;
    }
    if (!error.empty()) return false;
    if (docType != "matroska" && docType != "webm") return Fail(error, head.offset, "unknown document type");
    return true;
  }

  bool ReadInfo(const Element& info, std::string& error) {
    EbmlReader r(*src_, info.dataOffset, info.End());
    Element e;
    while (r.Next(e, error)) {
      if (e.id != kIdTimecodeScale) continue;
      if (!ReadUint(*src_, e, timecodeScaleNs_, error)) return false;
      // Zero would make the range checks in ReadCluster divide by zero; the upper limit is one
      // second per tick.
      if (timecodeScaleNs_ == 0 || timecodeScaleNs_ > 1000000000) return Fail(error, e.offset, "bad timecode scale");
    }
    return error.empty();
  }

  // Appends to `tracks_`. Pointers into that vector are taken later by ResolveTracks, so no track
  // may be added after it has run.
  bool ReadTracks(const Element& tracks, std::string& error) {
    EbmlReader r(*src_, tracks.dataOffset, tracks.End());
    Element e;
    while (r.Next(e, error)) {
      if (e.id != kIdTrackEntry) continue;
      if (tracks_.size() >= kMaxTracks) return Fail(error, e.offset, "too many tracks");
      Track t;
      EbmlReader tr(*src_, e.dataOffset, e.End());
      Element f;
      while (tr.Next(f, error)) {
        bool ok = true;
        switch (f.id) {
          case kIdTrackNumber: ok = ReadUint(*src_, f, t.number, error); break;
          case kIdTrackUid: ok = ReadUint(*src_, f, t.uid, error); break;
          case kIdTrackType: ok = ReadUint(*src_, f, t.type, error); break;
          case kIdName: ok = ReadString(*src_, f, kMaxStringBytes, t.name, error); break;
          case kIdCodecId: ok = ReadString(*src_, f, kMaxStringBytes, t.codec, error); break;
          case kIdCodecPrivate: ok = ReadBinary(*src_, f, kMaxStringBytes, t.codecPrivate, error); break;
          case kIdDefaultDuration: ok = ReadUint(*src_, f, t.defaultDuration, error); break;
          case kIdVideo: {
            EbmlReader vr(*src_, f.dataOffset, f.End());
            Element v;
            while (ok && vr.Next(v, error)) {
              if (v.id == kIdPixelWidth) ok = ReadUint(*src_, v, t.width, error);
              if (v.id == kIdPixelHeight) ok = ReadUint(*src_, v, t.height, error);
            }
            ok = ok && error.empty();
            break;
          }
          default: break;
        }
        if (!ok) return false;
      }
      if (!error.empty()) return false;
      // Blocks find their track by number alone, so each track needs one, and it must be unique.
      if (t.number == 0) return Fail(error, e.offset, "track without a number");
      for (const Track& other : tracks_)
        if (other.number == t.number) return Fail(error, e.offset, "two tracks with one number");
      tracks_.push_back(std::move(t));
    }
    return error.empty();
  }

  // Records names, UIDs and data positions without loading any attachment data.
  bool ReadAttachments(const Element& attachments, std::string& error) {
    EbmlReader r(*src_, attachments.dataOffset, attachments.End());
    Element e;
    while (r.Next(e, error)) {
      if (e.id != kIdAttachedFile) continue;
      if (attachments_.size() >= kMaxTracks) return Fail(error, e.offset, "too many attachments");
      Attachment a;
      EbmlReader ar(*src_, e.dataOffset, e.End());
      Element f;
      while (ar.Next(f, error)) {
        bool ok = true;
        if (f.id == kIdFileName) ok = ReadString(*src_, f, kMaxStringBytes, a.name, error);
        if (f.id == kIdFileUid) ok = ReadUint(*src_, f, a.uid, error);
        if (f.id == kIdFileData) a.data = f, a.hasData = true;
        if (!ok) return false;
      }
      if (!error.empty()) return false;
      attachments_.push_back(std::move(a));
    }
    return error.empty();
  }

  // Keeps one value per tag name, along with the track or attachment it targets. Tags without a
  // name are dropped but still count towards the limit.
  bool ReadTags(const Element& tags, std::string& error) {
    EbmlReader r(*src_, tags.dataOffset, tags.End());
    Element e;
    while (r.Next(e, error)) {
      if (e.id != kIdTag) continue;
      if (++tagCount_ > kMaxTags) return Fail(error, e.offset, "too many tags");
      TagValue value;
      std::string name;
      bool haveSimple = false;
      EbmlReader tr(*src_, e.dataOffset, e.End());
      Element f;
      while (tr.Next(f, error)) {
        if (f.id == kIdTargets) {
          EbmlReader gr(*src_, f.dataOffset, f.End());
          Element g;
          while (gr.Next(g, error)) {
            bool ok = true;
            if (g.id == kIdTagTrackUid) ok = ReadUint(*src_, g, value.trackUid, error);
            if (g.id == kIdTagAttachmentUid) ok = ReadUint(*src_, g, value.attachmentUid, error);
            if (!ok) return false;
          }
          if (!error.empty()) return false;
        } else if (f.id == kIdSimpleTag && !haveSimple) {  // only the first SimpleTag counts
          haveSimple = true;
          EbmlReader sr(*src_, f.dataOffset, f.End());
          Element s;
          while (sr.Next(s, error)) {
            bool ok = true;
            if (s.id == kIdTagName) ok = ReadString(*src_, s, kMaxStringBytes, name, error);
            if (s.id == kIdTagString) ok = ReadString(*src_, s, kMaxStringBytes, value.value, error);
            if (!ok) return false;
          }
          if (!error.empty()) return false;
        }
      }
      if (!error.empty()) return false;
      if (!name.empty()) tags_.emplace(name, std::move(value));  // the first of a name wins
    }
    return error.empty();
  }

  bool ReadCluster(const Element& cluster, std::string& error) {
    EbmlReader r(*src_, cluster.dataOffset, cluster.End());
    Element e;
    // Optional rather than zero, because zero is a valid time for the first cluster.
    std::optional<uint64_t> timecode;
    while (r.Next(e, error)) {
      if (e.id == kIdTimecode) {
        uint64_t t;
        if (!ReadUint(*src_, e, t, error)) return false;
        // Keeps the product of ticks and scale within 2^62 nanoseconds, which leaves room in a
        // signed 64-bit value for the block's own 16-bit offset that AddBlock adds.
        if (t > (uint64_t{1} << 62) / timecodeScaleNs_) return Fail(error, e.offset, "cluster time out of range");
        timecode = t;
      } else if (e.id == kIdSimpleBlock || e.id == kIdBlockGroup) {
        if (!timecode) return Fail(error, e.offset, "block before the cluster time");
        // A SimpleBlock is the block itself; for a BlockGroup this is replaced by the Block
        // inside, which has the same header layout.
        Element block = e;
        uint64_t duration = 0;
        if (e.id == kIdBlockGroup) {
          bool haveBlock = false;
          EbmlReader gr(*src_, e.dataOffset, e.End());
          Element g;
          while (gr.Next(g, error)) {
            if (g.id == kIdBlock) block = g, haveBlock = true;
            if (g.id == kIdBlockDuration && !ReadUint(*src_, g, duration, error)) return false;
          }
          if (!error.empty()) return false;
          if (!haveBlock) return Fail(error, e.offset, "block group without a block");
          // The limit of 2^40 nanoseconds is about 1100 seconds and keeps the multiplication in
          // AddBlock small.
          if (duration > (uint64_t{1} << 40) / timecodeScaleNs_) return Fail(error, e.offset, "block duration out of range");
        }
        if (!AddBlock(block, *timecode, duration, error)) return false;
      }
    }
    return error.empty();
  }

  // Decodes the block header and notes where the frames lie, without reading them. The bytes 81 00
  // 10 80 mean track 1, 16 ticks after the cluster time, no lacing; with the cluster at 1000 and
  // 1000000 ns per tick the block time is 1016000 microseconds.
  bool AddBlock(const Element& e, uint64_t clusterTime, uint64_t duration, std::string& error) {
    uint8_t head[12];
    // At most 11 bytes are needed: up to 8 for the track number, 2 for the time and 1 for the
    // flags. A shorter block is read whole.
    const size_t headSize = static_cast<size_t>(std::min<uint64_t>(e.size, sizeof head));
    if (headSize < 4 || !src_->Read(e.dataOffset, head, headSize)) return Fail(error, e.offset, "truncated block");
    int length = 1;
    while (length <= 8 && !(head[0] & (0x80 >> (length - 1)))) ++length;
    // Also guarantees that the size computed below cannot wrap under zero, since the header fits
    // in the element.
    if (length > 8 || static_cast<size_t>(length) + 3 > headSize) return Fail(error, e.offset, "bad block track number");
    uint64_t track = head[0] & static_cast<uint8_t>((0x80 >> (length - 1)) - 1);
    for (int i = 1; i < length; ++i) track = (track << 8) | head[i];
    // Big-endian and signed: a block may lie before its cluster's time, so FF FF is one tick
    // earlier.
    const auto relative = static_cast<int16_t>(static_cast<uint16_t>(head[length] << 8 | head[length + 1]));
    const uint8_t flags = head[length + 2];
    const int64_t ticks = static_cast<int64_t>(clusterTime) + relative;
    if (ticks < 0) return Fail(error, e.offset, "block before the start of the recording");
    Block b;
    b.offset = e.dataOffset + static_cast<uint64_t>(length) + 3;
    b.size = e.size - static_cast<uint64_t>(length) - 3;
    b.lacing = (flags >> 1) & 3;
    b.timeUsec = ticks * static_cast<int64_t>(timecodeScaleNs_) / 1000;
    b.durationUsec = duration * timecodeScaleNs_ / 1000;
    // The track's role is still unknown here, because tags can follow the clusters.
    blocks_.push_back({track, b});
    return true;
  }

  // Tracks by their *_TRACK tags (the target's UID, else the value), else by name.
  bool ResolveTracks(std::string& error) {
    auto byTag = [&](const char* tag) -> const Track* {
      auto it = tags_.find(tag);
      if (it == tags_.end()) return nullptr;
      // stoull throws on text that is no number or is out of range; that counts as no match, and
      // the lookup by name gets its turn.
      uint64_t uid = it->second.trackUid;
      if (uid == 0) {
        try {
          uid = std::stoull(it->second.value);
        } catch (...) {
          return nullptr;
        }
      }
      for (const Track& t : tracks_)
        if (t.uid == uid) return &t;
      return nullptr;
    };
    auto byName = [&](const char* name) -> const Track* {
      for (const Track& t : tracks_)
        if (t.name == name) return &t;
      return nullptr;
    };
    const Track* color = byTag("K4A_COLOR_TRACK");
    const Track* depth = byTag("K4A_DEPTH_TRACK");
    const Track* ir = byTag("K4A_IR_TRACK");
    const Track* imu = byTag("K4A_IMU_TRACK");
    const Track* bodies = byTag((std::string("K4A_CUSTOM_TRACK_") + kBodyTrackName).c_str());
    // Names are tried only where the tag was missing or led to no track.
    if (!color) color = byName(kColorTrackName);
    if (!depth) depth = byName(kDepthTrackName);
    if (!ir) ir = byName(kIrTrackName);
    if (!ir) ir = byName(kLegacyIrTrackName);
    if (!imu) imu = byName(kImuTrackName);
    if (!bodies) bodies = byName(kBodyTrackName);
    // An absent track is fine here; one that is present but of the wrong type makes the open fail.
    for (const Track* t : {color, depth, ir})
      if (t && t->type != kTrackVideo) return Fail(error, 0, "track " + t->name + " is not a video track");
    if (imu && imu->codec != kImuCodec) return Fail(error, 0, "the IMU track has an unknown codec");
    if (bodies && bodies->codec != kBodyCodec) bodies = nullptr;  // someone else's custom track
    colorTrack_ = color, depthTrack_ = depth, irTrack_ = ir;
    // Blocks of tracks without a role are dropped at this point.
    for (const auto& [number, block] : blocks_) {
      if (color && number == color->number) color_.push_back(block);
      else if (depth && number == depth->number) depth_.push_back(block);
      else if (ir && number == ir->number) ir_.push_back(block);
      else if (imu && number == imu->number) imu_.push_back(block);
      else if (bodies && number == bodies->number) bodies_.push_back(block);
    }
    blocks_.clear();
    blocks_.shrink_to_fit();
    // The capture path reads each of these blocks as a single frame. IMU blocks may be laced, as
    // LoadImuBlock splits them.
    for (auto* list : {&color_, &depth_, &ir_, &bodies_})
      for (const Block& b : *list)
        if (b.lacing != 0) return Fail(error, b.offset, "laced video or body block");
    config_.colorTrackEnabled = color != nullptr;
    config_.depthTrackEnabled = depth != nullptr;
    config_.irTrackEnabled = ir != nullptr;
    config_.imuTrackEnabled = imu != nullptr;
    return true;
  }

  // Null when the tag is absent, which callers treat differently from a bad value. The pointer
  // refers into `tags_`.
  const std::string* Tag(const char* name) const {
    auto it = tags_.find(name);
    return it == tags_.end() ? nullptr : &it->second.value;
  }

  // The whole string must be consumed, so "12ns" is refused. The longest value, the smallest
  // 64-bit integer, has 20 characters with its sign.
  static bool ParseInt(const std::string& s, int64_t& out) {
    if (s.empty() || s.size() > 20) return false;
    size_t used = 0;
    try {
      out = std::stoll(s, &used);
    } catch (...) {
      return false;
    }
    return used == s.size();
  }

  // The codec private data must be a bitmap header whose size field equals its length. Its width
  // and height at bytes 4 and 8 have to agree with the track's own, and the pixel format code
  // comes from byte 16.
  bool VideoTrackFormat(const Track& t, uint32_t& fourCc, std::string& error) const {
    const auto& p = t.codecPrivate;
    if (t.codec != kVideoCodec || p.size() != kBitmapInfoSize || Le32(p.data()) != kBitmapInfoSize)
      return Fail(error, 0, "track " + t.name + " lacks its bitmap header");
    const auto width = static_cast<int32_t>(Le32(p.data() + 4));
    const auto height = static_cast<int32_t>(Le32(p.data() + 8));
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) != t.width ||
        static_cast<uint64_t>(height) != t.height)
      return Fail(error, 0, "track " + t.name + " has inconsistent image sizes");
    fourCc = Le32(p.data() + 16);
    return true;
  }

  bool ReadConfiguration(std::string& error) {
    RecordConfiguration& c = config_;
    // One frame period serves for the whole recording, since captures are matched with a single
    // half period.
    std::optional<uint64_t> frameDuration;
    for (const Track* t : {colorTrack_, depthTrack_, irTrack_}) {
      if (!t) continue;
      if (frameDuration && *frameDuration != t->defaultDuration)
        return Fail(error, 0, "video tracks differ in frame rate");
      frameDuration = t->defaultDuration;
    }
    if (frameDuration) {
      // The comparison is exact and uses the truncated quotients: 30 fps is 33333333 ns and 15 fps
      // is 66666666 ns.
      const uint64_t d = *frameDuration;
      if (d == 1000000000 / 5) c.cameraFps = Fps::Fps5;
      else if (d == 1000000000 / 15) c.cameraFps = Fps::Fps15;
      else if (d == 1000000000 / 30) c.cameraFps = Fps::Fps30;
      else return Fail(error, 0, "unsupported frame duration " + std::to_string(d) + " ns");
    }
    // Integer division twice: 30 fps gives 33333, then 16666 microseconds.
    halfPeriod_ = 1000000 / FramesPerSecond(c.cameraFps) / 2;
    if (colorTrack_) {
      uint32_t fourCc;
      if (!VideoTrackFormat(*colorTrack_, fourCc, error)) return false;
      const auto format = ColorFormatOfFourCc(fourCc);
      const auto resolution =
          ColorResolutionOfSize(static_cast<int>(colorTrack_->width), static_cast<int>(colorTrack_->height));
      if (!format || !resolution) return Fail(error, 0, "unsupported colour format or size");
      c.colorFormat = *format;
      c.colorResolution = *resolution;
      // The mode tag may be missing, as the track itself gives format and size; if present it has
      // to agree with both.
      if (const std::string* mode = Tag("K4A_COLOR_MODE")) {
        ImageFormat f;
        ColorResolution r;
        if (!ParseColorMode(*mode, f, r) || f != c.colorFormat || r != c.colorResolution)
          return Fail(error, 0, "colour mode tag " + *mode + " does not match the colour track");
      }
    }
    if (depthTrack_ || irTrack_) {
      // Required as soon as there is a depth or infrared track: the expected image size and the
      // calibration both depend on the mode.
      const std::string* mode = Tag("K4A_DEPTH_MODE");
      const auto depthMode = mode ? ParseDepthMode(*mode) : std::nullopt;
      if (!depthMode) return Fail(error, 0, "missing or unknown depth mode tag");
      c.depthMode = *depthMode;
      if (depthTrack_ && c.depthMode == DepthMode::PassiveIr) return Fail(error, 0, "depth track in passive IR mode");
      const ImageSize size = DepthModeSize(c.depthMode);
      for (const Track* t : {depthTrack_, irTrack_}) {
        uint32_t fourCc;
        if (!t) continue;
        if (!VideoTrackFormat(*t, fourCc, error)) return false;
        if (fourCc != kFourCcB16g || t->width != static_cast<uint64_t>(size.width) ||
            t->height != static_cast<uint64_t>(size.height))
          return Fail(error, 0, "track " + t->name + " does not match the depth mode");
      }
    }
    int64_t v;
    // Stored in nanoseconds, limited to one second either way, and cut to whole microseconds
    // towards zero: -1500 becomes -1.
    if (const std::string* s = Tag("K4A_DEPTH_DELAY_NS")) {
      if (!ParseInt(*s, v) || v < -1000000000 || v > 1000000000) return Fail(error, 0, "bad depth delay tag");
      c.depthDelayOffColorUsec = static_cast<int32_t>(v / 1000);
    }
    if (const std::string* s = Tag("K4A_WIRED_SYNC_MODE")) {
      const auto mode = ParseWiredSyncMode(*s);
      if (!mode) return Fail(error, 0, "bad wired sync mode tag");
      c.wiredSyncMode = *mode;
    }
    if (const std::string* s = Tag("K4A_SUBORDINATE_DELAY_NS")) {
      if (!ParseInt(*s, v) || v < 0 || v / 1000 > std::numeric_limits<uint32_t>::max())
        return Fail(error, 0, "bad subordinate delay tag");
      c.subordinateDelayOffMasterUsec = static_cast<uint32_t>(v / 1000);
    }
    // Dividing before the comparison keeps the result within the 32-bit field. This offset is
    // later added to block times to give device timestamps.
    if (const std::string* s = Tag("K4A_START_OFFSET_NS")) {
      if (!ParseInt(*s, v) || v < 0 || v / 1000 > std::numeric_limits<uint32_t>::max())
        return Fail(error, 0, "bad start offset tag");
      c.startTimestampOffsetUsec = static_cast<uint32_t>(v / 1000);
    }
    return true;
  }

  // Selects the first attachment in file order that has data and matches the tag's UID or the
  // expected name. A missing calibration is accepted, but one that is found and cannot be parsed
  // makes the open fail.
  bool ReadCalibration(std::string& error) {
    const Attachment* found = nullptr;
    auto it = tags_.find("K4A_CALIBRATION_FILE");
    for (const Attachment& a : attachments_) {
      // The UID 0 is excluded because it stands for a tag without a target and would match an
      // attachment that has no UID.
      const bool tagged = it != tags_.end() && it->second.attachmentUid != 0 && it->second.attachmentUid == a.uid;
      const bool named = a.name == (it != tags_.end() ? it->second.value : std::string(kCalibrationFileName));
      if (a.hasData && (tagged || named) && !found) found = &a;
    }
    if (!found) return true;  // a recording without calibration plays, GetCalibration fails
    // Zero bytes at the end are removed before parsing, since they are not part of the JSON text.
    std::vector<uint8_t> bytes;
    if (!ReadBinary(*src_, found->data, kMaxAttachmentBytes, bytes, error)) return false;
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    Calibration calibration;
    std::string why;
    if (!CalibrationFromJson(std::string(bytes.begin(), bytes.end()), config_.depthMode, config_.colorResolution,
                             calibration, why))
      return Fail(error, found->data.offset, why);
    calibration_ = calibration;
    return true;
  }

  // --- reading positions ---

  int64_t AdjustedTime(int k, const Block& b) const {
    // Lines up colour and depth for matching only; images keep their recorded times. With a delay
    // of 500, colour at 1000 counts as 1500 and meets depth at 1500. With -500, depth and infrared
    // are moved later instead, so the shift is never negative.
    const int64_t delay = config_.depthDelayOffColorUsec;
    if (k == 0 && delay > 0) return b.timeUsec + delay;
    if (k != 0 && delay < 0) return b.timeUsec - delay;
    return b.timeUsec;
  }

  // Points each cursor at the first item due from `target`, in microseconds from the start. It
  // reads nothing from the file.
  void Seek(int64_t target) {
    for (int k = 0; k < 3; ++k) {
      const auto& list = *video_[k];
      // The delay shifts a whole track by one constant, so a list sorted by block time is also
      // sorted by adjusted time, as the binary search needs.
      next_[k] = static_cast<size_t>(
          std::partition_point(list.begin(), list.end(), [&](const Block& b) { return AdjustedTime(k, b) < target; }) -
          list.begin());
    }
    // Starts half a period early, so that a body frame slightly older than the first capture can
    // still be attached to it.
    nextBody_ = static_cast<size_t>(
        std::partition_point(bodies_.begin(), bodies_.end(),
                             [&](const Block& b) { return b.timeUsec < target - halfPeriod_; }) -
        bodies_.begin());
    // The IMU block that may hold the first sample at or after the target.
    imuFrom_ = static_cast<uint64_t>(std::max<int64_t>(0, target + config_.startTimestampOffsetUsec));
    // Finds the last block that starts at or before the target: with blocks at 0, 100 and 200 and
    // a target of 150, the search stops at index 2 and block 1 is chosen. A target before the
    // first block chooses block 0.
    auto it = std::partition_point(imu_.begin(), imu_.end(), [&](const Block& b) { return b.timeUsec <= target; });
    imuBlock_ = it == imu_.begin() ? 0 : static_cast<size_t>(it - imu_.begin()) - 1;
    imuFrame_ = 0;
    imuLoaded_ = false;
  }

  // Decodes the block at `imuBlock_` into `imuFrames_` unless that is already done. It needs
  // `imuBlock_` to be a valid index, and on failure it moves to the next block itself.
  bool LoadImuBlock() {
    if (imuLoaded_) return true;
    const Block& b = imu_[imuBlock_];
    std::string error;
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    if (b.size > kMaxImuBlockBytes || !SplitLaces(*src_, b, frames, error)) {
      ++imuBlock_;  // skip the bad block on the next call
      return false;
    }
    imuFrames_.clear();
    for (const auto& [offset, size] : frames) {
      uint8_t f[kImuFrameSize];
      // One frame of the wrong size rejects the entire block; samples decoded so far are not
      // handed out, as `imuLoaded_` stays false.
      if (size != kImuFrameSize || !src_->Read(offset, f, kImuFrameSize)) {
        ++imuBlock_;
        return false;
      }
      ImuSample s;
      // The frame holds no temperature, so NaN marks it as unknown.
      s.temperature = std::numeric_limits<float>::quiet_NaN();
      // The accelerometer time and its three floats come first, then the gyroscope's in the same
      // form. Times are device times in nanoseconds, so no start offset is added.
      s.accTimestampUsec = Le64(f) / 1000;
      s.accSample = {LeFloat(f + 8), LeFloat(f + 12), LeFloat(f + 16)};
      s.gyroTimestampUsec = Le64(f + 20) / 1000;
      s.gyroSample = {LeFloat(f + 28), LeFloat(f + 32), LeFloat(f + 36)};
      imuFrames_.push_back(s);
    }
    imuLoaded_ = true;
    return true;
  }

  // `k` is 0 for colour, 1 for depth and 2 for infrared. The track pointer is set whenever a block
  // of that kind exists, because the lists are filled only from resolved tracks. Returns null when
  // the data cannot be read or does not fit the format.
  std::shared_ptr<Image> ReadImage(int k, const Block& b) const {
    const Track& t = k == 0 ? *colorTrack_ : k == 1 ? *depthTrack_ : *irTrack_;
    const int w = static_cast<int>(t.width), h = static_cast<int>(t.height);
    const ImageFormat format = k == 0 ? config_.colorFormat : k == 1 ? ImageFormat::Depth16 : ImageFormat::Ir16;
    std::shared_ptr<Image> image;
    if (format == ImageFormat::ColorMjpg) {
      if (b.size == 0 || b.size > kMaxMjpgBytes) return nullptr;
      // The image uses this buffer without a copy here; the release callback holds a reference to
      // the vector, so it lives until the image lets go of it.
      auto owned = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(b.size));
      if (!src_->Read(b.offset, owned->data(), owned->size())) return nullptr;
      image = Image::CreateFromBuffer(format, w, h, 0, owned->data(), owned->size(),
                                      [owned](uint8_t*) mutable { owned.reset(); });
    } else {
      image = Image::Create(format, w, h);
      // Uncompressed images have a fixed size, so a block that is shorter or longer is refused
      // rather than partly filled.
      if (!image || image->GetSize() != b.size || !src_->Read(b.offset, image->GetBuffer(), image->GetSize()))
        return nullptr;
      if (k != 0) {  // 16-bit samples are stored big-endian
        uint8_t* p = image->GetBuffer();
        for (size_t i = 0; i + 1 < image->GetSize(); i += 2) std::swap(p[i], p[i + 1]);
      }
    }
    // Uses the block's own time, without the shift AdjustedTime applies for matching.
    if (image) image->SetDeviceTimestampUsec(static_cast<uint64_t>(b.timeUsec) + config_.startTimestampOffsetUsec);
    return image;
  }

  // The body frame recorded within half a frame of the capture, if any.
  void AttachBodies(Capture& capture, int64_t captureTime) {
    while (nextBody_ < bodies_.size() && bodies_[nextBody_].timeUsec < captureTime - halfPeriod_) ++nextBody_;
    // The window runs from half a period before the capture up to, but not including, half a
    // period after it. A later body frame is left for a following capture.
    if (nextBody_ >= bodies_.size() || bodies_[nextBody_].timeUsec >= captureTime + halfPeriod_) return;
    // The body frame is used up even if it cannot be read or decoded; the capture is then returned
    // without bodies instead of failing.
    const Block& b = bodies_[nextBody_++];
    if (b.size > kMaxBodyBlockBytes) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(b.size));
    std::string error;
    if (!src_->Read(b.offset, bytes.data(), bytes.size())) return;
    auto bodies = DecodeBodyFrame(bytes.data(), bytes.size(),
                                  static_cast<uint64_t>(b.timeUsec) + config_.startTimestampOffsetUsec, error);
    if (bodies) capture.SetAttachment(std::move(bodies));
  }

  std::unique_ptr<ByteSource> src_;
  uint64_t timecodeScaleNs_ = 1000000;  // the format's default
  bool haveCluster_ = false;
  uint64_t truncatedAt_ = 0;  // where a recording cut short ends, 0 when it is whole
  std::vector<Track> tracks_;
  std::vector<Attachment> attachments_;
  std::map<std::string, TagValue> tags_;
  size_t tagCount_ = 0;
  std::vector<std::pair<uint64_t, Block>> blocks_;  // (track number, block) until resolved
  // Point into `tracks_`; null when the recording has no such track.
  const Track *colorTrack_ = nullptr, *depthTrack_ = nullptr, *irTrack_ = nullptr;
  std::vector<Block> color_, depth_, ir_, imu_, bodies_;
  // Indexed by the same `k` as `next_`. These point at members of this object, so it must stay
  // where it was built.
  const std::vector<Block>* video_[3] = {&color_, &depth_, &ir_};
  RecordConfiguration config_;
  std::optional<Calibration> calibration_;
  // The latest time in the recording, in microseconds from the start.
  int64_t length_ = 0;
  int64_t halfPeriod_ = 1000000 / 30 / 2;
  // Index of the next unread block in each list of `video_`.
  size_t next_[3] = {0, 0, 0};
  size_t nextBody_ = 0;
  size_t imuBlock_ = 0, imuFrame_ = 0;
  bool imuLoaded_ = false;
  // Device time before which samples are skipped, set by Seek.
  uint64_t imuFrom_ = 0;
  std::vector<ImuSample> imuFrames_;
};

// Returns the concrete type so that the caller can still ask where a shortened recording ends,
// which the public interface type is not used for here.
std::unique_ptr<MkvPlayback> OpenReader(std::unique_ptr<ByteSource> source, std::string& error) {
  auto playback = std::make_unique<MkvPlayback>(std::move(source));
  if (!playback->Open(error)) return nullptr;
  return playback;
}

}  // namespace

// Errors from this overload carry no file name, as only a source is known.
std::unique_ptr<K4APlayback> OpenMkvPlayback(std::unique_ptr<ByteSource> source, std::string& error) {
  return OpenReader(std::move(source), error);
}

std::unique_ptr<K4APlayback> OpenMkvPlayback(const std::string& path, std::string& error) {
  auto source = OpenFileSource(path, error);
  if (!source) return nullptr;
  auto playback = OpenReader(std::move(source), error);
  if (!playback) {
    error = path + ": " + error;
    return nullptr;
  }
  // A shortened recording opens successfully; the log is where the user learns that its end is
  // missing.
  if (playback->TruncatedAt() != 0)
    Log::Warning(path + " ends early (a recording that was not finished): it is played up to byte " +
                 std::to_string(playback->TruncatedAt()) + ", its last complete cluster");
  return playback;
}

void RegisterMkvPlayback() {
  // The lambda selects the overload that takes a path, since an overloaded name alone would be
  // ambiguous.
  SetPlaybackOpener([](const std::string& path, std::string& error) { return OpenMkvPlayback(path, error); });
}

}  // namespace orvane::k4a::mkv
