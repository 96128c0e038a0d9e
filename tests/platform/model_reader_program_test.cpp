/*
 * Tests how the reader program is found, started, fed and stopped, with shell scripts put in its
 * place through ORVANE_MODEL_READER. Each script is written to the temporary directory and named
 * by a ReaderOverride that has to live until the read is over; what the script prints comes back
 * as the reader's answer. The last test needs no process and checks the command line form of a
 * request in both directions.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/Engine.h"
#include "platform/model/ModelImporter.h"
#include "platform/model/ReaderArguments.h"

namespace orvane {
namespace {

// Sets ORVANE_MODEL_READER for one test.
class ReaderOverride {
 public:
  // The environment belongs to the whole process, so two overrides must not be alive at once. The
  // 1 replaces a value that is already set.
  explicit ReaderOverride(const std::string& path) { ::setenv("ORVANE_MODEL_READER", path.c_str(), 1); }
  ~ReaderOverride() { ::unsetenv("ORVANE_MODEL_READER"); }
};

// An executable shell script standing in for the reader program.
std::string WriteScript(const std::string& name, const std::string& body) {
  // The process id keeps test programs running side by side from overwriting each other's scripts.
  const std::string path = testing::TempDir() + name + "-" + std::to_string(::getpid());
  // The stream is a temporary, closed at the end of this statement. Linux refuses to execute a
  // file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

// Enough to be told apart on the other side; no test here needs it to be a readable model.
const std::vector<std::uint8_t> kBytes{'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X'};

TEST(ModelReaderProgram, AMissingReaderIsAnErrorNamingIt) {
  const std::string notExecutable = WriteScript("orvane-not-a-reader", "");
  ::chmod(notExecutable.c_str(), 0644);
  // A path that does not exist, a bare name that must not be looked up in PATH, and a file without
  // the execute bit.
  struct Case {
    std::string path, says;
  } cases[] = {
      {"/nonexistent/orvane-model-reader", "No such file"},
      {"orvane-model-reader", "not an absolute path"},
      {notExecutable, "Permission denied"},
  };
  for (const Case& c : cases) {
    ReaderOverride reader(c.path);
    Engine engine;
    std::string error;
    // Never read in this process instead.
    EXPECT_EQ(ImportModel(engine, kBytes, ".fbx", {}, nullptr, error), nullptr);
    EXPECT_EQ(error.rfind("the model reader program " + c.path + " (ORVANE_MODEL_READER) cannot be run", 0), 0u)
        << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_TRUE(engine.Roots().empty());
  }
}

TEST(ModelReaderProgram, TheReaderGetsTheFileOnItsInputAndNothingElseOfThisProcess) {
  // A descriptor left open across exec by mistake must not reach the reader.
  const int stray = ::open("/dev/null", O_RDONLY);
  // Below 3 are the standard streams, which the reader has open anyway, so such a number would
  // prove nothing. A failed open gives -1 and stops here too.
  ASSERT_GE(stray, 3);
  // The leading zero byte marks the answer as a refusal, and the rest becomes the error text. The
  // script uses that to report whether the stray descriptor exists, its first argument and the
  // first 7 bytes of its input.
  const std::string probe = WriteScript("orvane-probe-reader",
                                        "printf '\\000'\n"
                                        "[ -e /proc/$$/fd/" + std::to_string(stray) +
                                            " ] && printf 'stray open|' || printf 'stray closed|'\n"
                                        "printf '%s|' \"$1\"\n"
                                        "head -c 7\n");
  ReaderOverride reader(probe);
  ModelData out;
  std::string error;
  // A shell given this hint would split it at the semicolon and run exit 3.
  EXPECT_FALSE(ReadModelIsolated(kBytes, ".fbx; exit 3", {}, out, error));
  // The hint arrives as one argument, untouched by any shell.
  EXPECT_EQ(error, "stray closed|--hint=.fbx; exit 3|Kaydara");
  ::close(stray);
}

TEST(ModelReaderProgram, AReaderThatNeverAnswersIsKilledAtTheTimeOut) {
  // With exec the sleep takes over the shell's process, so killing the reader leaves no sleeping
  // child behind.
  ReaderOverride reader(WriteScript("orvane-silent-reader", "exec sleep 120\n"));
  ModelImportOptions options;
  options.readerTimeoutSeconds = 0.2;
  ModelData out;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadModelIsolated(kBytes, ".fbx", options, out, error));
  EXPECT_EQ(error, "the model reader took too long");
  // Not waited for to the end: it was killed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(ModelReaderProgram, ArgumentsRoundTripAndBadOnesAreRefused) {
  ReaderRequest request;
  request.hint = ".obj";
  request.options.maxNodes = 7;
  request.options.maxDepth = 3;
  // 2^40 and the 4 << 30 below do not fit in 32 bits, so a narrowing anywhere on the way would
  // show.
  request.options.maxTexturePixels = std::int64_t{1} << 40;
  request.cpuSeconds = 31;
  request.memoryBytes = std::uint64_t{4} << 30;
  const std::vector<std::string> args = ReaderArguments(request);
  // These pointers refer to the strings in args, which must stay alive and unchanged while argv is
  // used.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ReaderRequest back;
  std::string error;
  ASSERT_TRUE(ParseReaderArguments(argv, back, error)) << error;
  // Writing the parsed request out again compares all the arguments at once, including those left
  // at their defaults.
  EXPECT_EQ(ReaderArguments(back), args);
  EXPECT_EQ(back.options.maxDepth, 3);
  EXPECT_EQ(back.memoryBytes, std::uint64_t{4} << 30);

  // Missing value, missing dashes, empty value, minus sign, trailing letter, 2^32 for a depth that
  // would wrap to 0 in 32 bits, a number beyond 64 bits, and an unknown name.
  for (const char* bad : {"--max-nodes", "max-nodes=3", "--max-nodes=", "--max-nodes=-1", "--max-nodes=3x",
                          "--max-depth=4294967296", "--max-nodes=99999999999999999999", "--no-such=1"}) {
    const char* one[] = {bad};
    EXPECT_FALSE(ParseReaderArguments(one, back, error)) << bad;
    // The message must quote the argument as it was given.
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace orvane
