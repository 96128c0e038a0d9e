/*
 * Writes captures, IMU samples and body frames into a Matroska file as time-ordered clusters.
 * Incoming data becomes time-stamped items that wait in pending_ until they are older than the
 * reorder window; Flush then sorts them and cuts them into clusters. Create writes the file's
 * start with space reserved for later values, and the track descriptions follow just before the
 * first cluster, when the start time is known. Close drains the queue, appends the cues and goes
 * back to fill in the reserved places. A failed write sets failed_, which makes later writes do
 * nothing and Close report the error.
 */
#include "platform/k4a/mkv/K4ARecorder.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/Log.h"
#include "platform/k4a/mkv/BodyFrameCodec.h"
#include "platform/k4a/mkv/RecordingLayout.h"

namespace orvane::k4a::mkv {
namespace {

// A cluster covers offsets 0 to 31999 from its first item, which stays below the int16 limit of
// 32767.
constexpr uint64_t kClusterSpanUsec = 32000;  // relative block times are int16 ticks
constexpr uint64_t kCueIntervalUsec = 1000000;
// Bytes reserved in the file. The seek head and info rooms are rewritten by Close at the same
// total length, so their content plus a Void of at least 2 bytes has to fit.
constexpr size_t kSeekHeadRoom = 1024, kInfoRoom = 256, kTagsRoom = 1024;
// The lace header stores the frame count minus one in a single byte, so 256 is the largest run.
constexpr size_t kMaxLacedFrames = 256;
constexpr uint64_t kUnknownSize = (uint64_t{1} << 56) - 1;  // all ones in 8 bytes

// Appends the low `bytes` bytes of v, lowest first: 0x1234 in 2 bytes becomes 34 12.
void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds the codec private data of a video track. The fields written here take 24 bytes; the
// resize fills the rest of the structure with zeros.
std::vector<uint8_t> BitmapInfo(int width, int height, int bits, uint32_t fourCc, uint32_t imageSize) {
  std::vector<uint8_t> out;
  PutLe(out, kBitmapInfoSize, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  PutLe(out, static_cast<uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint64_t>(bits), 2);
  PutLe(out, fourCc, 4);
  PutLe(out, imageSize, 4);
  out.resize(kBitmapInfoSize, 0);
  return out;
}

// The shift keeps the value within 63 bits. Zero is drawn again because AddTag uses track uid 0
// for a tag that belongs to no particular track.
uint64_t NewUid(std::mt19937_64& random) {
  uint64_t uid;
  do uid = random() >> 1;
  while (uid == 0);
  return uid;
}

// Appends one tag with a single name and value. With a targetType the uid is stored as an
// attachment or a track uid depending on that text; without one the tag applies to the recording
// as a whole.
void AddTag(EbmlBuffer& tags, const std::string& name, const std::string& value, const char* targetType = nullptr,
            uint64_t targetUid = 0) {
  EbmlBuffer targets, simple, tag;
  if (targetType) {
    targets.String(kIdTargetType, targetType);
    targets.Uint(std::string(targetType) == "ATTACHMENT" ? kIdTagAttachmentUid : kIdTagTrackUid, targetUid);
  } else {
    targets.Uint(kIdTagTrackUid, 0);
  }
  simple.String(kIdTagName, name);
  simple.String(kIdTagString, value);
  tag.Master(kIdTargets, targets);
  tag.Master(kIdSimpleTag, simple);
  tags.Master(kIdTag, tag);
}

}  // namespace

// Checks the configuration before opening the file, so a refused one does not truncate an existing
// recording. On success the file holds the EBML header, an open segment, the seek head space and a
// provisional info element; tracks and tags are still to come.
std::unique_ptr<K4ARecorder> K4ARecorder::Create(const std::string& path, const DeviceConfiguration& config,
                                                 const Calibration& calibration, const RecorderSettings& settings,
                                                 std::string& error) {
  const char* why = nullptr;
  if (!ConfigurationSupported(config, &why)) {
    error = std::string("cannot record this configuration: ") + (why ? why : "unsupported");
    return nullptr;
  }
  std::unique_ptr<K4ARecorder> r(new K4ARecorder());
  r->file_ = std::fopen(path.c_str(), "wb");
  if (!r->file_) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    // Keeps the destructor from calling Close on a recorder that has no open file.
    r->closed_ = true;
    return nullptr;
  }
  r->config_ = config;
  r->calibration_ = calibration;
  r->settings_ = settings;
  std::mt19937_64 random(std::random_device{}());
  uint64_t number = 0;
  // Numbers the enabled tracks from 1 without gaps, so 0 means the track is absent and
  // trackUids_[number - 1] is its uid. With colour off, NfovUnbinned and IMU on, depth is 1,
  // infrared 2 and IMU 3.
  auto addTrack = [&](bool on, uint64_t& track) {
    if (!on) return;
    track = ++number;
    r->trackUids_.push_back(NewUid(random));
  };
  addTrack(config.colorResolution != ColorResolution::Off, r->colorTrack_);
  // PassiveIr delivers infrared without depth, so it gets an infrared track but no depth track.
  addTrack(config.depthMode != DepthMode::Off && config.depthMode != DepthMode::PassiveIr, r->depthTrack_);
  addTrack(config.depthMode != DepthMode::Off, r->irTrack_);
  addTrack(settings.imuTrack, r->imuTrack_);
  addTrack(settings.bodyTrack, r->bodyTrack_);
  r->calibrationUid_ = NewUid(random);

