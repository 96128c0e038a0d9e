/*
 * Takes a recorded movie through its operations in memory: adding and thinning frames, decoding
 * from bytes or a file, re-encoding images and making a thumbnail. Helpers build numbered frames
 * whose root x is the frame number, so the survivors of thinning can be identified from the data
 * alone. Textures go through the JPEG codec into frames and come back turned by 180 degrees as
 * thumbnails, and that turn is also tested on its own. Tests whose thumbnails may leave a side
 * file run in a fixture that changes the working folder of the process. Captured log lines are
 * part of the expected results.
 */
#include "app/movies/BodyAndImageMovie.h"
#include "app/movies/format/MovieSerializer.h"
#include "app/movies/MovieUtils.h"
#include "engine/Log.h"
#include "platform/crafted_jpeg.h"
#include "platform/image/ImageCodec.h"
#include "platform/nrbf/NrbfWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The number i goes into the time, the text and x, half a second per step from 20. The default
// image is just a start and an end marker, which is enough for storage but cannot be decoded.
BodyAndImageFrame Frame(int i, std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9}) {
  BodyAndImageFrame f;
  f.timeStamp = 20.0f + 0.5f * static_cast<float>(i);
  f.colorFrameData = std::move(jpeg);
  f.bodyFrameData = "frame " + std::to_string(i);
  f.rootPosition = {static_cast<float>(i), 1, 2};
  return f;
}

// Writes to data at once, so it relies on a new movie already having a data object.
BodyAndImageMovie Movie(int frames, int32_t mode = 2) {
  BodyAndImageMovie movie;
  movie.data->colorCameraMode = mode;
  for (int i = 0; i < frames; ++i) movie.AddFrame(Frame(i));
  return movie;
}

// Reads the original frame numbers back from x, whatever index the frames have now.
std::vector<int> KeptFrames(const BodyAndImageMovie& movie) {
  std::vector<int> kept;
  for (const auto& f : movie.data->movieFrames) kept.push_back(static_cast<int>(std::lround(f.rootPosition.x)));
  return kept;
}

std::vector<int> Range(int from, int to, int step) {
  std::vector<int> v;
  for (int i = from; i < to; i += step) v.push_back(i);
  return v;
}

TEST(BodyAndImageMovie, CountAndLength) {
  BodyAndImageMovie movie;
  EXPECT_EQ(movie.FrameCount(), 0);
  EXPECT_EQ(movie.Length(), 0);
  movie.AddFrame(Frame(0));
  // Length is the last time minus the first, so a single frame has none.
  EXPECT_EQ(movie.Length(), 0);
  movie.AddFrame(Frame(1));
  movie.AddFrame(Frame(6));
  EXPECT_EQ(movie.FrameCount(), 3);
  // Frames 0, 1 and 6 lie at 20, 20.5 and 23 seconds. The length is 23 - 20 = 3 and does not
  // depend on the number of frames.
  EXPECT_FLOAT_EQ(movie.Length(), 3.0f);
  movie.Clear();
  EXPECT_EQ(movie.FrameCount(), 0);
  movie.data.reset();
  EXPECT_EQ(movie.FrameCount(), 0);
  EXPECT_EQ(movie.Length(), 0);
  movie.AddFrame(Frame(0));  // a movie without data starts a new one
  EXPECT_EQ(movie.FrameCount(), 1);
}

