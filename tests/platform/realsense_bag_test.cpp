// The second camera family's recordings: frames written and read back, and files that are cut
// short or lie about their lengths refused with the byte offset.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <lz4frame.h>

#include "platform/realsense/bag/BagFile.h"
#include "platform/realsense/bag/RsBag.h"
#include "platform/realsense/sim/RsSimulated.h"

namespace orvane::rs {
namespace {

// Builds the scene model and wraps it in a simulated context. A failed Build is reported with
// EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT macros,
// so execution continues to the return.
std::shared_ptr<ContextBackend> Room(bool tracking) {
  orvane::sim::Scene scene = orvane::sim::DefaultScene();
  scene.stepClock = true;
  scene.sensor.trackingCamera = tracking;
  scene.visitors = {orvane::sim::VisitorSetup{}};
  auto model = std::make_shared<orvane::sim::SceneModel>();
  std::string error;
  EXPECT_TRUE(model->Build(scene, error)) << error;
  return sim::MakeSimulatedContext(model);
}

struct Recorded {
  PipelineProfile active;
  std::vector<FrameSet> sets;
};

// Start fills in the profile that was actually chosen, and each poll then fills the set just
// appended, so the result holds everything WriteRecording takes. The reference to the context is
// dropped as soon as the pipeline exists.
Recorded Record(const Config& config, int sets) {
  auto pipeline = Room(true)->CreatePipeline();
  Recorded r;
  std::string error;
  EXPECT_TRUE(pipeline->Start(config, r.active, error)) << error;
  for (int i = 0; i < sets; ++i) {
    r.sets.emplace_back();
    EXPECT_TRUE(pipeline->PollForFrames(r.sets.back()));
  }
  return r;
}

// Three streams, so a set holds three frames. The frame counts expected below follow from this: 9
// for three sets, 6 for two, 3 for one. Adding a stream here means changing them.
Config SmallCamera() {
  Config c;
  c.EnableStream(Stream::Depth, -1, 424, 240, Format::Z16, 30);
  c.EnableStream(Stream::Color, -1, 424, 240, Format::Rgb8, 30);
  c.EnableStream(Stream::Infrared, 1, 424, 240, Format::Y8, 30);
  return c;
}

std::vector<uint8_t> SmallRecording(int sets = 3) {
  const Recorded r = Record(SmallCamera(), sets);
  return bag::WriteRecording(r.active.device, r.active.streams, r.sets);
}

TEST(RealSenseBag, FramesGoRoundFrameForFrame) {
  const Recorded r = Record(SmallCamera(), 3);
  std::string error;
  auto read = bag::Recording::FromBytes(bag::WriteRecording(r.active.device, r.active.streams, r.sets), error);
  ASSERT_NE(read, nullptr) << error;
  EXPECT_EQ(read->Device().name, sim::kDepthCameraName);
  EXPECT_EQ(read->Device().serial, sim::kDepthCameraSerial);
  ASSERT_EQ(read->Profiles().size(), 3u);
  for (const ProfilePtr& written : r.active.streams) {
    ProfilePtr got;
    // Matched by stream and index, so the order in which the reader lists its profiles does not
    // matter.
    for (const ProfilePtr& p : read->Profiles())
      if (p->stream == written->stream && p->index == written->index) got = p;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->format, written->format);
    EXPECT_EQ(got->fps, written->fps);
    // Compared bit for bit: the intrinsics must come back without any rounding, whereas the
    // rotation below is allowed an error of 1e-6.
    EXPECT_EQ(std::memcmp(&got->intrinsics, &written->intrinsics, sizeof(Intrinsics)), 0);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got->toReference.translation[k], written->toReference.translation[k]);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(got->toReference.rotation[k], written->toReference.rotation[k], 1e-6f);
  }
  EXPECT_EQ(read->FrameCount(), 9u);
  for (const FrameSet& set : r.sets)
    for (const FramePtr& written : set.frames) {
      // One call per written frame, in written order, so this also checks that the streams come
      // back interleaved as they were recorded, not grouped by stream.
      const FramePtr got = read->NextFrame(error);
      ASSERT_NE(got, nullptr) << error;
      EXPECT_EQ(got->profile->stream, written->profile->stream);
      EXPECT_EQ(got->width, written->width);
      EXPECT_EQ(got->stride, written->stride);
      EXPECT_EQ(got->data, written->data);
      // Image timestamps may move by up to a microsecond on the way through the file; poses are
      // held to a tighter comparison in the next test.
      EXPECT_NEAR(got->timestampMs, written->timestampMs, 1e-3);
      EXPECT_EQ(got->frameNumber, written->frameNumber);
      EXPECT_FLOAT_EQ(got->depthUnits, written->depthUnits);
    }
  // A null frame means the end only while the error is empty; a null frame with a message would be
  // a failure.
  EXPECT_EQ(read->NextFrame(error), nullptr);
  EXPECT_EQ(error, "");
}