  EbmlBuffer head, ebml;
  ebml.Uint(kIdEbmlVersion, 1);
  ebml.Uint(kIdEbmlReadVersion, 1);
  ebml.Uint(kIdEbmlMaxIdLength, 4);
  ebml.Uint(kIdEbmlMaxSizeLength, 8);
  ebml.String(kIdDocType, "matroska");
  ebml.Uint(kIdDocTypeVersion, 4);
  ebml.Uint(kIdDocTypeReadVersion, 2);
  head.Master(kIdEbml, ebml);
  head.Id(kIdSegment);
  // Remembers where the 8-byte size field starts; Close overwrites it with a size of the same
  // width.
  r->segmentSizeOffset_ = head.bytes.size();
  // Unknown size until Close writes it: a file cut short by a crash still reads as a segment.
  head.Size(kUnknownSize, 8);
  // Cue and seek positions are counted from here, the first byte of the segment's content, not
  // from the start of the file.
  r->segmentDataOffset_ = head.bytes.size();
  r->seekHeadOffset_ = head.bytes.size();
  // Reserved because the offsets of tracks, attachments, tags and cues are not known yet.
  head.Void(kSeekHeadRoom);
  r->infoOffset_ = head.bytes.size();
  const EbmlBuffer info = r->InfoElement();
  head.Raw(info.bytes.data(), info.bytes.size());
  r->Write(head.bytes.data(), head.bytes.size());
  if (r->failed_) {
    error = "cannot write " + path;
    std::fclose(r->file_);
    r->closed_ = true;
    return nullptr;
  }
  return r;
}

// Completes a recording the caller did not close. The error can just be logged here, so callers
// who need the outcome have to call Close themselves.
K4ARecorder::~K4ARecorder() {
  std::string error;
  if (!closed_ && !Close(error)) Log::Error("Recording not completed: " + error);
}

// Appends at the end of the file and advances position_, from which later element offsets are
// taken. After a failure nothing more is written.
void K4ARecorder::Write(const void* data, size_t size) {
  if (failed_ || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
  position_ += size;
}

// Overwrites bytes already in the file and leaves position_ alone. The file pointer stays at the
// patched place, so no Write may follow; Close therefore patches after its last append.
void K4ARecorder::WriteAt(uint64_t offset, const EbmlBuffer& buffer) {
  if (failed_) return;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fwrite(buffer.bytes.data(), 1, buffer.bytes.size(), file_) != buffer.bytes.size())
    failed_ = true;
}

// Checks one image against the recorded mode and appends a packed copy to `out`, so the caller's
// buffer is not needed afterwards. On false `out` is unchanged.
bool K4ARecorder::AddImage(const Image& image, uint64_t track, ImageFormat format, int width, int height,
                           bool swap16, std::vector<Item>& out) const {
  if (image.GetFormat() != format || image.GetWidthPixels() != width || image.GetHeightPixels() != height) {
    Log::Warning("Recording: an image does not match the recorded camera mode; capture skipped");
    return false;
  }
  Item item{image.GetDeviceTimestampUsec(), track, {}};
  const uint8_t* src = image.GetBuffer();
  if (format == ImageFormat::ColorMjpg) {
    // Compressed data has no rows or stride, so it is taken over as it is.
    item.data.assign(src, src + image.GetSize());
  } else {
    // Rows packed to the minimum stride (NV12: the chroma plane is half the rows).
    const size_t row = format == ImageFormat::ColorNv12 ? static_cast<size_t>(width)
                                                        : static_cast<size_t>(width) * Image::BytesPerPixel(format);
    // NV12 at 1280 x 720 gives 720 * 3 / 2 = 1080 rows of 1280 bytes, the last 360 being chroma.
    const size_t rows = format == ImageFormat::ColorNv12 ? static_cast<size_t>(height) * 3 / 2
                                                         : static_cast<size_t>(height);
    const auto stride = static_cast<size_t>(image.GetStrideBytes());
    // As the last row may lack its padding, the size needed is rows - 1 strides plus one packed
    // row.
    if (stride < row || image.GetSize() < (rows - 1) * stride + row) return false;
    item.data.resize(row * rows);
    for (size_t y = 0; y < rows; ++y) std::memcpy(item.data.data() + y * row, src + y * stride, row);
    // Exchanges the two bytes of each 16-bit sample: a depth of 1000 (0x03E8), held as E8 03, is
    // stored as 03 E8.
    if (swap16)
      for (size_t i = 0; i + 1 < item.data.size(); i += 2) std::swap(item.data[i], item.data[i + 1]);
  }
  out.push_back(std::move(item));
  return true;
}

// Takes a capture whole or not at all: the images gather in a local list, so one that has no track
// or does not match its mode drops the others too. A capture without images is refused, even if it
// carries bodies.
bool K4ARecorder::WriteCapture(const Capture& capture) {
  if (closed_ || failed_) return false;
  std::vector<Item> items;
  const ImageSize color = ColorResolutionSize(config_.colorResolution);
  const ImageSize depth = DepthModeSize(config_.depthMode);
  const auto c = capture.GetColorImage();
  const auto d = capture.GetDepthImage();
  const auto i = capture.GetIrImage();
  if (c && (!colorTrack_ || !AddImage(*c, colorTrack_, config_.colorFormat, color.width, color.height, false, items)))
    return false;
  if (d && (!depthTrack_ || !AddImage(*d, depthTrack_, ImageFormat::Depth16, depth.width, depth.height, true, items)))
    return false;
  if (i && (!irTrack_ || !AddImage(*i, irTrack_, ImageFormat::Ir16, depth.width, depth.height, true, items)))
    return false;
  if (items.empty()) return false;
  const auto truth = std::dynamic_pointer_cast<const k4abt::TrueBodies>(capture.GetAttachment());
  if (bodyTrack_ && truth) {
    // The bodies take the time of the depth image, else of the infrared, else of the colour one.
    // If they cannot be encoded, the images are still recorded.
    Item item{(d ? d : i ? i : c)->GetDeviceTimestampUsec(), bodyTrack_, {}};
    if (EncodeBodyFrame(*truth, item.data)) items.push_back(std::move(item));
  }
  return Queue(std::move(items));
}

// Packs a sample into 40 bytes: accelerometer time and three floats, then gyroscope time and three
// floats. The equal length of all samples is what lets WriteCluster lace them without storing
// sizes.
bool K4ARecorder::WriteImuSample(const ImuSample& s) {
  if (closed_ || failed_ || !imuTrack_) return false;
  Item item{s.accTimestampUsec, imuTrack_, {}};
  auto putFloat = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutLe(item.data, v, 4);
  };
  // The payload holds absolute device time in nanoseconds, while the block around it is timed
  // relative to the recording's start. The accelerometer time also decides the item's place in the
  // order.
  PutLe(item.data, s.accTimestampUsec * 1000, 8);
  for (float f : {s.accSample.x, s.accSample.y, s.accSample.z}) putFloat(f);
  PutLe(item.data, s.gyroTimestampUsec * 1000, 8);
  for (float f : {s.gyroSample.x, s.gyroSample.y, s.gyroSample.z}) putFloat(f);
  std::vector<Item> items;
  items.push_back(std::move(item));
  return Queue(std::move(items));
}

