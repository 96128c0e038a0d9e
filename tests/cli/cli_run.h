#pragma once
// Running the built orvane program (named by ORVANE_CLI) from a test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::clitest {

struct CliResult {
  int exitCode = -1;  // 128 + the signal when the program was killed, -1 when it did not run
  std::string out;    // stdout
  std::string err;    // stderr
};

struct CliOptions {
  std::string input{};             // standard input
  std::filesystem::path folder{};  // working folder; empty: the test's
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `orvane ARGS` through the shell (ARGS may quote), stdout and stderr kept apart.
inline CliResult RunCli(const std::string& args, const CliOptions& options = {}) {
  CliResult result;
  const char* cli = std::getenv("ORVANE_CLI");
  if (!cli) {
    ADD_FAILURE() << "ORVANE_CLI must name the orvane program";
    return result;
  }
  static int calls = 0;
  const auto io = std::filesystem::temp_directory_path() /
                  ("orvane-cli-run-" + std::to_string(::getpid()) + "-" + std::to_string(++calls));
  std::filesystem::create_directories(io);
  std::ofstream(io / "in", std::ios::binary) << options.input;
  std::string command;
  if (!options.folder.empty()) command = "cd '" + options.folder.string() + "' && ";
  command += "'" + std::string(cli) + "' " + args + " <'" + (io / "in").string() + "' >'" + (io / "out").string() +
             "' 2>'" + (io / "err").string() + "'";
  const int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  result.out = ReadWholeFile(io / "out");
  result.err = ReadWholeFile(io / "err");
  std::filesystem::remove_all(io);
  return result;
}

inline std::ostream& operator<<(std::ostream& os, const CliResult& r) {
  return os << "exit " << r.exitCode << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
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
