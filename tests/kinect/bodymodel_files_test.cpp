// Data-folder text files and the writer's engine time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/Engine.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {
namespace {

namespace fs = std::filesystem;

// Points the global `persistentDataPath` at a temporary folder of this process for each test, then
// puts the old value back so that other tests in the program aren't affected.
class BodyModelDataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_bodymodel_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Must be saved before the next line overwrites it.
    saved_ = persistentDataPath;
    persistentDataPath = dir_.string();
  }
  void TearDown() override {
    persistentDataPath = saved_;
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string saved_;
};

TEST_F(BodyModelDataFiles, SaveLoadAndExists) {
  EXPECT_FALSE(IsFileExists("notes.txt"));
  EXPECT_FALSE(LoadTextFile("notes.txt").has_value());
  ASSERT_TRUE(SaveTextFile("notes.txt", "first"));
  // A second save replaces the content instead of appending to it.
  ASSERT_TRUE(SaveTextFile("notes.txt", "second\nline"));
  EXPECT_TRUE(IsFileExists("notes.txt"));
  EXPECT_EQ(LoadTextFile("notes.txt"), "second\nline");
  std::ifstream in(dir_ / "notes.txt");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "second");

  EXPECT_FALSE(IsFileExists(""));
  EXPECT_FALSE(LoadTextFile("").has_value());
  // An empty name is refused by lookup, load and save alike.
  EXPECT_FALSE(SaveTextFile("", "x"));

  // A missing data folder is made by the first write, not by a lookup.
  persistentDataPath = (dir_ / "new" / "data").string();
  EXPECT_FALSE(IsFileExists("notes.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  ASSERT_TRUE(SaveTextFile("notes.txt", "x"));
  EXPECT_EQ(LoadTextFile("notes.txt"), "x");
}

TEST_F(BodyModelDataFiles, PathJoining) {
  persistentDataPath = "/data/app";
  EXPECT_EQ(GetDataFilePath("a.json"), "/data/app/a.json");
  persistentDataPath = "/data/app/";
  EXPECT_EQ(GetDataFilePath("a.json"), "/data/app/a.json");
  // A separator is added only when the path lacks one at its end, and a backslash counts as one.
  persistentDataPath = "C:\\data\\";
  EXPECT_EQ(GetDataFilePath("a.json"), "C:\\data\\a.json");
}

TEST(BodyModelTextTime, WriterReportsEngineTime) {
  Engine engine;
  engine.Step(0.25);
  engine.Step(0.5);
  // Starts at -1 so that a writer which never sets the time fails the check; the two steps add up
  // to 0.25 + 0.5 = 0.75.
  float t = -1;
  GetBodyFrameAsCsv({}, 0, 1, Vector3::one, t, ';');
  EXPECT_FLOAT_EQ(t, 0.75f);
}

}  // namespace
}  // namespace orvane::KinectInterop