TEST(BodyAndImageMovie, CompressMovieThinsAsDocumented) {
  std::vector<int> fifteenHundred;
  {
    // 1500 x 0.3 keeps 450 frames, a step of 1500 / 450 = 3.33. Rounded down, the positions are 0,
    // 3, 6, 10, 13, 16 and 20, so the gaps vary between 3 and 4.
    auto m = Movie(1500);
    m.CompressMovie(0.3f);
    fifteenHundred = KeptFrames(m);
  }
  ASSERT_EQ(fifteenHundred.size(), 450u);
  EXPECT_EQ(std::vector<int>(fifteenHundred.begin(), fifteenHundred.begin() + 7),
            (std::vector<int>{0, 3, 6, 10, 13, 16, 20}));

  struct Case {
    int frames;
    float ratio;
    std::vector<int> kept;
  };
  // The step comes from the number kept, not from the ratio. Ten frames at 0.25 make 2.5, kept as
  // 2, and 10 / 2 = 5 gives frames 0 and 5, where a step of 1 / 0.25 would give 0 and 4. A movie
  // with frames keeps at least one: five at 0.1 make 0.5, yet frame 0 stays. Not-a-number keeps
  // everything.
  const Case cases[] = {
      {100, 0.5f, Range(0, 100, 2)},
      {10, 0.33f, {0, 3, 6}},
      {10, 0.25f, {0, 5}},
      {5, 0.1f, {0}},
      {7, 1.0f, Range(0, 7, 1)},
      {10, 0.0f, {0}},         // clamped to 0.1
      {10, -3.0f, {0}},
      {6, 5.0f, Range(0, 6, 1)},  // clamped to 1
      {6, std::numeric_limits<float>::quiet_NaN(), Range(0, 6, 1)},
      {1, 0.1f, {0}},
      {1, 0.7f, {0}},
      {0, 0.5f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, ratio " << c.ratio);
    ScopedLogCapture log;
    // Mode 5 differs from the helper's default, so the check below shows that thinning carries the
    // camera mode over.
    auto m = Movie(c.frames, 5);
    m.CompressMovie(c.ratio);
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(KeptFrames(m), c.kept);
    EXPECT_EQ(m.data->colorCameraMode, 5);
    EXPECT_TRUE(log.Contains("Movie Compressed", LogLevel::Info));
  }
  // Kept frames keep their bytes and text.
  auto m = Movie(4);
  m.CompressMovie(0.5f);
  // Four frames at 0.5 keep 0 and 2, so index 1 now holds the original frame 2.
  EXPECT_EQ(m.data->movieFrames[1], Frame(2));
  // A movie without data thins to an empty one.
  m.data.reset();
  m.CompressMovie(0.5f);
  ASSERT_NE(m.data, nullptr);
  EXPECT_EQ(m.FrameCount(), 0);
}

TEST(BodyAndImageMovie, DecodeAndLoad) {
  const auto source = Movie(3, 4);
  const auto bytes = movies::SerializeMovieData(*source.data);
  const fs::path file = fs::temp_directory_path() / ("orvane_movie_" + std::to_string(::getpid()) + ".bytes");
  {
    // The inner scope closes the file, and so flushes it, before Load reads it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ScopedLogCapture log;
  BodyAndImageMovie movie;
  movie.Load(file.string());
  // Removed before the assertions, so a failing one leaves no file behind. The second Load below
  // also needs the file to be missing.
  fs::remove(file);
  ASSERT_NE(movie.data, nullptr);
  EXPECT_EQ(movie.data->movieFrames, source.data->movieFrames);
  EXPECT_EQ(movie.data->colorCameraMode, 4);
  const auto lines = log.Messages();
  ASSERT_EQ(lines.size(), 2u);
  // The order is fixed: Load reports the file first, and the decoder's line follows.
  EXPECT_EQ(lines[0], "Movie loaded: " + file.string());
  EXPECT_EQ(lines[1], "Movie Decoded!");

  EXPECT_THROW(movie.Load(file.string()), std::runtime_error);

  // A damaged stream goes to the caller, leaves the movie as it was and logs nothing.
  log.Clear();
  // The stream loses its last nine bytes. Decoding must finish before the movie's data is
  // replaced, or the three frames checked next would be gone.
  EXPECT_THROW(movie.Decode(std::span(bytes).first(bytes.size() - 9)), nrbf::FormatError);
  EXPECT_EQ(movie.FrameCount(), 3);
  EXPECT_TRUE(log.Messages().empty());
}

TEST(BodyAndImageMovie, ARootOfAnotherClassLeavesNoData) {
  std::ostringstream out;
  nrbf::Writer w(out);
  w.Header(1);
  w.ObjectString(1, "not a movie");
  w.MessageEnd();
  const std::string s = out.str();
  ScopedLogCapture log;
  // Starts with two frames, so that null data afterwards proves the old ones were dropped. A
  // damaged stream, in contrast, leaves the movie as it was.
  auto movie = Movie(2);
  movie.Decode(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  EXPECT_EQ(movie.data, nullptr);
  EXPECT_EQ(movie.FrameCount(), 0);
  EXPECT_EQ(movie.Length(), 0);
  // Without data the result is empty and an error is logged; nothing is thrown.
  EXPECT_TRUE(movie.CreateThumbnail().empty());
  EXPECT_TRUE(log.Contains("Failed to create thumbnail", LogLevel::Error));
}

// A 1280 x 720 BGRA32 image with four coloured corner blocks.
Texture2D Corners(Color32 fill) {
  Texture2D t(OrvaneData::ImageWidth, OrvaneData::ImageHeight, OrvaneData::ImageFormat);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      Color32 c = fill;
      // The blocks are 64 pixels wide, so a sample well inside one keeps its colour through lossy
      // encoding. Their different colours tell a half turn from a flip.
      if (x < 64 && y < 64) c = {255, 0, 0, 255};
      if (x >= 1216 && y < 64) c = {0, 255, 0, 255};
      t.SetPixel32(x, y, c);
    }
  }
  return t;
}

TEST(K4ATexToWorldCoord, TurnsTheImageBy180Degrees) {
  Texture2D source(1280, 720, TextureFormat::BGRA32);
  source.SetPixel32(0, 0, {1, 2, 3, 4});
  source.SetPixel32(1279, 0, {5, 6, 7, 8});
  source.SetPixel32(0, 719, {9, 10, 11, 12});
  source.SetPixel32(640, 360, {13, 14, 15, 16});
  // Runs the same checks on a BGRA and an RGBA source. The result is BGRA both times with equal
  // colours, which a plain copy of the raw bytes would get wrong for the second.
  for (const Texture2D& s : {source, [&] {
                               Texture2D rgba(1280, 720, TextureFormat::RGBA32);
                               rgba.CopyFrom(source);
                               return rgba;
                             }()}) {
    const Texture2D r = Utils::K4ATexToWorldCoord(s);
    EXPECT_EQ(r.Width(), 1280);
    EXPECT_EQ(r.Height(), 720);
    EXPECT_EQ(r.Format(), TextureFormat::BGRA32);
    // Pixel (x, y) moves to (1279 - x, 719 - y), so (0, 0) lands on (1279, 719) and (640, 360) on
    // (639, 359).
    EXPECT_EQ(r.GetPixel32(1279, 719), (Color32{1, 2, 3, 4}));
    EXPECT_EQ(r.GetPixel32(0, 719), (Color32{5, 6, 7, 8}));
    EXPECT_EQ(r.GetPixel32(1279, 0), (Color32{9, 10, 11, 12}));
    EXPECT_EQ(r.GetPixel32(639, 359), (Color32{13, 14, 15, 16}));
    EXPECT_EQ(r.GetPixel32(0, 0), (Color32{0, 0, 0, 0}));
  }
  // A smaller source fills only the pixels it has; the rest stays zero.
  Texture2D small(4, 2, TextureFormat::BGRA32);
  // The 4 x 2 source lands in columns 1276 to 1279 and rows 718 to 719. The checks take the inner
  // corner of that area and one pixel just outside it in each direction.
  small.Fill(Color(1, 1, 1, 1));
  const Texture2D r = Utils::K4ATexToWorldCoord(small);
  EXPECT_EQ(r.GetPixel32(1276, 718), (Color32{255, 255, 255, 255}));
  EXPECT_EQ(r.GetPixel32(1275, 719), (Color32{0, 0, 0, 0}));
  EXPECT_EQ(r.GetPixel32(1279, 717), (Color32{0, 0, 0, 0}));
}

// Runs in a fresh working folder.
class InWorkingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working folder belongs to the whole process, so the old one is kept for TearDown. The
    // process id in the new name separates test processes that run at the same time.
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("orvane_wd_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Goes back first, so that the process is not left standing in a folder that has been removed.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path previous_, dir_;
};

TEST_F(InWorkingFolder, ThumbnailIsTheMiddleFrameTurnedAndWrittenAsTextureJpg) {
  BodyAndImageMovie movie;
  // The greys lie far enough apart that the centre pixel tells which frame was used, even after
  // two lossy encodings.
  const Color32 fills[] = {{10, 10, 10, 255}, {60, 60, 60, 255}, {200, 200, 200, 255}, {120, 120, 120, 255}};
  for (int i = 0; i < 4; ++i) movie.AddFrame(Frame(i, ImageCodec::EncodeToJPG(Corners(fills[i]), 90)));

  const auto thumbnail = movie.CreateThumbnail();
  ASSERT_FALSE(thumbnail.empty());
  // The size here does not matter, since loading gives the texture the size of the image.
  Texture2D t(1, 1, TextureFormat::BGRA32);
  ASSERT_TRUE(ImageCodec::LoadImage(t, thumbnail));
  EXPECT_EQ(t.Width(), 1280);
  EXPECT_EQ(t.Height(), 720);
  // The middle index is 4 / 2 = 2, whose grey is 200. The nearest other grey is 120, far outside
  // the tolerance of 12.
  EXPECT_NEAR(t.GetPixel32(640, 360).r, 200, 12);   // frame 2 of 4
  EXPECT_GT(t.GetPixel32(1250, 690).r, 200);         // red corner block moved from (0, 0)
  EXPECT_GT(t.GetPixel32(30, 690).g, 200);           // green one from (1279, 0)

  std::ifstream side(dir_ / "Texture.jpg", std::ios::binary);
  ASSERT_TRUE(side);
  std::vector<uint8_t> sideBytes{std::istreambuf_iterator<char>(side), std::istreambuf_iterator<char>()};
  EXPECT_GT(sideBytes.size(), thumbnail.size());  // quality 75 against 25
  Texture2D s(1, 1, TextureFormat::BGRA32);
  ASSERT_TRUE(ImageCodec::LoadImage(s, sideBytes));
  EXPECT_GT(s.GetPixel32(1250, 690).r, 200);

  // One frame is its own middle.
  BodyAndImageMovie one;
  // With one frame the middle index is 1 / 2 = 0.
  one.AddFrame(Frame(0, ImageCodec::EncodeToJPG(Corners(fills[1]), 90)));
  EXPECT_FALSE(one.CreateThumbnail().empty());
}

TEST_F(InWorkingFolder, ThumbnailSurvivesASideFileThatCannotBeWritten) {
  // A folder of that name blocks the file even for a user whom permissions would not stop.
  fs::create_directory(dir_ / "Texture.jpg");  // a folder where the file should go
  BodyAndImageMovie movie;
  movie.AddFrame(Frame(0, ImageCodec::EncodeToJPG(Corners({90, 90, 90, 255}), 80)));
  ScopedLogCapture log;
  EXPECT_FALSE(movie.CreateThumbnail().empty());
  EXPECT_TRUE(log.Contains("Texture.jpg", LogLevel::Warning));
  EXPECT_FALSE(log.Contains("Failed to create thumbnail"));
}

TEST_F(InWorkingFolder, ThumbnailFailsWithoutADecodableFrame) {
  for (int frames : {0, 1}) {
    ScopedLogCapture log;
    auto movie = Movie(frames);  // frames hold no decodable JPEG
    EXPECT_TRUE(movie.CreateThumbnail().empty());
    // Exactly one error per failed call, for the empty movie and for the undecodable frame alike.
    EXPECT_EQ(log.Count("Failed to create thumbnail", LogLevel::Error), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "Texture.jpg"));
  }
  // A middle frame that the decoder refuses: one progressive scan repeated 1000 times.
  BodyAndImageMovie movie;
  movie.AddFrame(Frame(0, testjpeg::MakeProgressiveGrey({.width = 1024, .height = 1024, .acScans = 1000,
                                                          .repeatOneScan = true})));
  ScopedLogCapture log;
  EXPECT_TRUE(movie.CreateThumbnail().empty());
  EXPECT_TRUE(log.Contains("Failed to create thumbnail", LogLevel::Error));
  EXPECT_FALSE(fs::exists(dir_ / "Texture.jpg"));
}

