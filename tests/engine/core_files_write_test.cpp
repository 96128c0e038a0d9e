// Atomic writes, their temporaries, and folders that appear whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/Files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, emptied before the test in case an aborted run left files,
// and removed after it. The process id in the name keeps parallel runs apart.
class FilesWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane-write-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    // Lists hidden names too, so comparing this set also proves that no dot-named temporary is
    // left.
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(FilesWrite, TwoWritersToOneFileEachLeaveItWhole) {
  const std::string file = Path("out.bin");
  // Different letters and lengths make a mix of the two writes visible: a leftover tail or a wrong
  // size would fail the comparison.
  const std::string first(300000, 'a'), second(200000, 'b');
  bool secondWritten = false;
  // The second writer runs to its end while the first is half way through its content.
  ASSERT_TRUE(Files::WriteAtomically(file, [&](std::ostream& out) {
    out.write(first.data(), 150000);
    secondWritten = Files::WriteAllText(file, second);
    // The second file is already complete and readable here, although the outer write is still
    // open.
    EXPECT_EQ(Files::ReadAllText(file), second);
    out.write(first.data() + 150000, 150000);
    // The outer content replaces the target only after this return, so it lands on top of the
    // second writer's file.
    return true;
  }));
  EXPECT_TRUE(secondWritten);
  EXPECT_EQ(Files::ReadAllText(file), first);  // the later rename wins, whole
  EXPECT_EQ(Names(dir_), std::set<std::string>{"out.bin"});
}

TEST_F(FilesWrite, AbandonedOrFailedWritesKeepTheOldFileAndLeaveNoTemporary) {
  const std::string file = Path("keep.txt");
  ASSERT_TRUE(Files::WriteAllText(file, "old"));
  EXPECT_FALSE(Files::WriteAtomically(file, [](std::ostream& out) {
    out << "partial";
    // A false result tells WriteAtomically to give up: it returns false too, and the partial text
    // never reaches the target.
    return false;
  }));
  EXPECT_THROW(Files::WriteAtomically(file,
                                      [](std::ostream& out) -> bool {
                                        out << "partial";
                                        // The throw is passed on to the caller; the checks at the
                                        // end show that it leaves neither partial content nor a
                                        // temporary.
                                        throw std::runtime_error("writer failed");
                                      }),
               std::runtime_error);
  // The target is a folder: the rename fails.
  ASSERT_TRUE(Files::CreateFolder(Path("dir")));
  EXPECT_FALSE(Files::WriteAllText(Path("dir"), "x"));
  // A trailing slash must not change the outcome, nor leave a temporary beside the folder.
  EXPECT_FALSE(Files::WriteAllText(Path("dir/"), "x"));
  EXPECT_EQ(Files::ReadAllText(file), "old");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"dir", "keep.txt"}));
  // A file that must be new is not overwritten.
  EXPECT_FALSE(Files::WriteNewFile(file, std::vector<uint8_t>{1}));
  EXPECT_EQ(Files::ReadAllText(file), "old");
}

TEST_F(FilesWrite, StaleTemporariesOfOursGoOnTheNextWriteToTheirFolder) {
  // File times are compared on the file clock, so the timestamp is taken from that clock and lies
  // one hour past the limit.
  const auto dayAndAHourAgo = fs::file_time_type::clock::now() - Files::kStaleTemporaryAge - std::chrono::hours(1);
  struct Entry {
    const char* name;
    bool folder;
    bool old;
    bool ours;  // of the temporary pattern
  };
  // The ours flag is the expected answer of IsTemporaryName, which is given the name alone; old
  // decides separately whether a match is removed.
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
    // Has to follow the creation of the content, which would otherwise reset the time to now and
    // make the entry look fresh.
    if (e.old) fs::last_write_time(p, dayAndAHourAgo);
    EXPECT_EQ(Files::IsTemporaryName(e.name), e.ours) << e.name;
  }
  ASSERT_TRUE(Files::WriteAllText(Path("new.txt"), "n"));
  // An entry survives unless both flags hold, so the fresh temporary of a working writer stays.
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), !(e.ours && e.old)) << e.name;
}

TEST_F(FilesWrite, FolderBuiltBesideItsTargetReplacesItWhole) {
  const std::string target = Path("export");
  const auto build = [&](const std::string& content) {
    const std::string side = Files::CreateTemporaryFolderFor(target + "/");
    EXPECT_FALSE(side.empty());
    // The slash after the target must not put the new folder inside it. As a sibling it can take
    // the target's place by a rename.
    EXPECT_EQ(fs::path(side).parent_path(), dir_);
    EXPECT_TRUE(Files::IsTemporaryName(fs::path(side).filename().string()));
    EXPECT_TRUE(Files::WriteNewFile(side + "/" + content, std::vector<uint8_t>{'c'}));
    return side;
  };
  ASSERT_TRUE(Files::ReplaceFolder(build("one"), target));  // no target yet
  EXPECT_EQ(Names(target), std::set<std::string>{"one"});
  ASSERT_TRUE(Files::ReplaceFolder(build("two"), target + "/"));  // over an earlier one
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
