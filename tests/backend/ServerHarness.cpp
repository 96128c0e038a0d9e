/*
 * Runs the server binary as a child process and manages the database, files and connections a test
 * uses with it. One spawn routine serves both short commands, whose output is read to its end
 * before the exit code is collected, and a long-running server, whose output a reader thread
 * gathers into a log shared under a mutex. The database object chooses SQLite or PostgreSQL from
 * the environment and passes its location to either kind of process as command-line options. It
 * must outlive the server that uses it. Raw sockets cover requests whose exact bytes or connection
 * behaviour matter.
 */
#include "ServerHarness.h"

#include "engine/Files.h"
#include "platform/image/ImageCodec.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace orvane::servertest {
namespace fs = std::filesystem;
namespace {

// Returns the child's pid, or -1. After a successful start the caller owns both descriptors: inFd
// feeds the child's stdin, and outFd delivers its stdout and stderr in one stream.
pid_t Spawn(const std::vector<std::string>& argv, int& inFd, int& outFd) {
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of other children. One that inherited a write end would
  // hold the pipe open, and its reader would not see the end. The copies made on 0, 1 and 2 lose
  // the flag and survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  // The array only points into argv's strings, which outlive the call; the spawn function wants
  // non-const pointers and a null at the end.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends; with out[1] still open here, reading outFd
  // would never reach the end.
  close(in[0]);
  close(out[1]);
  inFd = in[1];
  outFd = out[0];
  return pid;
}

// Reaps the child, trying again when a signal interrupts the wait. Death by a signal is reported
// as in a shell: SIGKILL, number 9, gives 137.
int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Tells apart the databases made within one process; the pid in their names tells apart test
// processes running side by side.
std::atomic<int> databaseCounter{0};

void PgCommand(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied first, because PQfinish frees the connection's message.
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the test PostgreSQL server: " + message);
  }
  PGresult* result = PQexec(conn, sql.c_str());
  // This status belongs to commands that return no rows, such as CREATE DATABASE; a query with
  // rows would count as failed here.
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + message);
}

// ORVANE_TEST_PG_URL without its database name, ending in "/".
std::string PgBase(const std::string& url) { return url.substr(0, url.rfind('/') + 1); }

}  // namespace

