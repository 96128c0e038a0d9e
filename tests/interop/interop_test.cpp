// Movies exchanged with the runtime's standard binary formatter, through the helper program
// MovieHelper.cs run under mono.
#include "app/movies/BodyAndImageMovie.h"
#include "app/movies/format/MovieSerializer.h"
#include "engine/Log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace orvane::movies {
namespace {

namespace fs = std::filesystem;

// Gives two lowercase digits per byte. The unsigned char loop variable keeps bytes from 0x80 up
// positive, so 0xc3 becomes "c3" with no sign.
std::string Hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Takes digits in pairs, so "c3a9" gives the bytes c3 and a9, and a lone last digit is dropped.
// Writing the bound as i + 1 < size keeps an empty input from wrapping below zero. std::stoi
// throws if a pair does not start with a hex digit.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Floats travel as their bit pattern, 1.0f as 3f800000, because decimal text could round them and
// the tests compare exact bits.
std::string FloatHex(float f) { return fmt::format("{:08x}", std::bit_cast<uint32_t>(f)); }
float HexFloat(const std::string& s) { return std::bit_cast<float>(static_cast<uint32_t>(std::stoul(s, nullptr, 16))); }

// The helper's text form of a movie (see MovieHelper.cs).
std::string ToDump(const BodyAndImageMovieData& data) {
  std::string out = fmt::format("mode {}\nframes {}\n", data.colorCameraMode, data.movieFrames.size());
  for (const auto& f : data.movieFrames) {
    std::string_view jpeg(reinterpret_cast<const char*>(f.colorFrameData.data()), f.colorFrameData.size());
    // Hex keeps spaces and line breaks in a body from splitting the line. An empty body leaves
    // nothing after the last space, which FromDump reads back as empty only because it is the last
    // field; an empty image would let the body slide into its place.
    out += fmt::format("frame {} {} {} {} {} {}\n", FloatHex(f.timeStamp), FloatHex(f.rootPosition.x),
                       FloatHex(f.rootPosition.y), FloatHex(f.rootPosition.z), Hex(jpeg), Hex(f.bodyFrameData));
  }
  return out;
}

// Reads the same lines ToDump writes. The "frames" line is skipped, as the frames are counted by
// their own lines, and movieFramesVersion keeps its default because the text does not carry it.
BodyAndImageMovieData FromDump(const std::string& text) {
  BodyAndImageMovieData data;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "mode") {
      fields >> data.colorCameraMode;
    } else if (kind == "frame") {
      std::string ts, x, y, z, jpeg, body;
      fields >> ts >> x >> y >> z >> jpeg >> body;
      EXPECT_NE(jpeg, "-") << "the helper read a null byte array";
      EXPECT_NE(body, "-") << "the helper read a null string";
      BodyAndImageFrame f;
      f.timeStamp = HexFloat(ts);
      f.rootPosition = {HexFloat(x), HexFloat(y), HexFloat(z)};
      std::string bytes = Unhex(jpeg);
      f.colorFrameData = std::vector<uint8_t>(bytes.begin(), bytes.end());
      f.bodyFrameData = Unhex(body);
      data.movieFrames.push_back(std::move(f));
    }
  }
  return data;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* helper = std::getenv("ORVANE_MOVIE_HELPER");
    const char* mono = std::getenv("ORVANE_MONO");
    ASSERT_TRUE(helper && mono) << "ORVANE_MOVIE_HELPER and ORVANE_MONO must name the helper and mono";
    helper_ = helper;
    mono_ = mono;
    // The process id keeps parallel runs apart, and the counter keeps tests within one process
    // apart.
    dir_ = fs::temp_directory_path() / fmt::format("orvane-interop-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->random_seed() + counter_++);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Quotes around the two programs let their paths hold spaces; args must bring its own quotes, as
  // both callers do. The function returns void because ASSERT macros need that.
  void Run(const std::string& args) {
    std::string command = fmt::format("'{}' '{}' {}", mono_, helper_, args);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Serialized by the standard formatter.
  std::string TheirBytes(const BodyAndImageMovieData& data, const std::string& options = "") {
    WriteFile(dir_ / "in.txt", ToDump(data));
    Run(fmt::format("write '{}' '{}' {}", (dir_ / "in.txt").string(), (dir_ / "theirs.bytes").string(), options));
    return ReadFile(dir_ / "theirs.bytes");
  }

  // Our bytes, deserialized by the standard formatter.
  BodyAndImageMovieData TheirReading(const std::vector<uint8_t>& bytes) {
    WriteFile(dir_ / "ours.bytes", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    Run(fmt::format("read '{}' '{}'", (dir_ / "ours.bytes").string(), (dir_ / "out.txt").string()));
    return FromDump(ReadFile(dir_ / "out.txt"));
  }

  std::string helper_, mono_;
  fs::path dir_;
  // Static because GoogleTest builds a new fixture object for each test, which would start a plain
  // member at 0 again.
  static inline int counter_ = 0;
};

// The seed comes from the arguments alone, so equal arguments give the same movie on each run.
// Images have 5 to 304 bytes and are never empty, which the text form relies on.
BodyAndImageMovieData MakeMovie(int frames, int32_t mode, bool repeatBodies = false) {
  std::mt19937 rng(static_cast<unsigned>(frames * 7 + mode));
  BodyAndImageMovieData data;
  data.colorCameraMode = mode;
  for (int i = 0; i < frames; ++i) {
    BodyAndImageFrame f;
    f.timeStamp = 12.5f + 0.033f * static_cast<float>(i);
    // The z step is finer than a float can hold near 2.0, where neighbours lie about 2.4e-7 apart:
    // frame 1 rounds back to 2.0 and frame 2 lands on the next float. A lost low bit would
    // therefore show.
    f.rootPosition = {0.25f * static_cast<float>(i), -1.5f, 2.0f + 1e-7f * static_cast<float>(i)};
    std::vector<uint8_t> jpeg(5 + rng() % 300);
    for (auto& b : jpeg) b = static_cast<uint8_t>(rng());
    f.colorFrameData = std::move(jpeg);
    if (repeatBodies) {
      // Nine frames give only two distinct strings: frames 0, 3 and 6 hold the first and the other
      // six the second.
      f.bodyFrameData = i % 3 == 0 ? "kb;1;2;3" : "kb;0";
    } else if (i % 5 == 4) {
      f.bodyFrameData = "";  // no body data at this step
    } else {
      // The tail holds a two-byte and a three-byte UTF-8 character, so a length counted in
      // characters would differ from the length in bytes.
      f.bodyFrameData = fmt::format("kb;{};1;0;{};x\xc3\xa9\xe2\x82\xac", i, i * 31);
    }
    data.movieFrames.push_back(std::move(f));
  }
  // A .NET list raises its version by one per Add, so a list filled frame by frame ends at its
  // frame count. The byte comparison with the formatter's output needs the same number here.
  data.movieFramesVersion = frames;
  return data;
}

// Time stamps are compared as bits, so 0.0 and -0.0 would differ. The size check must be an
// ASSERT, since the loop indexes both lists. The version is left out because a movie from FromDump
// has none.
void ExpectSameMovie(const BodyAndImageMovieData& a, const BodyAndImageMovieData& b) {
  EXPECT_EQ(a.colorCameraMode, b.colorCameraMode);
  ASSERT_EQ(a.movieFrames.size(), b.movieFrames.size());
  for (size_t i = 0; i < a.movieFrames.size(); ++i) {
    const auto& x = a.movieFrames[i];
    const auto& y = b.movieFrames[i];
    EXPECT_EQ(std::bit_cast<uint32_t>(x.timeStamp), std::bit_cast<uint32_t>(y.timeStamp)) << "frame " << i;
    EXPECT_EQ(x.colorFrameData, y.colorFrameData) << "frame " << i;
    EXPECT_EQ(x.bodyFrameData, y.bodyFrameData) << "frame " << i;
    EXPECT_EQ(x.rootPosition, y.rootPosition) << "frame " << i;
  }
}

struct Shape {
  int frames;
  int32_t mode;
};

class InteropShapes : public Interop, public ::testing::WithParamInterface<Shape> {};

TEST_P(InteropShapes, BothDirectionsAndSameBytes) {
  const auto movie = MakeMovie(GetParam().frames, GetParam().mode);
  const auto ours = SerializeMovieData(movie);

  ExpectSameMovie(TheirReading(ours), movie);

  const std::string theirs = TheirBytes(movie);
  // The span only points into theirs, which is why the bytes are kept in a named string.
  auto read = ReadMovieData(std::span(reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size()));
  ASSERT_NE(read, nullptr);
  ExpectSameMovie(*read, movie);
  EXPECT_EQ(read->movieFramesVersion, GetParam().frames);

  // A list grown one frame at a time is laid out as the standard formatter lays it out.
  EXPECT_EQ(theirs, std::string(ours.begin(), ours.end()));
}

// A .NET list grows its backing array 4, 8, 16 and so on, and unused slots are written as nulls.
// One frame leaves 3 nulls, four fill the array, five leave 3 of 8, and 300 leave 212 of 512. Five
// is also the smallest count with an empty body.
INSTANTIATE_TEST_SUITE_P(Movies, InteropShapes,
                         ::testing::Values(Shape{0, 0}, Shape{1, 1}, Shape{4, 2}, Shape{5, 3}, Shape{300, 6}));

// Forms the standard formatter produces from other lists: exact, short and long null runs at
// the end of the backing array, and strings shared between frames.
TEST_F(Interop, ReadsTheirNullRunsAndSharedStrings) {
  struct Case {
    int frames;
    std::string options;
    bool repeatBodies;
  };
  // The null run is capacity minus frames: 0, 1, 2, 255, 256, 890 and 600 in the capacity cases.
  // The format has a record for a single null, one with a one-byte count and one with a four-byte
  // count, so 255 and 256 sit on either side of the last switch.
  const Case cases[] = {
      {3, "--capacity 3", false},   {3, "--capacity 4", false},    {3, "--capacity 5", false},
      {3, "--capacity 258", false}, {3, "--capacity 259", false},  {10, "--capacity 900", false},
      {0, "--capacity 600", false}, {9, "--intern", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto movie = MakeMovie(c.frames, 1, c.repeatBodies);
    const std::string theirs = TheirBytes(movie, c.options);
    auto read = ReadMovieData(std::span(reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size()));
    ASSERT_NE(read, nullptr);
    ExpectSameMovie(*read, movie);
  }
  // Shared strings are written once by both sides.
  const auto movie = MakeMovie(9, 1, true);
  const auto ours = SerializeMovieData(movie);
  EXPECT_EQ(TheirBytes(movie, "--intern"), std::string(ours.begin(), ours.end()));
}

// One frame object named by two slots of the list, as the standard formatter writes it, read
// from memory and through a mapped file.
TEST_F(Interop, ReadsAFrameTheListHoldsTwice) {
  auto movie = MakeMovie(3, 1);
  const std::string theirs = TheirBytes(movie, "--repeat-first");
  // Added only after TheirBytes has run: the helper gets three frames and repeats the first
  // itself, while the expected movie needs the fourth entry spelled out.
  movie.movieFrames.push_back(movie.movieFrames[0]);
  auto read = ReadMovieData(std::span(reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size()));
  ASSERT_NE(read, nullptr);
  ExpectSameMovie(*read, movie);

  ScopedLogCapture log;
  BodyAndImageMovie loaded;
  // Reuses the file TheirBytes left in the test's directory, so both ways of reading see the same
  // bytes.
  loaded.Load((dir_ / "theirs.bytes").string());
  ASSERT_NE(loaded.data, nullptr);
  ExpectSameMovie(*loaded.data, movie);
}

}  // namespace
}  // namespace orvane::movies
