// Throughput of orvane-server on loopback with 16 concurrent clients: media lists and 100 KB
// uploads per second, on SQLite and (when ORVANE_TEST_PG_URL names a server, as under
// tests/backend/with_postgres) on PostgreSQL; and the server's CPU time for one 91 MB movie upload
// against the time the same bytes take through a plain loopback socket.
// Also answer times and memory under hostile clients, and the booth client's upload against curl's.
//   bench_backend [--seconds S] [--clients N] [--large-only | --transport-only]
#include "ServerFixture.h"

#include "engine/Engine.h"
#include "platform/http/WebRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace orvane::servertest;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User plus system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Bench : public ServerTest {
 public:
  void TestBody() override {}
  using ServerTest::BoothToken;
  using ServerTest::Client;
  using ServerTest::MobileToken;
  using ServerTest::SetVisitorPassword;
  using ServerTest::StartServer;
  using ServerTest::UploadMovie;
  using ServerTest::db;
  using ServerTest::server;
  using ServerTest::SetUp;
  using ServerTest::TearDown;
};

// Runs `clients` threads, each with its own keep-alive connection, repeating `request` for
// `seconds`; returns completed requests per second (a failed request ends the run).
template <class Request>
double RequestsPerSecond(int port, int clients, double seconds, Request request) {
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(60);
      while (Clock::now() < end && !failed) {
        if (!request(client)) {
          failed = true;
          break;
        }
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = Seconds(Clock::now() - start);
  if (failed) std::cerr << "  (a request failed; the figure counts the ones before)\n";
  return static_cast<double>(done) / elapsed;
}

void Throughput(const char* name, int clients, double seconds) {
  Bench bench;
  bench.SetUp();
  bench.StartServer({"--threads", std::to_string(clients * 2)});
  const auto booth = bench.BoothToken();
  for (int i = 0; i < 20; ++i) bench.UploadMovie(booth, MovieBytes(2, 2000));
  bench.SetVisitorPassword();
  const auto mobile = bench.MobileToken();
  const int port = bench.server->Port();

  const auto headers = httplib::Headers{{"Authorization", "Bearer " + mobile}, {"Accept", "application/json"}};
  const double lists = RequestsPerSecond(port, clients, seconds, [&](httplib::Client& c) {
    auto res = c.Get("/api/mobile/media", headers);
    if (res && res->status == 200) return true;
    std::cerr << "  media list failed: " << (res ? std::to_string(res->status) : httplib::to_string(res.error())) << "\n";
    return false;
  });

  UploadFields fields;
  const auto movie = MovieBytes(10, 10200);
  fields.media.assign(movie.begin(), movie.end());
  const auto items = fields.Items();
  const auto boothHeaders = httplib::Headers{{"Authorization", "Bearer " + booth}, {"Accept", "application/json"}};
  const double uploads = RequestsPerSecond(port, clients, seconds, [&](httplib::Client& c) {
    auto res = c.Post("/api/booth/bytes", boothHeaders, items);
    if (res && res->status == 201) return true;
    std::cerr << "  upload failed: " << (res ? std::to_string(res->status) + " " + res->body : httplib::to_string(res.error()))
              << "\n";
    return false;
  });
  std::printf("%-10s media list (20 items): %8.0f requests/s   %zu KB uploads: %7.0f requests/s   (%d clients)\n", name,
              lists, movie.size() / 1000, uploads, clients);
  bench.TearDown();
}

// Wall time to push `bytes` through a loopback TCP connection to a reader that drops them.
double LoopbackCopySeconds(const std::string& bytes) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread reader([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 16);
    while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
    close(fd);
  });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const auto start = Clock::now();
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 1 << 16), 0);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  reader.join();
  const double seconds = Seconds(Clock::now() - start);
  close(fd);
  close(listener);
  return seconds;
}