// Records bodies without a capture. Unlike in WriteCapture, an encoding failure is returned to the
// caller, since there is nothing else to record.
bool K4ARecorder::WriteBodyFrame(uint64_t deviceTimestampUsec, const k4abt::TrueBodies& bodies) {
  if (closed_ || failed_ || !bodyTrack_) return false;
  std::vector<Item> items(1);
  items[0].timeUsec = deviceTimestampUsec;
  items[0].track = bodyTrack_;
  if (!EncodeBodyFrame(bodies, items[0].data)) return false;
  return Queue(std::move(items));
}

// Tests all items before queueing any, so a batch is not split. An item as old as the last written
// one is still accepted; an older one would make cluster times run backwards. True means queued,
// not yet in the file.
bool K4ARecorder::Queue(std::vector<Item> items) {
  for (const Item& item : items) {
    if (anyWritten_ && item.timeUsec < writtenUsec_) {
      Log::Warning("Recording: an item arrived after later ones were written; skipped");
      return false;
    }
  }
  for (Item& item : items) {
    newestUsec_ = std::max(newestUsec_, item.timeUsec);
    pending_.push_back(std::move(item));
  }
  Flush(false);
  return !failed_;
}

// Writes the pending items that are ready, or all of them for Close. Equal times are ordered by
// track number, and the stable sort keeps the arrival order within a track.
void K4ARecorder::Flush(bool all) {
  if (pending_.empty()) return;
  std::stable_sort(pending_.begin(), pending_.end(), [](const Item& a, const Item& b) {
    return a.timeUsec != b.timeUsec ? a.timeUsec < b.timeUsec : a.track < b.track;
  });
  auto begin = pending_.begin();
  while (begin != pending_.end()) {
    const uint64_t start = begin->timeUsec;
    // Items within the window stay, since earlier ones may still arrive. With times 0, 33333 and
    // 66666 and a window of 50000, item 0 is written alone, while 33333 waits because 66666 -
    // 33333 is within the window.
    if (!all && newestUsec_ - start <= settings_.reorderWindowUsec) break;
    auto end = begin;
    while (end != pending_.end() && end->timeUsec - start < kClusterSpanUsec) ++end;
    // Hold back a cluster that might still grow, unless everything goes out.
    if (!all && end == pending_.end()) break;
    if (!headersWritten_) {
      // The first item written is the oldest so far and Queue refuses anything older than what was
      // written, so later subtractions of this offset cannot go below zero.
      startOffsetUsec_ = start;
      WriteHeaders();
    }
    WriteCluster(begin, end);
    writtenUsec_ = std::prev(end)->timeUsec;
    anyWritten_ = true;
    begin = end;
  }
  pending_.erase(pending_.begin(), begin);
}

