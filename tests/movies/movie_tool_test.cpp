// The movie folder layout and the `orvane movie` command on it.
#include "app/movies/MovieFolder.h"
#include "cli/cli_run.h"
#include "app/movies/format/MovieSerializer.h"
#include "engine/Files.h"
#include "platform/image/ImageCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace orvane::movies {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the temporary directory and removes it afterwards. The
// working folder of the test process stays unchanged; commands get their folder as an option.
class MovieTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_tool_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps line ends and image bytes as stored. A missing file reads as an empty
  // string, so comparisons fail instead of throwing.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before the next call.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Looks at the direct entries of the folder and not below them, so callers pass the folder that
  // surrounds an export.
  static std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (Files::IsTemporaryName(e.path().filename().string())) names.push_back(e.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

// The values are chosen to be hard to carry through text: tenths that a float cannot hold exactly,
// a tiny negative number that needs an exponent, and an empty body in frame 2. The images are real
// JPEGs, since the thumbnail command has to decode one.
BodyAndImageMovieData Sample() {
  BodyAndImageMovieData data;
  data.colorCameraMode = 1;
  Texture2D image(1280, 720, TextureFormat::BGRA32);
  for (int i = 0; i < 5; ++i) {
    image.Fill(Color(0.2f * static_cast<float>(i), 0.5f, 0.5f, 1));
    BodyAndImageFrame f;
    f.timeStamp = 100.25f + 0.1f * static_cast<float>(i);
    f.colorFrameData = ImageCodec::EncodeToJPG(image, 50);
    f.bodyFrameData = i == 2 ? "" : "kb;" + std::to_string(i) + ";0.1;-2.5";
    f.rootPosition = {0.1f * static_cast<float>(i), -1e-8f, 3.0f};
    data.movieFrames.push_back(std::move(f));
  }
  return data;
}

TEST_F(MovieTool, ExportAndMakeRoundTripExactly) {
  const auto data = Sample();
  ExportMovie(data, (dir_ / "out").string());
  // The first 45 characters are the header, the whole row of frame 0 and the start of row 1,
  // ending before the digits of a time that a float cannot hold exactly.
  EXPECT_EQ(Read(dir_ / "out" / "frames.csv").substr(0, 45), "index,timeStamp,x,y,z\n0,100.25,0,-1e-08,3\n1,1");
  // The empty body of frame 2 still takes a line, because a frame finds its text by line position.
  EXPECT_EQ(Read(dir_ / "out" / "bodies.txt"), "kb;0;0.1;-2.5\nkb;1;0.1;-2.5\n\nkb;3;0.1;-2.5\nkb;4;0.1;-2.5\n");
  EXPECT_EQ(Read(dir_ / "out" / "frame_00004.jpg").size(), data.movieFrames[4].colorFrameData.size());

  // The camera mode is not taken from the folder but from the caller. 6 differs from the sample's
  // 1 to show this.
  const auto made = MakeMovie((dir_ / "out").string(), 6);
  // Exact equality means the decimal text in frames.csv has enough digits to restore the same
  // floats.
  EXPECT_EQ(made.movieFrames, data.movieFrames);
  EXPECT_EQ(made.colorCameraMode, 6);

  // The float nearest to 100.65 is about 100.6500015, so subtracting 100.25 leaves 0.40000153. The
  // time itself is printed with the fewest digits that restore it, as 100.65.
  EXPECT_EQ(MovieInfo(data), "frames 5\nlength 0.40000153\ncolorCameraMode 1\nfirst 100.25\nlast 100.65\njpegBytes " +
                                 std::to_string([&] {
                                   size_t n = 0;
                                   for (const auto& f : data.movieFrames) n += f.colorFrameData.size();
                                   return n;
                                 }()) +
                                 "\n");
}

TEST_F(MovieTool, MakeRejectsBrokenFolders) {
  ExportMovie(Sample(), (dir_ / "m").string());
  const auto folder = (dir_ / "m").string();
  struct Case {
    const char* name;
    std::string csv;
    std::string message;
  };
  const Case cases[] = {
      {"bad number", "0,abc,0,0,0\n", "frames.csv line 1: 'abc' is not a number"},
      {"missing cell", "0,1,2,3\n", "frames.csv line 1: expected index,timeStamp,x,y,z"},
      {"no body line", "index,timeStamp,x,y,z\n9,1,0,0,0\n", "bodies.txt has no line for frame 9"},
      {"infinite time", "0,inf,0,0,0\n", "frames.csv line 1: time stamp inf is not finite"},
      {"time not a number", "0,1,0,0,0\n1,nan,0,0,0\n", "frames.csv line 2: time stamp nan is not finite"},
      {"time going back", "0,5,0,0,0\n1,5,0,0,0\n2,4.5,0,0,0\n",
       "frames.csv line 3: time stamp 4.5 is before the previous frame's 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only frames.csv changes between cases; the images and bodies of the first export stay, so
    // the reported error comes from the table.
    Write(dir_ / "m" / "frames.csv", c.csv);
    try {
      MakeMovie(folder);
      ADD_FAILURE() << "accepted";
    } catch (const MovieFolderError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Both rows are valid and frame 0 still has its exported image, so the replaced image of frame 1
  // is what must be refused.
  Write(dir_ / "m" / "frames.csv", "0,1,0,0,0\n1,1,0,0,0\n");
  Write(dir_ / "m" / "frame_00001.jpg", "GIF89a");
  try {
    MakeMovie(folder);
    ADD_FAILURE() << "accepted a frame that is not a JPEG";
  } catch (const MovieFolderError& e) {
    EXPECT_EQ(e.what(), (dir_ / "m" / "frame_00001.jpg").string() + " is not a JPEG");
  }
  // Ten lines give frame 9 a body, which leaves the missing image as the reason to fail.
  Write(dir_ / "m" / "bodies.txt", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");
  Write(dir_ / "m" / "frames.csv", "9,1,0,0,0\n");
  EXPECT_THROW(MakeMovie(folder), MovieFolderError);  // frame_00009.jpg is missing
  fs::remove(dir_ / "m" / "frames.csv");
  EXPECT_THROW(MakeMovie(folder), MovieFolderError);
}

TEST_F(MovieTool, ExportReplacesAnEarlierExportOnlyWhenComplete) {
  const auto folder = (dir_ / "m").string();
  const auto first = Sample();
  ExportMovie(first, folder);

  // A body line that no folder can hold: refused before anything is written.
  auto broken = Sample();
  broken.movieFrames.resize(3);
  // Four bytes that merely begin like a JPEG pass both export and import. They also differ in
  // length from the earlier image, so a partly overwritten folder would show below.
  broken.movieFrames[0].colorFrameData = {0xFF, 0xD8, 0xFF, 1};
  // A line break inside a body would make two lines of it and shift the text of the frames after
  // it.
  broken.movieFrames[2].bodyFrameData = "kb;2\nkb;3";
  EXPECT_THROW(ExportMovie(broken, folder), MovieFolderError);
  // The refused export must leave the old folder complete, with its five frames and their images.
  EXPECT_EQ(MakeMovie(folder, 1).movieFrames, first.movieFrames);
  EXPECT_EQ(Read(dir_ / "m" / "frame_00000.jpg").size(), first.movieFrames[0].colorFrameData.size());

  // A shorter movie over the earlier export: nothing of the earlier one stays.
  broken.movieFrames[2].bodyFrameData = "kb;2";
  // The trailing slash names the same folder, but a path that ends in one has an empty file name,
  // which matters wherever a name beside the target is formed.
  ExportMovie(broken, folder + "/");
  EXPECT_EQ(MakeMovie(folder).movieFrames, broken.movieFrames);
  // Writing over the old files would leave frames 3 and 4 behind, so the folder has to be replaced
  // as a whole.
  EXPECT_FALSE(fs::exists(dir_ / "m" / "frame_00003.jpg"));
  EXPECT_TRUE(Temporaries(dir_).empty());

  // A folder with other files is not an earlier export; an empty one is taken.
  fs::create_directories(dir_ / "docs");
  Write(dir_ / "docs" / "notes.txt", "mine");
  try {
    ExportMovie(first, (dir_ / "docs").string());
    ADD_FAILURE() << "replaced a folder with other files";
  } catch (const MovieFolderError& e) {
    // The message has to name the file that stands in the way.
    EXPECT_NE(std::string(e.what()).find("notes.txt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Read(dir_ / "docs" / "notes.txt"), "mine");
  fs::create_directories(dir_ / "empty");
  ExportMovie(first, (dir_ / "empty").string());
  EXPECT_EQ(MakeMovie((dir_ / "empty").string(), 1).movieFrames, first.movieFrames);
  EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(MovieTool, CommandMakesInspectsThinsExportsAndThumbnails) {
  ExportMovie(Sample(), (dir_ / "src").string());
  // Opens a quote that each argument closes after the file name, so a temporary path with spaces
  // stays one argument.
  const std::string d = "'" + dir_.string() + "/";
  // Run in dir_, where thumbnail leaves its side file.
  const auto run = [this](const std::string& args) { return clitest::RunCli(args, {.folder = dir_}); };
  auto r = run("movie make " + d + "src' " + d + "m.bytes' --camera-mode 1");
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(r.out, "wrote 5 frames to " + dir_.string() + "/m.bytes\n");
  EXPECT_TRUE(Temporaries(dir_).empty());

  // stdout is the command's output; log lines go to stderr, info lines only with -v.
  r = run("movie info " + d + "m.bytes'");
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(r.err, "");
  // Compares up to jpegBytes, whose value depends on the encoder.
  EXPECT_EQ(r.out.substr(0, r.out.find("jpegBytes")),
            "frames 5\nlength 0.40000153\ncolorCameraMode 1\nfirst 100.25\nlast 100.65\n");
  const auto verbose = run("movie info -v " + d + "m.bytes'");
  EXPECT_EQ(verbose.out, r.out);
  EXPECT_EQ(verbose.err, "info: Movie loaded: " + dir_.string() + "/m.bytes\ninfo: Movie Decoded!\n");

  // Five frames at 0.5 make 2.5, kept as 2. The step is 5 / 2 = 2.5, so frames 0 and 2 stay, and
  // the empty body of frame 2 becomes the blank second line in the export.
  r = run("movie thin " + d + "m.bytes' " + d + "t.bytes' --ratio 0.5");
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(r.out, "kept 2 of 5 frames\n");
  r = run("movie export " + d + "t.bytes' " + d + "x'");
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(Read(dir_ / "x" / "bodies.txt"), "kb;0;0.1;-2.5\n\n");  // frames 0 and 2

  // The thumbnail also leaves Texture.jpg in the working folder of the program.
  r = run("movie thumbnail " + d + "m.bytes' " + d + "thumb.jpg'");
  EXPECT_EQ(r.exitCode, 0) << r;
  const std::string jpeg = Read(dir_ / "thumb.jpg");
  EXPECT_EQ(ImageCodec::DetectImageType(std::span(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size())),
            ImageCodec::ImageFileType::Jpeg);
  EXPECT_TRUE(fs::exists(dir_ / "Texture.jpg"));
  // A side file that cannot be written is a warning, which -q hides.
  fs::remove(dir_ / "Texture.jpg");
  fs::create_directory(dir_ / "Texture.jpg");
  r = run("movie thumbnail " + d + "m.bytes' " + d + "thumb.jpg'");
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(r.err, "warning: Failed to write " + dir_.string() + "/Texture.jpg\n");
  r = run("-q movie thumbnail " + d + "m.bytes' " + d + "thumb.jpg'");
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(r.err, "");

  // Failures: exit 1, "error: ..." on stderr, nothing on stdout; a wrong invocation: exit 2.
  Write(dir_ / "junk.bytes", "not a movie");
  r = run("movie info " + d + "junk.bytes'");
  EXPECT_EQ(r.exitCode, 1) << r;
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match just at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(r.err.rfind("error: " + dir_.string() + "/junk.bytes is not a try-on movie: malformed serialization stream "
                       "at byte 0",
                       0),
            0u)
      << r;
  // Cut short: the file, what it is not and where it ends.
  const std::string whole = clitest::ReadWholeFile(dir_ / "m.bytes");
  // Half a stream has a valid beginning, so the error offset lies somewhere inside and is not
  // compared.
  Write(dir_ / "cut.bytes", whole.substr(0, whole.size() / 2));
  r = run("movie info " + d + "cut.bytes'");
  EXPECT_EQ(r.exitCode, 1) << r;
  EXPECT_EQ(r.err.rfind("error: " + dir_.string() + "/cut.bytes is not a try-on movie: malformed serialization stream "
                       "at byte ",
                       0),
            0u)
      << r;
  r = run("movie info " + d + "missing.bytes'");
  EXPECT_EQ(r.exitCode, 1) << r;
  EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r;
  // A folder is no movie file: the message points to the command that makes one from it.
  r = run("movie info " + d + "src'");
  EXPECT_EQ(r.exitCode, 1) << r;
  EXPECT_EQ(r.err, "error: " + dir_.string() + "/src is a folder, not a movie file (`orvane movie make " + dir_.string() +
                       "/src FILE` builds a movie file from an exported folder)\n");
  // None of these files exist in the folder, yet the exit code is 2 and not 1: the arguments are
  // checked before a file is opened.
  for (const char* args : {"movie", "movie info", "movie thin a b", "movie frobnicate", "movie info a b"}) {
    r = run(args);
    EXPECT_EQ(r.exitCode, 2) << args << "\n" << r;
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << args << "\n" << r;
  }
}

}  // namespace
}  // namespace orvane::movies
