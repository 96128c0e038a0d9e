/*
 * Exercises file helpers and named resource lookup on real folders under the system's temporary
 * directory. The fixture empties and recreates one folder before a test and deletes it afterwards,
 * and paths are built relative to it. Where a result depends on the environment, scoped objects
 * set the variables first and put the old values back on leaving the block. Several write tests
 * check the names left beside the target as well as its content, since a leaked temporary shows
 * only there.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/Files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the scope of the object.
class EnvVar {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
  // empty optional unsets the variable, which differs from setting it to an empty string. Only the
  // name's pointer is kept, so the name must outlive the object, as string literals do.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    // A variable that was unset before is unset again, not left empty.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("orvane-files-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // An empty name gives the folder itself with a trailing slash.
  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }
  fs::path dir_;
};

// Names of a folder's entries.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  // Iteration order is unspecified, so a set makes comparisons stable. Names starting with a dot
  // are listed too, which is how a leftover temporary would show.
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(CoreFiles, PersistentDataFolderResolution) {
  {
    // With both variables set, ORVANE_DATA_DIR wins; it is used without an added orvane folder,
    // and its trailing slash is dropped.
    EnvVar data("ORVANE_DATA_DIR", Path("data/"));
    EnvVar xdg("XDG_DATA_HOME", Path("xdg"));
    EXPECT_EQ(Files::PersistentDataPath(), Path("data"));
    EXPECT_FALSE(Files::Exists(Path("data")));  // a lookup makes no folder
  }
  {
    EnvVar data("ORVANE_DATA_DIR", std::nullopt);
    EnvVar xdg("XDG_DATA_HOME", Path("xdg"));
    EXPECT_EQ(Files::PersistentDataPath(), Path("xdg") + "/orvane");
  }
  // Unset, relative and empty values all fall through to the home folder.
  for (const std::optional<std::string>& xdgValue : {std::optional<std::string>(), std::optional<std::string>("rel/xdg"),
                                                    std::optional<std::string>("")}) {
    SCOPED_TRACE(xdgValue.value_or("(unset)"));
    EnvVar data("ORVANE_DATA_DIR", std::nullopt);
    EnvVar xdg("XDG_DATA_HOME", xdgValue);  // relative: ignored
    EnvVar home("HOME", Path("home"));
    EXPECT_EQ(Files::PersistentDataPath(), Path("home") + "/.local/share/orvane");
  }
  {
    // Without HOME the account's home folder.
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] != '\0');
    EnvVar data("ORVANE_DATA_DIR", std::nullopt);
    EnvVar xdg("XDG_DATA_HOME", std::nullopt);
    EnvVar home("HOME", std::nullopt);
    EXPECT_EQ(Files::PersistentDataPath(), Files::Join(account->pw_dir, ".local/share/orvane"));
  }
}

TEST_F(CoreFiles, WholeFileReadWriteCopy) {
  const std::string file = Path("a.bin");
  EXPECT_FALSE(Files::Exists(file));
  EXPECT_FALSE(Files::ReadAllBytes(file).has_value());
  const std::vector<std::uint8_t> bytes{0, 1, 2, 255, 0};
  ASSERT_TRUE(Files::WriteAllBytes(file, bytes));
  EXPECT_TRUE(Files::FileExists(file));
  // The zeros and the 255 show that content is handled as bytes and not cut at a zero.
  EXPECT_EQ(Files::ReadAllBytes(file), bytes);
  EXPECT_FALSE(Files::ReadAllBytes(file, 4).has_value());  // larger than the limit
  EXPECT_FALSE(Files::ReadAllBytes(Path("")).has_value());   // a folder is no file

  ASSERT_TRUE(Files::WriteAllText(file, "replaced"));
  EXPECT_EQ(Files::ReadAllText(file), "replaced");
  ASSERT_TRUE(Files::WriteAllText(Path("empty.txt"), ""));
  // An empty file gives an empty string, not a missing value.
  EXPECT_EQ(Files::ReadAllText(Path("empty.txt")), "");

  ASSERT_TRUE(Files::CreateFolder(Path("x/y/z")));
  EXPECT_TRUE(Files::Copy(file, Path("x/y/z/b.txt")));
  EXPECT_EQ(Files::ReadAllText(Path("x/y/z/b.txt")), "replaced");
  // Changes the source so that a copy made despite the false argument would show up as "newer" in
  // the target.
  Files::WriteAllText(file, "newer");
  EXPECT_FALSE(Files::Copy(file, Path("x/y/z/b.txt"), false));
  EXPECT_EQ(Files::ReadAllText(Path("x/y/z/b.txt")), "replaced");
  EXPECT_FALSE(Files::Copy(Path("missing"), Path("c.txt")));
  EXPECT_EQ(Files::Join(dir_.string() + "/", "f"), Path("f"));
}

TEST_F(CoreFiles, FailedWriteKeepsTheOldFile) {
  const std::string file = Path("keep.txt");
  ASSERT_TRUE(Files::WriteAllText(file, "old"));
  EXPECT_FALSE(Files::WriteAllText(Path("no/such/folder/f.txt"), "x"));
  // The target is a folder: the rename fails and nothing is left behind.
  ASSERT_TRUE(Files::CreateFolder(Path("dir")));
  Files::WriteAllText(Path("dir/inner"), "i");
  EXPECT_FALSE(Files::WriteAllText(Path("dir"), "x"));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(Files::IsTemporaryName(entry.path().filename().string())) << entry.path();
  }
  EXPECT_EQ(Files::ReadAllText(file), "old");
}

TEST_F(CoreFiles, ResourcesByName) {
  Files::CreateFolder(Path("res/Clothing/0001"));
  Files::WriteAllText(Path("res/multicam_config.json"), "{}");
  Files::WriteAllText(Path("res/Clothing/0001/model.fbx"), "fbx");
  Files::WriteAllText(Path("secret.txt"), "outside");
  EnvVar res("ORVANE_RESOURCES_DIR", Path("res"));

  EXPECT_EQ(Resources::Folder(), Path("res"));
  EXPECT_EQ(Resources::LoadText("multicam_config.json"), "{}");
  // A name without extension finds model.fbx, while a wrong extension, as in model.obj below, is
  // not replaced by another.
  EXPECT_EQ(Resources::Find("Clothing/0001/model"), Path("res/Clothing/0001/model.fbx"));
  EXPECT_EQ(Resources::LoadBytes("Clothing/0001/model"), (std::vector<std::uint8_t>{'f', 'b', 'x'}));
  EXPECT_FALSE(Resources::Exists("Clothing/0001/model.obj"));
  EXPECT_FALSE(Resources::Exists("Clothing/0002/model"));
  // The file exists in both this case and the next, so false means the lookup refuses to leave the
  // resources folder, by a parent step or by an absolute path.
  EXPECT_FALSE(Resources::Exists("../secret.txt"));
  EXPECT_FALSE(Resources::Exists(Path("secret.txt")));
  EXPECT_FALSE(Resources::Exists(""));
}

TEST_F(CoreFiles, TwoWritersToOneFileEachLeaveItWhole) {
  const std::string file = Path("out.bin");
  const std::string first(300000, 'a'), second(200000, 'b');
  bool secondWritten = false;
  // The second writer runs to its end while the first is half way through its content.
  ASSERT_TRUE(Files::WriteAtomically(file, [&](std::ostream& out) {
    out.write(first.data(), 150000);
    // This nested write completes while the outer one has written 150000 of its 300000 bytes, so
    // each writer needs a temporary of its own.
    secondWritten = Files::WriteAllText(file, second);
    EXPECT_EQ(Files::ReadAllText(file), second);
    out.write(first.data() + 150000, 150000);
    return true;
  }));
  EXPECT_TRUE(secondWritten);
  EXPECT_EQ(Files::ReadAllText(file), first);  // the later rename wins, whole
  EXPECT_EQ(Names(dir_), std::set<std::string>{"out.bin"});
}

TEST_F(CoreFiles, AbandonedOrFailedWritesKeepTheOldFileAndLeaveNoTemporary) {
  const std::string file = Path("keep.txt");
  ASSERT_TRUE(Files::WriteAllText(file, "old"));
  EXPECT_FALSE(Files::WriteAtomically(file, [](std::ostream& out) {
    out << "partial";
    // Returning false abandons the write: the call reports failure and the target stays untouched.
    return false;
  }));
  EXPECT_THROW(Files::WriteAtomically(file,
                                      [](std::ostream& out) -> bool {
                                        out << "partial";
                                        // The exception must reach the caller, and the partial
                                        // temporary must still go, as the name check below
                                        // verifies.
                                        throw std::runtime_error("writer failed");
                                      }),
               std::runtime_error);
  // The target is a folder: the rename fails.
  ASSERT_TRUE(Files::CreateFolder(Path("dir")));
  EXPECT_FALSE(Files::WriteAllText(Path("dir"), "x"));
  EXPECT_FALSE(Files::WriteAllText(Path("dir/"), "x"));
  EXPECT_EQ(Files::ReadAllText(file), "old");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"dir", "keep.txt"}));
  // A file that must be new is not overwritten.
  EXPECT_FALSE(Files::WriteNewFile(file, std::vector<uint8_t>{1}));
  EXPECT_EQ(Files::ReadAllText(file), "old");
}

TEST_F(CoreFiles, StaleTemporariesOfOursGoOnTheNextWriteToTheirFolder) {
  // The extra hour puts the timestamp clearly past the age limit.
  const auto dayAndAHourAgo = fs::file_time_type::clock::now() - Files::kStaleTemporaryAge - std::chrono::hours(1);
  struct Entry {
    const char* name;
    bool folder;
    bool old;
    bool ours;  // of the temporary pattern
  };
  // Only entries that match the pattern and are past the age limit may go: of these seven, the
  // first two. The last three are old but miss the pattern, by a suffix of five characters instead
  // of six, by the absent leading dot and by a hyphen in the suffix.
  const Entry entries[] = {
      {".movie.bytes.orvane-tmp.Ab12Cd", false, true, true},  // a killed writer's file
      {".export.orvane-tmp.XyZ789", true, true, true},        // a killed export's folder
      {".movie.bytes.orvane-tmp.Qw12Er", false, false, true},  // a writer at work
      {"old.txt", false, true, false},
      {".movie.bytes.orvane-tmp.Ab12C", false, true, false},  // other patterns
      {"movie.bytes.orvane-tmp.Ab12Cd", false, true, false},
      {".movie.bytes.orvane-tmp.Ab-2Cd", false, true, false},
  };
  for (const auto& e : entries) {
    const fs::path p = dir_ / e.name;
    if (e.folder) {
      fs::create_directories(p / "inner");
      std::ofstream(p / "inner" / "frame_00000.jpg") << "x";
    } else {
      std::ofstream(p) << "x";
    }
    // Set last, because creating the content updates the modification time.
    if (e.old) fs::last_write_time(p, dayAndAHourAgo);
    EXPECT_EQ(Files::IsTemporaryName(e.name), e.ours) << e.name;
  }
  // An ordinary write to an unrelated name triggers the cleanup of the folder.
  ASSERT_TRUE(Files::WriteAllText(Path("new.txt"), "n"));
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), !(e.ours && e.old)) << e.name;
}

TEST_F(CoreFiles, FolderBuiltBesideItsTargetReplacesItWhole) {
  const std::string target = Path("export");
  // Makes a temporary folder next to the target holding one file, named after the argument, and
  // returns its path for ReplaceFolder.
  const auto build = [&](const std::string& content) {
    const std::string side = Files::CreateTemporaryFolderFor(target + "/");
    EXPECT_FALSE(side.empty());
    EXPECT_EQ(fs::path(side).parent_path(), dir_);
    EXPECT_TRUE(Files::IsTemporaryName(fs::path(side).filename().string()));
    EXPECT_TRUE(Files::WriteNewFile(side + "/" + content, std::vector<uint8_t>{'c'}));
    return side;
  };
  ASSERT_TRUE(Files::ReplaceFolder(build("one"), target));  // no target yet
  EXPECT_EQ(Names(target), std::set<std::string>{"one"});
  ASSERT_TRUE(Files::ReplaceFolder(build("two"), target + "/"));  // over an earlier one
  // Only the new file is left, so the old folder was replaced and not merged.
  EXPECT_EQ(Names(target), std::set<std::string>{"two"});
  EXPECT_EQ(Names(dir_), std::set<std::string>{"export"});

  // A file in the target's place is never replaced by a folder.
  ASSERT_TRUE(Files::WriteAllText(Path("file"), "f"));
  const std::string side = Files::CreateTemporaryFolderFor(Path("file"));
  EXPECT_FALSE(Files::ReplaceFolder(side, Path("file")));
  EXPECT_EQ(Files::ReadAllText(Path("file")), "f");
  // The parent of a target is made when missing.
  EXPECT_FALSE(Files::CreateTemporaryFolderFor(Path("a/b/c")).empty());
  EXPECT_TRUE(Files::FolderExists(Path("a/b")));
}

}  // namespace
}  // namespace orvane