// Builds one cluster in memory from sorted items spanning less than kClusterSpanUsec. Its time
// counts from the start of the recording, and each block stores its distance from the cluster's
// time.
void K4ARecorder::WriteCluster(std::vector<Item>::iterator begin, std::vector<Item>::iterator end) {
  const uint64_t clusterTicks = begin->timeUsec - startOffsetUsec_;
  EbmlBuffer body;
  body.Uint(kIdTimecode, clusterTicks);
  bool hasFirstTrack = false;
  for (auto it = begin; it != end;) {
    // With a start offset of 1000000 and a cluster at 1040000, an item at 1050000 gets 1050000 -
    // 1000000 - 40000 = 10000, written high byte first as 27 10.
    const auto relative = static_cast<uint16_t>(static_cast<int16_t>(it->timeUsec - startOffsetUsec_ - clusterTicks));
    auto blockHeader = [&](EbmlBuffer& b, uint8_t flags) {
      // The set top bit marks a one-byte track number; the tracks number at most five, so they fit
      // its 7 bits.
      b.bytes.push_back(static_cast<uint8_t>(0x80 | it->track));
      b.bytes.push_back(static_cast<uint8_t>(relative >> 8));
      b.bytes.push_back(static_cast<uint8_t>(relative));
      b.bytes.push_back(flags);
    };
    lastBlockTicks_ = std::max(lastBlockTicks_, it->timeUsec - startOffsetUsec_);
    if (it->track == 1) hasFirstTrack = true;
    if (it->track != imuTrack_) {
      EbmlBuffer block;
      blockHeader(block, 0x80);  // key frame, no lacing
      block.Raw(it->data.data(), it->data.size());
      body.Master(kIdSimpleBlock, block);
      ++it;
      continue;
    }
    // A run of IMU samples: one block group of fixed-size laced frames.
    auto runEnd = it;
    while (runEnd != end && runEnd->track == imuTrack_ && runEnd - it < static_cast<ptrdiff_t>(kMaxLacedFrames))
      ++runEnd;
    const auto count = static_cast<size_t>(runEnd - it);
    EbmlBuffer block, group;
    // Flag 0x04 means fixed-size lacing: the reader divides the payload evenly by the count. A
    // single sample goes unlaced and has no count byte.
    blockHeader(block, count > 1 ? 0x04 : 0x00);
    if (count > 1) block.bytes.push_back(static_cast<uint8_t>(count - 1));
    for (auto f = it; f != runEnd; ++f) block.Raw(f->data.data(), f->data.size());
    const uint64_t span = std::prev(runEnd)->timeUsec - it->timeUsec;
    lastBlockTicks_ = std::max(lastBlockTicks_, std::prev(runEnd)->timeUsec - startOffsetUsec_);
    group.Master(kIdBlock, block);
    // The added tick gives a single sample, whose span is 0, a duration of 1.
    group.Uint(kIdBlockDuration, span + 1);
    body.Master(kIdBlockGroup, group);
    it = runEnd;
  }
  // Taken before the cluster is written, so it points at the cluster's id.
  const uint64_t clusterPosition = Tell() - segmentDataOffset_;
  // Cues refer to track 1, the first enabled one, so a cluster without it gets none. The others
  // are indexed at least a second apart.
  if (hasFirstTrack && (cues_.empty() || clusterTicks - cues_.back().timeTicks >= kCueIntervalUsec))
    cues_.push_back({clusterTicks, clusterPosition});
  EbmlBuffer cluster;
  cluster.Master(kIdCluster, body);
  Write(cluster.bytes.data(), cluster.bytes.size());
  // Each cluster reaches the file whole, so a crash loses at most the clusters not yet written.
  if (!failed_ && std::fflush(file_) != 0) failed_ = true;
}