TEST(RealSenseBag, TrackingCameraPosesGoRound) {
  auto context = Room(true);
  auto pipeline = context->CreatePipeline();
  Config config;
  // The camera is picked by serial alone, with no stream enabled, since the simulated room also
  // has the depth camera.
  config.EnableDevice(sim::kTrackingCameraSerial);
  Recorded r;
  std::string error;
  ASSERT_TRUE(pipeline->Start(config, r.active, error)) << error;
  for (int i = 0; i < 3; ++i) {
    r.sets.emplace_back();
    ASSERT_TRUE(pipeline->PollForFrames(r.sets.back()));
  }
  auto read = bag::Recording::FromBytes(bag::WriteRecording(r.active.device, r.active.streams, r.sets), error);
  ASSERT_NE(read, nullptr) << error;
  for (const FrameSet& set : r.sets) {
    const Frame& written = *set.PoseFrame();
    // One read per set: the recording must give back the pose frames alone, one after the other.
    const FramePtr got = read->NextFrame(error);
    ASSERT_NE(got, nullptr) << error;
    ASSERT_TRUE(got->IsPose());
    EXPECT_DOUBLE_EQ(got->timestampMs, written.timestampMs);  // hex-float text: exact
    EXPECT_FLOAT_EQ(got->pose.translation.x, written.pose.translation.x);
    EXPECT_FLOAT_EQ(got->pose.rotation.y, written.pose.rotation.y);
    EXPECT_FLOAT_EQ(got->pose.rotation.w, written.pose.rotation.w);
    EXPECT_FLOAT_EQ(got->pose.velocity.x, written.pose.velocity.x);
    EXPECT_EQ(got->pose.trackerConfidence, 3u);
  }
}

// The playback pipeline: the asked-for streams of one moment per poll, then the end.
TEST(RealSenseBag, PlaybackGivesTheRecordedSetsAndEnds) {
  // A writable array and not a string literal, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/rs_bag_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/a.bag";
  const auto bytes = SmallRecording(3);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::shared_ptr<ContextBackend> context;
  std::string error;
  ASSERT_TRUE(bag::MakePlaybackContext(path, false, false, context, error)) << error;
  auto pipeline = context->CreatePipeline();
  Config config;
  // Zero sizes, a zero rate and Format::Any leave the choice open, so this request matches the
  // recorded 424 x 240 depth stream.
  config.EnableStream(Stream::Depth, -1, 0, 0, Format::Any, 0);
  config.EnableStream(Stream::Color, -1, 424, 240, Format::Rgb8, 0);
  config.EnableStream(Stream::Pose, -1, 0, 0, Format::SixDof, 0);  // not recorded: left out
  PipelineProfile active;
  ASSERT_TRUE(pipeline->Start(config, active, error)) << error;
  EXPECT_TRUE(active.fromFile);
  // Three streams were requested and two are active: one the recording lacks is dropped without
  // failing Start.
  EXPECT_EQ(active.streams.size(), 2u);
  for (int i = 0; i < 3; ++i) {
    FrameSet set;
    ASSERT_TRUE(pipeline->PollForFrames(set)) << i;
    EXPECT_NE(set.Depth(), nullptr) << i;
    EXPECT_NE(set.Color(), nullptr) << i;
    EXPECT_EQ(set.Infrared(), nullptr) << i;  // not asked for
  }
  FrameSet none;
  // The three recorded sets are used up, so the fourth poll fails instead of starting over.
  EXPECT_FALSE(pipeline->PollForFrames(none));
  Config tooLarge;
  // Depth is recorded, but at 424 x 240. A size the recording cannot give is an error, unlike a
  // stream that is absent altogether.
  tooLarge.EnableStream(Stream::Depth, -1, 1280, 720, Format::Z16, 30);
  EXPECT_FALSE(pipeline->Start(tooLarge, active, error));
  EXPECT_EQ(error, "Couldn't resolve requests");
  std::filesystem::remove_all(dir);
}

