#pragma once
// Running the built orvane program from a CLI test, in a data folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::clitest {

// Runs the program with `args`; stdout and stderr together. `status` is the pclose status, or
// -1 when the program could not be started.
inline std::string RunCli(const std::string& args, int& status) {
  const char* cli = std::getenv("ORVANE_CLI");
  if (!cli) {
    status = -1;
    return "ORVANE_CLI is not set";
  }
  const std::string command = std::string(cli) + " " + args + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return "cannot run " + command;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  status = pclose(pipe);
  return out;
}

// A fresh temporary folder, also the program's data folder, removed after the test.
class DataDirTest : public ::testing::Test {
 protected:
  explicit DataDirTest(const std::string& name) : dirName("orvane-" + name + "-" + std::to_string(::getpid())) {}
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / dirName;
    std::filesystem::create_directories(dir);
    setenv("ORVANE_DATA_DIR", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;

 private:
  std::string dirName;
};

}  // namespace orvane::clitest