// Writes tracks, the calibration attachment and tags. It has to run once, after startOffsetUsec_
// is set and before the first cluster.
void K4ARecorder::WriteHeaders() {
  headersWritten_ = true;
  EbmlBuffer out, tracks, tags;
  // The fields every track entry starts with.
  auto entryHead = [&](EbmlBuffer& entry, uint64_t number, uint64_t type, bool laced, const char* name,
                       const char* codec) {
    entry.Uint(kIdTrackNumber, number);
    entry.Uint(kIdTrackUid, trackUids_[number - 1]);
    entry.Uint(kIdTrackType, type);
    entry.Uint(kIdFlagLacing, laced ? 1 : 0);
    entry.String(kIdName, name);
    entry.String(kIdCodecId, codec);
  };
  // Describes one video track. The default duration is the frame time in nanoseconds, at 30 frames
  // per second 1000000000 / 30 = 33333333.
  auto videoTrack = [&](uint64_t number, const char* name, int width, int height, int bits, uint32_t fourCc,
                        uint32_t imageSize) {
    EbmlBuffer entry, video;
    entryHead(entry, number, 1, false, name, kVideoCodec);
    const auto info = BitmapInfo(width, height, bits, fourCc, imageSize);
    entry.Binary(kIdCodecPrivate, info.data(), info.size());
    entry.Uint(kIdDefaultDuration, 1000000000ull / static_cast<uint64_t>(FramesPerSecond(config_.cameraFps)));
    video.Uint(kIdPixelWidth, static_cast<uint64_t>(width));
    video.Uint(kIdPixelHeight, static_cast<uint64_t>(height));
    entry.Master(kIdVideo, video);
    tracks.Master(kIdTrackEntry, entry);
  };
  // Describes a track of timed data that is not video, stored under Matroska's subtitle type 0x11.
  auto subtitleTrack = [&](uint64_t number, const char* name, const char* codec) {
    EbmlBuffer entry;
    entryHead(entry, number, 0x11, true, name, codec);
    tracks.Master(kIdTrackEntry, entry);
  };
  auto uidText = [&](uint64_t track) { return std::to_string(trackUids_[track - 1]); };

  const ImageSize color = ColorResolutionSize(config_.colorResolution);
  const ImageSize depth = DepthModeSize(config_.depthMode);
  const auto depthBytes = static_cast<uint32_t>(depth.width * depth.height * 2);
  if (colorTrack_) {
    const uint32_t pixels = static_cast<uint32_t>(color.width) * static_cast<uint32_t>(color.height);
    // These values stay for MJPG, whose frames vary in length, so no image size is given.
    int bits = 24;
    uint32_t size = 0;
    switch (config_.colorFormat) {
      case ImageFormat::ColorNv12: bits = 12, size = pixels * 3 / 2; break;
      case ImageFormat::ColorYuy2: bits = 16, size = pixels * 2; break;
      case ImageFormat::ColorBgra32: bits = 32, size = pixels * 4; break;
      default: break;
    }
    videoTrack(colorTrack_, kColorTrackName, color.width, color.height, bits, ColorFourCc(config_.colorFormat), size);
    AddTag(tags, "K4A_COLOR_TRACK", uidText(colorTrack_), "TRACK", trackUids_[colorTrack_ - 1]);
    AddTag(tags, "K4A_COLOR_MODE", ColorModeName(config_.colorFormat, config_.colorResolution), "TRACK",
           trackUids_[colorTrack_ - 1]);
  }
  if (depthTrack_) {
    videoTrack(depthTrack_, kDepthTrackName, depth.width, depth.height, 16, kFourCcB16g, depthBytes);
    AddTag(tags, "K4A_DEPTH_TRACK", uidText(depthTrack_), "TRACK", trackUids_[depthTrack_ - 1]);
    AddTag(tags, "K4A_DEPTH_MODE", DepthModeName(config_.depthMode), "TRACK", trackUids_[depthTrack_ - 1]);
  } else if (irTrack_) {
    // Passive infrared has no depth track to attach the mode to, so the tag is written without a
    // target.
    AddTag(tags, "K4A_DEPTH_MODE", DepthModeName(config_.depthMode));
  }
  if (irTrack_) {
    videoTrack(irTrack_, kIrTrackName, depth.width, depth.height, 16, kFourCcB16g, depthBytes);
    AddTag(tags, "K4A_IR_TRACK", uidText(irTrack_), "TRACK", trackUids_[irTrack_ - 1]);
    AddTag(tags, "K4A_IR_MODE", config_.depthMode == DepthMode::PassiveIr ? "PASSIVE" : "ACTIVE", "TRACK",
           trackUids_[irTrack_ - 1]);
  }
  if (imuTrack_) {
    subtitleTrack(imuTrack_, kImuTrackName, kImuCodec);
    AddTag(tags, "K4A_IMU_TRACK", uidText(imuTrack_), "TRACK", trackUids_[imuTrack_ - 1]);
    AddTag(tags, "K4A_IMU_MODE", "ON", "TRACK", trackUids_[imuTrack_ - 1]);
  }
  if (bodyTrack_) {
    subtitleTrack(bodyTrack_, kBodyTrackName, kBodyCodec);
    AddTag(tags, std::string("K4A_CUSTOM_TRACK_") + kBodyTrackName, uidText(bodyTrack_), "TRACK",
           trackUids_[bodyTrack_ - 1]);
  }
  if (colorTrack_ && depthTrack_)
    AddTag(tags, "K4A_DEPTH_DELAY_NS", std::to_string(int64_t{config_.depthDelayOffColorUsec} * 1000));
  AddTag(tags, "K4A_WIRED_SYNC_MODE", WiredSyncModeName(config_.wiredSyncMode));
  if (config_.wiredSyncMode == WiredSyncMode::Subordinate)
    AddTag(tags, "K4A_SUBORDINATE_DELAY_NS", std::to_string(uint64_t{config_.subordinateDelayOffMasterUsec} * 1000));
  if (!settings_.serialNumber.empty()) AddTag(tags, "K4A_DEVICE_SERIAL_NUMBER", settings_.serialNumber);
  AddTag(tags, "K4A_CALIBRATION_FILE", kCalibrationFileName, "ATTACHMENT", calibrationUid_);
  // A reader adds this to the block times to get back device time.
  AddTag(tags, "K4A_START_OFFSET_NS", std::to_string(startOffsetUsec_ * 1000));

  EbmlBuffer attachments, file;
  const std::string blob = CalibrationToJson(calibration_, config_.depthMode, config_.colorResolution);
  file.String(kIdFileName, kCalibrationFileName);
  file.String(kIdFileMimeType, "application/octet-stream");
  file.Binary(kIdFileData, blob.data(), blob.size());
  file.Uint(kIdFileUid, calibrationUid_);
  attachments.Master(kIdAttachedFile, file);

  // The offsets are worked out from the buffer's length before it is written, so the order of the
  // elements below must match the order in which they are taken.
  tracksOffset_ = Tell();
  out.Master(kIdTracks, tracks);
  attachmentsOffset_ = tracksOffset_ + out.bytes.size();
  out.Master(kIdAttachments, attachments);
  tagsOffset_ = tracksOffset_ + out.bytes.size();
  out.Master(kIdTags, tags);
  // Leaves spare bytes after the tags, between them and the first cluster.
  out.Void(kTagsRoom);
  Write(out.bytes.data(), out.bytes.size());
}

