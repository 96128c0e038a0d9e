#pragma once
// Running the built orvane-server from tests: admin commands, a server on a free loopback port,
// and a database of its own per test (a SQLite file, or a fresh database on the PostgreSQL
// server named by ORVANE_TEST_PG_URL).
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::servertest {

struct RunResult {
  int exitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string output;  // stdout and stderr together
};

// A garment that `add-asset` takes: the built-in garment NNNN's model file (a humanoid FBX), and
// a PNG thumbnail of a few pixels of the given shade, written into `folder`. Throws when it cannot be written.
struct GarmentFiles {
  std::string image, model;
};
GarmentFiles WriteGarmentFiles(const std::filesystem::path& folder, int garment, uint8_t shade);

// Runs a program without a shell; `input` is written to its stdin.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// The orvane-server binary (ORVANE_SERVER), or empty.
std::string ServerBinary();

// One test's database and file folder, removed afterwards.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& name);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool IsPostgres() const { return postgres_; }
  // --db LOCATION --files FOLDER
  std::vector<std::string> Options() const;
  const std::filesystem::path& Folder() const { return folder_; }
  const std::filesystem::path& Files() const { return files_; }
  // The names in the file folder other than its own (lock, identity stamp, side-file folders).
  std::vector<std::string> StoredNames() const;
  // The side files of uploads under way (or of processes that ended).
  std::vector<std::filesystem::path> SideFiles() const;

  // orvane-server --db ... ARGS
  RunResult Admin(const std::vector<std::string>& args, const std::string& input = "") const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path files_;
  std::string location_;
  std::string pgDatabase_;
  bool postgres_ = false;
};

class ServerProcess {
 public:
  // Starts `serve --listen 127.0.0.1:PORT EXTRA...` and waits for its listening line (or its end:
  // Started() is false then and Stop() gives the exit code).
  ServerProcess(const TestDatabase& db, const std::vector<std::string>& extra = {}, int port = 0);
  // The same with the global options given (--db ... --files ...).
  ServerProcess(const std::vector<std::string>& options, const std::vector<std::string>& extra, int port = 0);
  // Any program that prints the same listening line (the benchmarks' peer servers).
  struct CommandLine {
    std::vector<std::string> argv;
  };
  explicit ServerProcess(const CommandLine& command);
  ~ServerProcess();  // SIGKILL when still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Log();  // everything written so far
  // Waits up to 10 s for `text` to appear in the log (a request's line follows its answer).
  bool WaitForLog(const std::string& text);

  // Sends the signal and waits; the exit code, or 128 + signal when killed by one.
  int Stop(int signal);

 private:
  void Drain(int fd);

  pid_t pid_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string log_;
  bool closed_ = false;
};

}  // namespace orvane::servertest

namespace orvane::servertest {

// A plain TCP connection to 127.0.0.1, for requests an HTTP client would tidy up (raw paths,
// bodies that stop half way).
class RawConnection {
 public:
  // From `source` (another loopback address such as "127.0.0.2" stands for another client host).
  explicit RawConnection(int port, const char* source = nullptr);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  std::string ReadAll();  // until the server closes the connection (or 30 s pass)
  // One answer: its head and Content-Length bytes of body (or what came before the connection
  // closed, or 30 s passed).
  std::string ReadAnswer();
  // Segments the connection sent again so far, its opening SYN included (a SYN the listen
  // backlog dropped is sent again after a second).
  unsigned Retransmits() const;
  void Close();

 private:
  int fd_ = -1;
};

// Sends "GET PATH" exactly as given and returns the status code (0 without an answer); the body
// goes to `body` when given.
int RawGet(int port, const std::string& path, std::string* body = nullptr);

}  // namespace orvane::servertest