void LargeUpload() {
  Bench bench;
  bench.SetUp();
  bench.StartServer();
  const auto booth = bench.BoothToken();
  UploadFields fields;
  const auto movie = MovieBytes(300, 303300);  // about 91 MB: 300 frames of 300 KB
  fields.media.assign(movie.begin(), movie.end());
  const auto items = fields.Items();
  httplib::Client client("127.0.0.1", bench.server->Port());
  client.set_read_timeout(120);
  client.set_write_timeout(120);
  const auto headers = httplib::Headers{{"Authorization", "Bearer " + booth}, {"Accept", "application/json"}};
  // A warm-up upload, then the measured one.
  client.Post("/api/booth/bytes", headers, items);
  const double cpuBefore = CpuSeconds(bench.server->Pid());
  const auto start = Clock::now();
  auto res = client.Post("/api/booth/bytes", headers, items);
  const double wall = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds(bench.server->Pid()) - cpuBefore;
  if (!res || res->status != 201) std::cerr << "  the large upload failed\n";
  LoopbackCopySeconds(fields.media);  // warm-up
  const double peer = LoopbackCopySeconds(fields.media);
  std::printf("%.1f MB movie upload: server CPU %.3f s (request %.3f s wall); loopback socket copy %.3f s; ratio %.2f\n",
              static_cast<double>(movie.size()) / 1e6, cpu, wall, peer, cpu / peer);
  bench.TearDown();
}