// Fills exactly kInfoRoom bytes whatever the duration, so Close can overwrite the copy from
// Create, which was written before any block was timed, without touching what follows.
EbmlBuffer K4ARecorder::InfoElement() const {
  EbmlBuffer info, infoBody;
  infoBody.Uint(kIdTimecodeScale, kTimecodeScaleNs);
  infoBody.Float(kIdDuration, static_cast<double>(lastBlockTicks_));
  infoBody.String(kIdTitle, "Azure Kinect");
  infoBody.String(kIdMuxingApp, "orvane");
  infoBody.String(kIdWritingApp, "orvane");
  info.Master(kIdInfo, infoBody);
  info.Void(kInfoRoom - info.bytes.size());
  return info;
}

// Finishes the file: append what is left, then patch the reserved places. The recorder counts as
// closed even when this fails, so a second call returns an error and the destructor does not try
// again.
bool K4ARecorder::Close(std::string& error) {
  if (closed_) {
    error = "the recording is closed";
    return false;
  }
  Flush(true);
  if (!headersWritten_) WriteHeaders();  // a recording without items still has its tracks
  // The clusters are all written by now, so the cues land behind the last one.
  const uint64_t cuesOffset = Tell();
  if (!cues_.empty()) {
    EbmlBuffer cues, out;
    for (const Cue& cue : cues_) {
      EbmlBuffer point, positions;
      positions.Uint(kIdCueTrack, 1);
      positions.Uint(kIdCueClusterPosition, cue.clusterPosition);
      point.Uint(kIdCueTime, cue.timeTicks);
      point.Master(kIdCueTrackPositions, positions);
      cues.Master(kIdCuePoint, point);
    }
    out.Master(kIdCues, cues);
    Write(out.bytes.data(), out.bytes.size());
  }
  // Marks the end of the segment, taken before the patches, which do not lengthen the file.
  const uint64_t end = Tell();

  EbmlBuffer seekHead, seeks;
  // Adds an index entry: the element's id as raw bytes and its position within the segment, for
  // which the saved file offset is reduced by segmentDataOffset_.
  auto seek = [&](uint32_t id, uint64_t offset) {
    EbmlBuffer s, idBytes;
    idBytes.Id(id);
    s.Binary(kIdSeekId, idBytes.bytes.data(), idBytes.bytes.size());
    s.Uint(kIdSeekPosition, offset - segmentDataOffset_);
    seeks.Master(kIdSeek, s);
  };
  seek(kIdInfo, infoOffset_);
  seek(kIdTracks, tracksOffset_);
  seek(kIdAttachments, attachmentsOffset_);
  seek(kIdTags, tagsOffset_);
  if (!cues_.empty()) seek(kIdCues, cuesOffset);
  seekHead.Master(kIdSeekHead, seeks);
  // Pads to the reserved length so that the info element behind it stays in place.
  seekHead.Void(kSeekHeadRoom - seekHead.bytes.size());
  WriteAt(seekHeadOffset_, seekHead);

  WriteAt(infoOffset_, InfoElement());

  EbmlBuffer segmentSize;
  segmentSize.Size(end - segmentDataOffset_, 8);
  WriteAt(segmentSizeOffset_, segmentSize);
  // Closing flushes buffered bytes, so a write error can still surface here and has to count as a
  // failure.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  closed_ = true;
  if (failed_) error = "writing the recording failed";
  return !failed_;
}

}  // namespace orvane::k4a::mkv