// Every cut of a recording is refused with the place where it ends, or reads as the recording
// up to a whole chunk; never a fault or a frame from beyond the cut.
TEST(RealSenseBag, CutRecordingsAreRefusedWithTheOffset) {
  const auto bytes = SmallRecording(2);
  // Every length from 0 to 199 is tried, to cover the opening bytes and the first record's start;
  // from 200 on the cut moves 997 bytes at a time (200, 1197, ...) to keep the number of parses
  // down.
  for (std::size_t cut = 0; cut < bytes.size(); cut += cut < 200 ? 1 : 997) {
    std::string error;
    auto read = bag::Recording::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), error);
    if (!read) {
      // A cut can show up in the container, inside a message, or as a well-formed file that ends
      // before any stream is described.
      EXPECT_TRUE(error.find("offset ") != std::string::npos || error.find("message at") != std::string::npos ||
                  error.find("no streams") != std::string::npos)
          << cut << ": " << error;
    } else {
      EXPECT_LE(read->FrameCount(), 6u);
    }
  }
}

// Hand-made faults at the container and message level.
struct Faulty {
  std::vector<uint8_t> bytes;
  // Part of the expected error text; it is searched for, not compared whole.
  std::string says;
};

// Builds a small well-formed file around one message. A valid version 4 message goes in first, so
// a refusal comes from the message under test. With "/file_version" as the topic the file carries
// two versions, and the second must still be refused.
std::vector<uint8_t> WithMessage(const std::string& topic, const std::vector<uint8_t>& data) {
  bag::Writer w;
  std::vector<uint8_t> version;
  bag::PutU32(version, 4);
  w.Write(w.AddConnection("/file_version", "std_msgs/UInt32", "*", ""), 1, version);
  w.Write(w.AddConnection(topic, "x", "*", ""), 2, data);
  return bag::WholeFile(w);
}

