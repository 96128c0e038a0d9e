/*
 * Exercises file contents and byte buffers against real files in a temporary directory that the
 * fixture creates before a test and deletes after it. The file tests go through a regular file
 * that is mapped, a pipe that has to be read instead, and paths that fail, comparing bytes or
 * error text. The last test needs no files and checks how byte arrays share, copy and keep alive
 * their storage.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ByteArray.h"
#include "engine/MappedFile.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("orvane_mapped_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }

  fs::path dir_;
};

std::string Text(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

TEST_F(MappedFileTest, HoldsTheWholeFileBeyondItsReplacement) {
  std::string content(3 << 20, '\0');
  // i * 7 alone repeats every 256 bytes, so all 4096-byte blocks would look alike. Adding the
  // block number makes neighbouring blocks differ, so a misplaced one fails the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  const auto path = Write("movie.bytes", content);
  auto file = MappedFile::Open(path.string());
  EXPECT_TRUE(file->Mapped());
  // Replaced by a rename, as the project's writers do, and removed: the old bytes stay.
  Write("side", "other");
  fs::rename(dir_ / "side", path);
  fs::remove(path);
  EXPECT_EQ(Text(file->Bytes()), content);

  EXPECT_TRUE(MappedFile::Open(Write("empty", "").string())->Bytes().empty());
}

TEST_F(MappedFileTest, ReadsWhatCannotBeMapped) {
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string content(200000, 'p');
  // Opening a pipe blocks until its other end is opened too, so the writer needs its own thread.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << content; });
  auto file = MappedFile::Open(fifo.string());
  writer.join();
  EXPECT_FALSE(file->Mapped());
  EXPECT_EQ(Text(file->Bytes()), content);
}

TEST_F(MappedFileTest, FailuresNameThePathAndTheReason) {
  struct Case {
    fs::path path;
    const char* reason;
  };
  // A directory can be opened for reading and fails only at the read, hence the different prefix.
  const Case cases[] = {{dir_ / "missing", "cannot open: No such file or directory"},
                        {dir_, "cannot read: Is a directory"}};
  for (const auto& c : cases) {
    try {
      MappedFile::Open(c.path.string());
      ADD_FAILURE() << c.path << " opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.path.string() + ": " + c.reason);
    }
  }
}

TEST(ByteArray, CopiesShareTheBytesAndCompareByContent) {
  const ByteArray a = std::vector<uint8_t>{1, 2, 3};
  ByteArray b = a;
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ByteArray::Copy(a), a);
  EXPECT_NE(ByteArray::Copy(a).data(), a.data());
  EXPECT_FALSE(a == ByteArray({1, 2}));
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.size(), 3u);

  // A view lives as long as its owner is held by some copy.
  auto owner = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{9, 8, 7, 6});
  // The view covers elements 1 and 2. After the reset below, its share of the owner is all that
  // keeps the vector alive.
  ByteArray view(owner, std::span<const uint8_t>(*owner).subspan(1, 2));
  owner.reset();
  EXPECT_EQ(view, (std::vector<uint8_t>{8, 7}));
}

}  // namespace
}  // namespace orvane