// Resident memory of a process in bytes.
uint64_t RssBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Answer times of a request from a new connection while 256 others hold the server (128 idle, 64
// sending a head a byte at a time, 64 keep-alive clients asking all the time), and the server's
// memory under floods that need no login: heads of endless header lines, login bodies announced
// at 512 MiB, chunked and gzip bodies.
void HostileClients() {
  Bench bench;
  bench.SetUp();
  bench.StartServer();
  const int port = bench.server->Port();
  const auto booth = bench.BoothToken();
  std::vector<std::unique_ptr<RawConnection>> idle, slow;
  for (int i = 0; i < 128; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    slow.back()->Send("GET /api/booth/events HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done) {
      for (auto& c : slow) c->Send("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<RawConnection>> clients;
      for (int i = 0; i < 16; ++i) clients.push_back(std::make_unique<RawConnection>(port));
      while (!done) {
        for (auto& c : clients) {
          c->Send("GET /api/booth/events HTTP/1.1\r\nHost: x\r\n\r\n");
          c->ReadAnswer();
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    auto res = bench.Client().Get("/api/booth/events", {{"Authorization", "Bearer " + booth}});
    ms.push_back(Seconds(Clock::now() - start) * 1000);
    if (!res || res->status != 200) std::cerr << "  a request got no answer\n";
  }
  std::sort(ms.begin(), ms.end());
  std::printf("booth events from a new connection answered in %.1f ms median, %.1f ms worst with 256 idle, slow and busy connections open (goal: 1000 ms)\n",
              ms[ms.size() / 2], ms.back());

  // Floods: 64 connections of each kind at once, each sending 1 MiB.
  const uint64_t before = RssBytes(bench.server->Pid());
  uint64_t peak = before;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak, RssBytes(bench.server->Pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string login = "POST /api/booth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const std::string mib(1 << 20, 'a');
  std::string headerLines;
  while (headerLines.size() < mib.size()) headerLines += "X-Flood: " + std::string(50, 'b') + "\r\n";
  const std::vector<std::string> floods = {
      "GET /api/booth/events HTTP/1.1\r\nHost: x\r\n" + headerLines,
      login + "Content-Length: 536870912\r\n\r\n" + mib,
      login + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" + mib,
      login + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n" + mib,
  };
  std::vector<std::thread> flooders;
  for (const auto& flood : floods) {
    for (int i = 0; i < 64; ++i) {
      flooders.emplace_back([&] {
        RawConnection c(port);
        c.Send(flood);
        c.ReadAll();
      });
    }
  }
  for (auto& f : flooders) f.join();
  sampling = false;
  sampler.join();
  std::printf("256 unauthenticated floods of 1 MiB each (header lines, 512 MiB login length, chunked and gzip "
              "login bodies): server memory +%.1f MB at peak, %.0f KB per request (goal: under 16 MB per request)\n",
              static_cast<double>(peak - before) / 1e6, static_cast<double>(peak - before) / 256 / 1e3);
  done = true;
  for (auto& t : threads) t.join();
  bench.TearDown();
}

// The booth's upload of a 19.9 MB movie through the app's HTTP client on a frame loop like the
// CLI's (a frame every 5 ms), against curl posting the same form from the command line.
void ClientUpload() {
  Bench bench;
  bench.SetUp();
  bench.StartServer();
  const auto booth = bench.BoothToken();
  UploadFields fields;
  const auto movie = MovieBytes(66, 300000);
  fields.media.assign(movie.begin(), movie.end());
  const std::string url = bench.server->Url() + "/api/booth/bytes";
  const auto folder = bench.db->Folder();
  {
    std::ofstream(folder / "thumb.dat", std::ios::binary) << fields.thumb;
    std::ofstream(folder / "media.dat", std::ios::binary) << fields.media;
  }
  const auto ours = [&] {
    orvane::http::MultipartForm form;
    for (const auto& item : fields.Items()) {
      if (item.filename.empty()) {
        form.AddField(item.name, item.content);
      } else {
        form.AddFile(item.name, std::vector<uint8_t>(item.content.begin(), item.content.end()), item.filename,
                     item.content_type);
      }
    }
    orvane::Engine engine;
    engine.MakeCurrent();
    auto request = orvane::http::WebRequest::Post(url, std::move(form));
    request->SetRequestHeader("Accept", "application/json");
    request->SetRequestHeader("Authorization", "Bearer " + booth);
    const auto start = Clock::now();
    request->Send();
    auto last = start;
    while (!request->IsDone()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = Clock::now();
      engine.Step(Seconds(now - last));
      last = now;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (request->ResponseCode() != 201) std::cerr << "  the client's upload failed: " << request->Error() << "\n";
    return seconds;
  };
  const std::vector<std::string> curl = {
      "curl", "-sS", "-o", "/dev/null", "-H", "Accept: application/json", "-H", "Authorization: Bearer " + booth,
      "-F", "event_id=" + fields.eventId, "-F", "phone=" + fields.phone, "-F", "email=" + fields.email,
      "-F", "name=" + fields.name, "-F", "mime_type=" + fields.mimeType,
      "-F", "thumb=@" + (folder / "thumb.dat").string() + ";type=application/octet-stream",
      "-F", "media=@" + (folder / "media.dat").string() + ";type=application/octet-stream", url};
  const auto peer = [&] {
    const auto start = Clock::now();
    const auto run = RunProgram(curl);
    if (run.exitCode != 0) std::cerr << "  curl failed: " << run.output << "\n";
    return Seconds(Clock::now() - start);
  };
  ours();  // warm-up
  peer();
  const double our = ours();
  const double their = peer();
  std::printf("%.1f MB client upload: %.3f s; curl -F (same form) %.3f s; ratio %.2f\n",
              static_cast<double>(movie.size()) / 1e6, our, their, our / their);
  bench.TearDown();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  int clients = 16;
  bool onlyLarge = false;
  bool onlyTransport = false;
  for (int i = 1; i < argc; ++i) {
    onlyLarge = onlyLarge || std::string(argv[i]) == "--large-only";
    onlyTransport = onlyTransport || std::string(argv[i]) == "--transport-only";
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
    if (flag == "--clients") clients = std::atoi(argv[i + 1]);
  }
  if (ServerBinary().empty()) setenv("ORVANE_SERVER", ORVANE_SERVER_PATH, 1);
  const char* pg = std::getenv("ORVANE_TEST_PG_URL");
  const std::string pgUrl = pg ? pg : "";
  unsetenv("ORVANE_TEST_PG_URL");
  if (onlyLarge) {
    LargeUpload();
    return ::testing::Test::HasFailure() ? 1 : 0;
  }
  if (onlyTransport) {
    HostileClients();
    ClientUpload();
    return ::testing::Test::HasFailure() ? 1 : 0;
  }
  Throughput("SQLite", clients, seconds);
  if (!pgUrl.empty()) {
    setenv("ORVANE_TEST_PG_URL", pgUrl.c_str(), 1);
    Throughput("PostgreSQL", clients, seconds);
    unsetenv("ORVANE_TEST_PG_URL");
  } else {
    std::printf("PostgreSQL: not measured (ORVANE_TEST_PG_URL unset; bench/backend/run starts a server)\n");
  }
  LargeUpload();
  HostileClients();
  ClientUpload();
  return ::testing::Test::HasFailure() ? 1 : 0;
}
