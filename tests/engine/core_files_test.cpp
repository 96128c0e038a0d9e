#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/Files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the scope of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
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
    dir_ = fs::temp_directory_path() / ("orvane-files-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }
  fs::path dir_;
};

TEST_F(CoreFiles, PersistentDataFolderResolution) {
  {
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
  EXPECT_EQ(Files::ReadAllBytes(file), bytes);
  EXPECT_FALSE(Files::ReadAllBytes(file, 4).has_value());  // larger than the limit
  EXPECT_FALSE(Files::ReadAllBytes(Path("")).has_value());   // a folder is no file

  ASSERT_TRUE(Files::WriteAllText(file, "replaced"));
  EXPECT_EQ(Files::ReadAllText(file), "replaced");
  ASSERT_TRUE(Files::WriteAllText(Path("empty.txt"), ""));
  EXPECT_EQ(Files::ReadAllText(Path("empty.txt")), "");

  ASSERT_TRUE(Files::CreateFolder(Path("x/y/z")));
  EXPECT_TRUE(Files::Copy(file, Path("x/y/z/b.txt")));
  EXPECT_EQ(Files::ReadAllText(Path("x/y/z/b.txt")), "replaced");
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
  EXPECT_EQ(Resources::Find("Clothing/0001/model"), Path("res/Clothing/0001/model.fbx"));
  EXPECT_EQ(Resources::LoadBytes("Clothing/0001/model"), (std::vector<std::uint8_t>{'f', 'b', 'x'}));
  EXPECT_FALSE(Resources::Exists("Clothing/0001/model.obj"));
  EXPECT_FALSE(Resources::Exists("Clothing/0002/model"));
  EXPECT_FALSE(Resources::Exists("../secret.txt"));
  EXPECT_FALSE(Resources::Exists(Path("secret.txt")));
  EXPECT_FALSE(Resources::Exists(""));
}

}  // namespace
}  // namespace orvane