TEST(RealSenseBag, HostileFilesAreRefusedSayingWhy) {
  std::vector<Faulty> cases;
  const auto good = SmallRecording(1);
  // Ten bytes end inside the 13 that come before the first record.
  cases.push_back({std::vector<uint8_t>(good.begin(), good.begin() + 10), "offset 0: not a recording"});
  {
    auto b = good;
    // All four bytes set make 4294967295. Added to offset 17 in 32 bits it would wrap to 16 and
    // seem to fit, so the bounds check has to survive that.
    b[13] = b[14] = b[15] = b[16] = 0xFF;  // the bag header's length
    cases.push_back({b, "offset 13: record header of 4294967295 bytes runs past its end"});
  }
  {
    // The first chunk's data length, after the 4096-byte bag header.
    auto b = good;
    const std::size_t chunk = 13 + 4096;
    const uint32_t headerLen = b[chunk] | (b[chunk + 1] << 8) | (b[chunk + 2] << 16) | (b[chunk + 3] << 24);
    // A record is a four-byte header length, the header, a four-byte data length, then the data.
    // This is the position of the second length, not its value.
    const std::size_t dataLen = chunk + 4 + headerLen;
    // Little-endian FF FF FF 7F is 2147483647, the largest signed 32-bit value.
    b[dataLen] = b[dataLen + 1] = b[dataLen + 2] = 0xFF, b[dataLen + 3] = 0x7F;
    cases.push_back({b, "offset " + std::to_string(dataLen) + ": record data of 2147483647 bytes runs past its end"});
  }
  std::vector<uint8_t> version9;
  bag::PutU32(version9, 9);
  cases.push_back({WithMessage("/file_version", version9), "file version 9 is not read"});
  cases.push_back({WithMessage("/device_0/sensor_0/Depth_0/image/data", {1, 2, 3}), "before its stream info"});
  std::vector<uint8_t> hugeString;
  bag::PutU32(hugeString, 0xFFFFFFF0u);
  // The string claims 4294967280 bytes, but the message ends right after the four-byte length,
  // hence byte 4.
  cases.push_back({WithMessage("/device_0/info", hugeString), "message cut short at byte 4"});
  // Camera info: header (seq, stamp, empty frame id), 1 x 1, no model name, 100000 coefficients.
  cases.push_back({WithMessage("/device_0/sensor_0/Depth_0/info/camera_info", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                                1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x86, 1, 0}),
                   "100000 distortion coefficients"});
  for (const Faulty& c : cases) {
    std::string error;
    EXPECT_EQ(bag::Recording::FromBytes(c.bytes, error), nullptr) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A chunk compressed as the device library writes them by default reads like a plain one; one
// whose LZ4 data is damaged is refused.
TEST(RealSenseBag, Lz4ChunksAreRead) {
  const auto plain = SmallRecording(1);
  const std::size_t chunk = 13 + 4096;
  const auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(plain[at] | (plain[at + 1] << 8) | (plain[at + 2] << 16) | (plain[at + 3] << 24));
  };
  const uint32_t headerLen = u32(chunk);
  const uint32_t dataLen = u32(chunk + 4 + headerLen);
  // Skips the header and both four-byte length fields to reach the chunk's plain data.
  const uint8_t* data = plain.data() + chunk + 8 + headerLen;
  LZ4F_preferences_t prefs{};
  prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;  // as the device library writes them
  std::vector<uint8_t> packed(LZ4F_compressFrameBound(dataLen, &prefs));
  // The buffer starts at the worst-case size and shrinks to the number of bytes actually written.
  packed.resize(LZ4F_compressFrame(packed.data(), packed.size(), data, dataLen, &prefs));
  // A chunk header of op, compression and size.
  std::vector<uint8_t> header;
  // The length covers the name, the equals sign and the value, but not itself: "op" with one byte
  // gives 2 + 1 + 1 = 4.
  const auto field = [&](const std::string& name, const std::vector<uint8_t>& value) {
    bag::PutU32(header, static_cast<uint32_t>(name.size() + 1 + value.size()));
    header.insert(header.end(), name.begin(), name.end());
    header.push_back('=');
    header.insert(header.end(), value.begin(), value.end());
  };
  std::vector<uint8_t> size;
  // The size field holds the length before compression; the packed length goes in front of the
  // data instead.
  bag::PutU32(size, dataLen);
  field("op", {5});
  field("compression", {'l', 'z', '4'});
  field("size", size);
  // Only the bytes before the chunk are kept from the plain file, so all three frames must come
  // out of the rebuilt chunk.
  std::vector<uint8_t> file(plain.begin(), plain.begin() + chunk);
  bag::PutU32(file, static_cast<uint32_t>(header.size()));
  file.insert(file.end(), header.begin(), header.end());
  bag::PutU32(file, static_cast<uint32_t>(packed.size()));
  file.insert(file.end(), packed.begin(), packed.end());
  std::string error;
  auto read = bag::Recording::FromBytes(file, error);
  ASSERT_NE(read, nullptr) << error;
  EXPECT_EQ(read->FrameCount(), 3u);
  // The packed data ends the file, so this lands in its middle. XOR with a nonzero value always
  // changes the byte, and the content checksum exposes damage that would still decompress.
  file[file.size() - packed.size() / 2] ^= 0x5A;
  file[file.size() - packed.size() / 2 + 1] ^= 0xA5;
  EXPECT_EQ(bag::Recording::FromBytes(file, error), nullptr);
  EXPECT_NE(error.find("LZ4"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvane::rs