TEST(BodyAndImageMovie, CompressImagesReencodesAtTheRatiosQuality) {
  Texture2D noisy(1280, 720, TextureFormat::BGRA32);
  uint32_t seed = 1;
  // The top five bits of the generator give 0 to 31, so bytes range from 96 to 127; the first is
  // 96 + 7 = 103. The 32-bit product wraps by design. Noise compresses badly, which leaves plenty
  // of room for quality 10 to shrink the image.
  for (auto& b : noisy.RawData()) b = static_cast<uint8_t>(96 + ((seed = seed * 1664525u + 1013904223u) >> 27));
  const auto original = ImageCodec::EncodeToJPG(noisy, 95);
  BodyAndImageMovie movie;
  movie.AddFrame(Frame(0, original));
  movie.AddFrame(Frame(1, {1, 2, 3}));  // not a JPEG: kept as it is
  // Refused by the decoder, kept as they are: a header naming 8192 x 8192 pixels without data
  // (it would decode to 256 MB and re-encode to megabytes), and a frame cut short.
  const auto huge = testjpeg::MakeProgressiveGrey({.width = 8192, .height = 8192, .withData = false});
  const auto cut = std::vector<uint8_t>(original.begin(), original.begin() + original.size() / 2);
  movie.AddFrame(Frame(2, huge));
  movie.AddFrame(Frame(3, cut));
  ScopedLogCapture log;
  movie.CompressImages(0.0f);  // clamped to 0.1: quality 10
  const auto& low = movie.data->movieFrames[0].colorFrameData;
  EXPECT_LT(low.size(), original.size() / 2);
  Texture2D image(1, 1, TextureFormat::BGRA32);
  ASSERT_TRUE(ImageCodec::LoadImage(image, low));
  EXPECT_EQ(image.Width(), 1280);
  // The expected bytes are made in the same way: decode the original, then encode at quality 10.
  // Encoding the noisy texture directly would skip the first lossy step and give other bytes.
  Texture2D reference(1280, 720, TextureFormat::BGRA32);
  ASSERT_TRUE(ImageCodec::LoadImage(reference, original));
  EXPECT_EQ(low, ImageCodec::EncodeToJPG(reference, 10));
  EXPECT_EQ(movie.data->movieFrames[1].colorFrameData, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(log.Contains("Frame 1", LogLevel::Warning));
  // A frame that cannot be decoded must neither stop the others nor lose its bytes.
  EXPECT_EQ(movie.data->movieFrames[2].colorFrameData, huge);
  EXPECT_EQ(movie.data->movieFrames[3].colorFrameData, cut);
  EXPECT_TRUE(log.Contains("Frame 3", LogLevel::Warning));
}

}  // namespace
}  // namespace orvane