GarmentFiles WriteGarmentFiles(const std::filesystem::path& folder, int garment, uint8_t shade) {
  const char* source = std::getenv("ORVANE_SOURCE_DIR");
  char name[8];
  // Pads to four digits, so garment 7 becomes 0007 in both the thumbnail's name and the model's
  // folder. The model path is only put together here, not checked.
  std::snprintf(name, sizeof name, "%04d", garment);
  GarmentFiles files{(folder / (std::string(name) + "-thumb.png")).string(),
                     (std::filesystem::path(source ? source : ".") / "resources/Clothing" / name / "model.fbx").string()};
  const std::vector<uint8_t> pixels(4 * 3 * 2, shade);
  if (!Files::WriteAllBytes(files.image, ImageCodec::EncodePng(3, 2, ImageCodec::PngPixels::Gray8, pixels))) {
    throw std::runtime_error("cannot write " + files.image);
  }
  return files;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  int inFd = -1, outFd = -1;
  const pid_t pid = Spawn(argv, inFd, outFd);
  RunResult result;
  if (pid < 0) {
    result.output = "cannot start " + argv.at(0);
    return result;
  }
  // Stays in force for the whole test process: a child that exits without reading its input then
  // makes write fail instead of killing the tests.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(inFd, input.data(), input.size()) < 0) {
  }
  // Gives the child the end of its input; a program that reads stdin to the end would otherwise
  // wait forever.
  close(inFd);
  char buffer[4096];
  // Reads to the end before waiting for the exit, since a child blocked on a full pipe would never
  // get there.
  for (ssize_t n; (n = read(outFd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(outFd);
  result.exitCode = WaitExit(pid);
  return result;
}

std::string ServerBinary() {
  const char* path = std::getenv("ORVANE_SERVER");
  return path ? path : "";
}

TestDatabase::TestDatabase(const std::string& name) {
  const int n = databaseCounter++;
  folder_ = fs::temp_directory_path() / ("orvane-server-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(n));
  // Clears what an earlier process with the same pid may have left behind.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  files_ = folder_ / "files";
  const char* pg = std::getenv("ORVANE_TEST_PG_URL");
  // An empty variable counts as unset and selects SQLite.
  if (pg && *pg) {
    postgres_ = true;
    // With pid 4711 and counter 2 the name is orvane_t4711_2, which needs no quoting in SQL.
    pgDatabase_ = "orvane_t" + std::to_string(getpid()) + "_" + std::to_string(n);
    PgCommand(pg, "CREATE DATABASE " + pgDatabase_);
    location_ = PgBase(pg) + pgDatabase_;
  } else {
    location_ = (folder_ / "server.db").string();
  }
}

// Nothing may escape a destructor, so a failed drop is swallowed and the folder is removed through
// the overload that reports errors by value. FORCE disconnects sessions that are still open, which
// would otherwise block the drop.
TestDatabase::~TestDatabase() {
  if (postgres_) {
    try {
      PgCommand(std::getenv("ORVANE_TEST_PG_URL"), "DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::vector<std::string> TestDatabase::Options() const { return {"--db", location_, "--files", files_.string()}; }

std::vector<std::string> TestDatabase::StoredNames() const {
  std::vector<std::string> names;
  // The constructor only names this folder and does not create it, so a missing one means nothing
  // is stored yet.
  if (!fs::exists(files_)) return names;
  for (const auto& entry : fs::directory_iterator(files_)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.')) names.push_back(name);
  }
  return names;
}

std::vector<fs::path> TestDatabase::SideFiles() const {
  std::vector<fs::path> sides;
  if (!fs::exists(files_)) return sides;
  for (const auto& entry : fs::directory_iterator(files_)) {
    if (!entry.is_directory() || !entry.path().filename().string().starts_with(".upload-")) continue;
    for (const auto& side : fs::directory_iterator(entry.path())) sides.push_back(side.path());
  }
  return sides;
}

// The global options go before the command's own words.
RunResult TestDatabase::Admin(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv{ServerBinary()};
  for (const auto& o : Options()) argv.push_back(o);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input);
}

ServerProcess::ServerProcess(const TestDatabase& db, const std::vector<std::string>& extra, int port)
    : ServerProcess(db.Options(), extra, port) {}

ServerProcess::ServerProcess(const std::vector<std::string>& options, const std::vector<std::string>& extra, int port)
    : ServerProcess(CommandLine{[&] {
        // Port 0 asks the system for a free port, which the listening line then reveals. The extra
        // options come last.
        std::vector<std::string> argv{ServerBinary()};
        for (const auto& o : options) argv.push_back(o);
        argv.insert(argv.end(), {"serve", "--listen", "127.0.0.1:" + std::to_string(port)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
      }()}) {}

ServerProcess::ServerProcess(const CommandLine& command) {
  const auto& argv = command.argv;
  int inFd = -1, outFd = -1;
  pid_ = Spawn(argv, inFd, outFd);
  if (pid_ < 0) return;
  close(inFd);
  // The reader owns outFd from here and closes it. It has to run before the wait below, which sees
  // only what it puts in the log.
  reader_ = std::thread([this, outFd] { Drain(outFd); });
  const std::regex listening(R"(listening on http[s]?://127\.0\.0\.1:(\d+))");
  std::unique_lock lock(mutex_);
  // Searches the whole log on each wake-up, because a line can arrive in pieces. The end of the
  // output also ends the wait, so a server that refuses its options does not cost the full 20
  // seconds; the port then stays 0.
  changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    std::smatch m;
    if (std::regex_search(log_, m, listening)) port_ = std::stoi(m[1]);
    return port_ > 0 || closed_;
  });
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  if (reader_.joinable()) reader_.join();
}

void ServerProcess::Drain(int fd) {
  char buffer[4096];
  for (;;) {
    // Reads without the lock, so that Log and the waiting methods can get at the text while no
    // output comes.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      closed_ = true;
      changed_.notify_all();
      break;
    }
    log_.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
  close(fd);
}

std::string ServerProcess::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

bool ServerProcess::WaitForLog(const std::string& text) {
  std::unique_lock lock(mutex_);
  // The wait also succeeds when the output ends, so the text is looked for once more to tell the
  // two cases apart.
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return log_.find(text) != std::string::npos || closed_; }) &&
         log_.find(text) != std::string::npos;
}

int ServerProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int code = WaitExit(pid_);
  // A reaped pid may be given to another process, so it must not be signalled again; a second Stop
  // returns -1.
  pid_ = -1;
  // Drain ends once the output is closed, so after the join the log is complete.
  if (reader_.joinable()) reader_.join();
  return code;
}

}  // namespace orvane::servertest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace orvane::servertest {

RawConnection::RawConnection(int port, const char* source) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // A failed bind closes the socket, which also skips the connect below and leaves Connected()
    // false. The source port stays 0, so the system picks one.
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 || bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      Close();
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
}

RawConnection::~RawConnection() { Close(); }

void RawConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One call may take only part of the bytes, so the loop carries on behind them. The flag turns
    // a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string RawConnection::ReadAll() {
  std::string out;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    // Waits in steps of 200 ms so that the deadline is checked even when nothing arrives; a closed
    // connection also wakes the poll, and recv then returns 0.
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string RawConnection::ReadAnswer() {
  std::string out;
  char byte = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t want = std::string::npos;  // the whole answer's size, once its head is in
  while (fd_ >= 0 && out.size() != want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    // Takes single bytes so that nothing belonging to a following answer on the same connection is
    // consumed.
    if (recv(fd_, &byte, 1, 0) != 1) break;
    out.push_back(byte);
    if (want == std::string::npos && out.ends_with("\r\n\r\n")) {
      std::string head = out;  // no std::regex: it is not safe to build on several threads at once
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = head.find("\r\ncontent-length:");
      // The 17 skips the line break and the header name with its colon. A 90-byte head announcing
      // 5 bytes makes want 95; without the header the answer ends with its head.
      want = out.size() + (at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10));
    }
  }
  return out;
}

unsigned RawConnection::Retransmits() const {
  tcp_info info{};
  socklen_t size = sizeof info;
  // Without a connection, or when the system gives no figures, the count is 0.
  if (fd_ < 0 || getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_total_retrans;
}

int RawGet(int port, const std::string& path, std::string* body) {
  RawConnection connection(port);
  if (!connection.Connected()) return 0;
  // Asks the server to close after answering, as ReadAll goes on until the connection ends.
  connection.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::string answer = connection.ReadAll();
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex(R"(^HTTP/1\.[01] (\d{3}))"))) return 0;
  if (body) {
    const size_t start = answer.find("\r\n\r\n");
    *body = start == std::string::npos ? std::string() : answer.substr(start + 4);
  }
  return std::stoi(m[1]);
}

}  // namespace orvane::servertest
