#pragma once
// What the tests of the built apps against orvane-server share: script lines from JSON actions,
// test artifacts, and a fixture with a SQLite database of the test's own, the admin commands and a
// running server on 127.0.0.1, in a data folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ServerHarness.h"
#include "cli/cli_run.h"
#include "engine/graphics/Texture2D.h"
#include "render/ImageFiles.h"
#include "render/VirtualDisplay.h"

namespace orvane::boothtest {

// One JSON action a line.
inline std::string ScriptLines(const std::vector<nlohmann::json>& actions) {
  std::string text;
  for (const auto& a : actions) text += a.dump() + "\n";
  return text;
}

inline std::vector<nlohmann::json> operator+(std::vector<nlohmann::json> a, const std::vector<nlohmann::json>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes the picture as NAME.png into $ORVANE_TEST_ARTIFACTS; the path, or why it could not.
inline std::string WriteArtifact(const std::string& name, const Texture2D& picture) {
  namespace fs = std::filesystem;
  const char* dir = std::getenv("ORVANE_TEST_ARTIFACTS");
  const fs::path folder = dir && *dir ? fs::path(dir) : fs::temp_directory_path() / "orvane-test-artifacts";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string path = (folder / (name + ".png")).string();
  return render::SaveImage(path, picture) ? path : "(could not write " + path + ")";
}

// Xvfb for the tests of an app in a window, or empty: the test is then skipped with
// ORVANE_NO_DISPLAY_TESTS=1 and failed otherwise (scripts/setup installs it).
inline std::string XvfbForWindowTests() {
  const std::string xvfb = render::test::FindInPath("Xvfb");
  if (!xvfb.empty()) return xvfb;
  const char* off = std::getenv("ORVANE_NO_DISPLAY_TESTS");
  if (off && std::string(off) == "1") {
    GTEST_LOG_(INFO) << "Xvfb missing; ORVANE_NO_DISPLAY_TESTS=1";
  } else {
    ADD_FAILURE() << "Xvfb is not installed (scripts/setup installs it; ORVANE_NO_DISPLAY_TESTS=1 skips this test)";
  }
  return "";
}

class AppServerTest : public clitest::DataDirTest {
 protected:
  explicit AppServerTest(const std::string& name) : DataDirTest(name) {
    // The GL driver keeps a few bytes at shutdown that a leak checker would report in the apps.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
  }

  // The database of this test with an operator and an event, `admin` further commands, then the server.
  void StartServer(const std::string& email, const std::string& password,
                   const std::vector<std::vector<std::string>>& admin = {}) {
    ASSERT_FALSE(servertest::ServerBinary().empty()) << "ORVANE_SERVER is not set";
    db = std::make_unique<servertest::TestDatabase>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Admin({"add-operator", email, password});
    Admin({"add-event", "Spring Fair", "--start", "2021-03-01T09:00"});
    for (const auto& command : admin) Admin(command);
    server = std::make_unique<servertest::ServerProcess>(*db);
    ASSERT_TRUE(server->Started()) << server->Log();
  }
  void TearDown() override {
    server.reset();
    db.reset();
    DataDirTest::TearDown();
  }
  void Admin(const std::vector<std::string>& args) {
    const auto r = db->Admin(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  std::unique_ptr<servertest::TestDatabase> db;
  std::unique_ptr<servertest::ServerProcess> server;
};

}  // namespace orvane::boothtest
