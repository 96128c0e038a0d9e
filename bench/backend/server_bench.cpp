// Throughput of orvane-server on loopback with 16 concurrent clients: media lists and 100 KB
// uploads per second, on SQLite and (when ORVANE_TEST_PG_URL names a server, as under
// tests/backend/with_postgres) on PostgreSQL; the server's CPU time for one 91 MB movie upload
// against the time the same bytes take through a plain loopback socket; and against peers on the
// minimal cpp-httplib servers, started as processes of this binary: upload latency (p99) and throughput at
// 16 and 64 clients against a durable upload server (each movie synced and renamed into place
// before its answer), and the server CPU per media list of 1,000 rows against a static server
// sending the same bytes.
// Also answer times and memory under hostile clients, and the booth client's upload against curl's.
//   bench_backend [--seconds S] [--clients N] [--large-only | --transport-only | --peers-only]
#include "ServerFixture.h"

#include "engine/Engine.h"
#include "platform/http/WebRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
  // The process name stands in parentheses and may itself hold spaces or ')', so counting starts
  // after the last ')'; the 2 steps over it and the space, onto the state field.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  // Both counters are in clock ticks: at 100 ticks per second, 250 user and 50 system ticks give
  // 3.0 s. Shorter differences than one tick do not show.
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The movie with `n` written into its first image's bytes (after the JPEG marker), so that every
// upload is a movie of its own: the server stores one movie once per visitor.
std::string Varied(const std::vector<uint8_t>& movie, long n) {
  std::string bytes(movie.begin(), movie.end());
  const size_t image = bytes.find("\xff\xd8");
  if (image != std::string::npos && image + 2 + sizeof n <= bytes.size()) std::memcpy(bytes.data() + image + 2, &n, sizeof n);
  return bytes;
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
    // All threads share the one `request` by reference and call it at the same time, so it must
    // not change what it captures. Each thread has its own client. A failure in one stops the
    // others after their current request.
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
  // Taken after the last join and not assumed to be `seconds`: requests begun just before the
  // deadline finish after it, and both they and their time count.
  const double elapsed = Seconds(Clock::now() - start);
  if (failed) std::cerr << "  (a request failed; the figure counts the ones before)\n";
  return static_cast<double>(done) / elapsed;
}

void Throughput(const char* name, int clients, double seconds) {
  Bench bench;
  bench.SetUp();
  bench.StartServer({"--threads", std::to_string(clients * 2)});
  const auto booth = bench.BoothToken();
  for (int i = 0; i < 20; ++i) {
    const std::string movie = Varied(MovieBytes(2, 2000), i);
    bench.UploadMovie(booth, std::vector<uint8_t>(movie.begin(), movie.end()));
  }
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

  const auto movie = MovieBytes(10, 10200);
  std::atomic<long> counter{0};
  const auto boothHeaders = httplib::Headers{{"Authorization", "Bearer " + booth}, {"Accept", "application/json"}};
  const double uploads = RequestsPerSecond(port, clients, seconds, [&](httplib::Client& c) {
    UploadFields fields;
    fields.media = Varied(movie, ++counter);  // a movie of its own: one movie is stored once per visitor
    auto res = c.Post("/api/booth/bytes", boothHeaders, fields.Items());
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
  // The port was left at 0, so bind chose a free one; this reads it back into addr, which connect
  // uses below.
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread reader([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 16);
    // Ends when recv returns 0, after the sender has shut down its side, or on an error.
    while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
    close(fd);
  });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const auto start = Clock::now();
  for (size_t sent = 0; sent < bytes.size();) {
    // send may take fewer bytes than offered, so the position moves on by what it reports.
    const ssize_t n = send(fd, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 1 << 16), 0);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Tells the reader that no more comes; without it the join would wait forever. The clock stops
  // after the join, so bytes still in the socket buffers are counted too.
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
  // The counter runs from the start of the process, so the difference leaves out the server's
  // start and the warm-up.
  const double cpuBefore = CpuSeconds(bench.server->Pid());
  const auto start = Clock::now();
  auto res = client.Post("/api/booth/bytes", headers, items);
  const double wall = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds(bench.server->Pid()) - cpuBefore;
  if (!res || res->status != 201) std::cerr << "  the large upload failed\n";
  LoopbackCopySeconds(fields.media);  // warm-up
  const double peer = LoopbackCopySeconds(fields.media);
  // The ratio sets CPU seconds of the server against wall seconds of the copy: 0.09 s against 0.06
  // s prints 1.50.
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
// at 512 MiB, chunked and gzip bodies. All of them come from 127.0.0.1, more than one address may
// open by default: the bound per address is lifted here to measure the server with that many.
void HostileClients() {
  Bench bench;
  bench.SetUp();
  bench.StartServer({"--max-connections-per-address", "0"});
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

  // The same request while 96 logins of unknown accounts each wait for a password check.
  {
    std::vector<std::thread> logins;
    for (int i = 0; i < 96; ++i) {
      logins.emplace_back([&, i] {
        RawConnection c(port);
        const std::string body = "email=nobody" + std::to_string(i) + "%40x&password=guess";
        c.Send("POST /api/booth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        c.ReadAnswer();
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    auto res = bench.Client().Get("/api/booth/events", {{"Authorization", "Bearer " + booth}});
    const double waited = Seconds(Clock::now() - start) * 1000;
    const auto loginsStart = start - std::chrono::milliseconds(50);
    for (auto& t : logins) t.join();
    if (!res || res->status != 200) std::cerr << "  a request got no answer\n";
    std::printf("booth events answered in %.1f ms while 96 logins wait for password checks (%.0f ms for all of them)\n",
                waited, Seconds(Clock::now() - loginsStart) * 1000);
  }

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

// --- Peers: minimal cpp-httplib servers, run as child processes of this binary. ---

int PeerListen(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}

// Answers every media list with the bytes of `file`.
int StaticPeer(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  httplib::Server server;
  server.Get("/api/mobile/media", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  return PeerListen(server);
}

// Takes multipart uploads: the media part to a side file, synced, renamed into place, folder synced.
int DurablePeer(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::atomic<long> next{0};
  httplib::Server server;
  server.Post("/api/booth/bytes", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    const long id = ++next;
    const std::string side = folder + "/" + std::to_string(id) + ".part";
    const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string part;
    bool ok = fd >= 0;
    reader([&](const httplib::MultipartFormData& header) { part = header.name; return true; },
           [&](const char* data, size_t size) {
             if (part == "media") ok = ok && ::write(fd, data, size) == static_cast<ssize_t>(size);
             return true;
           });
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(side.c_str(), (folder + "/" + std::to_string(id)).c_str()) == 0;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    res.status = ok ? 201 : 500;
    res.set_content("{\"result\":{\"id\":" + std::to_string(id) + "}}", "application/json");
  });
  return PeerListen(server);
}

std::unique_ptr<ServerProcess> StartPeer(const std::string& mode, const std::string& argument) {
  auto peer = std::make_unique<ServerProcess>(ServerProcess::CommandLine{{"/proc/self/exe", mode, argument}});
  if (!peer->Started()) std::cerr << "  the peer did not start: " << peer->Log() << "\n";
  return peer;
}

struct Latencies {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
};

// Like RequestsPerSecond, keeping every request's time.
template <class Request>
Latencies Measure(int port, int clients, double seconds, Request request) {
  std::mutex mutex;
  std::vector<double> all;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(60);
      std::vector<double> mine;
      while (Clock::now() < end) {
        const auto begin = Clock::now();
        if (!request(client)) break;
        mine.push_back(Seconds(Clock::now() - begin) * 1000.0);
      }
      std::lock_guard lock(mutex);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = Seconds(Clock::now() - start);
  Latencies result;
  if (all.empty()) return result;
  std::sort(all.begin(), all.end());
  result.perSecond = static_cast<double>(all.size()) / elapsed;
  result.p50Ms = all[all.size() / 2];
  result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

void UploadsAgainstDurablePeer(double seconds) {
  Bench bench;
  bench.SetUp();
  bench.StartServer({"--threads", "128", "--upload-threads", "64", "--io-threads", "4"});
  const auto booth = bench.BoothToken();
  const auto peer = StartPeer("--peer-upload", (bench.db->Folder() / "peer-files").string());
  const auto headers = httplib::Headers{{"Authorization", "Bearer " + booth}, {"Accept", "application/json"}};
  std::atomic<long> counter{0};
  const auto base = MovieBytes(10, 10200);
  auto upload = [&](httplib::Client& c) {
    UploadFields fields;
    fields.media = Varied(base, ++counter);
    auto res = c.Post("/api/booth/bytes", headers, fields.Items());
    if (res && res->status == 201) return true;
    std::cerr << "  upload failed: " << (res ? std::to_string(res->status) + " " + res->body : httplib::to_string(res.error()))
              << "\n";
    return false;
  };
  for (int clients : {16, 64}) {
    double cpu = CpuSeconds(bench.server->Pid());
    const auto ours = Measure(bench.server->Port(), clients, seconds, upload);
    const double ourCpu = (CpuSeconds(bench.server->Pid()) - cpu) / (ours.perSecond * seconds) * 1e3;
    cpu = CpuSeconds(peer->Pid());
    const auto theirs = Measure(peer->Port(), clients, seconds, upload);
    const double theirCpu = (CpuSeconds(peer->Pid()) - cpu) / (theirs.perSecond * seconds) * 1e3;
    std::printf("  (server CPU per upload: ours %.2f ms, peer %.2f ms)\n", ourCpu, theirCpu);
    std::printf(
        "uploads of %zu KB, %2d clients: ours p99 %6.1f ms (p50 %5.1f) %6.0f/s; durable peer p99 %6.1f ms (p50 %5.1f) "
        "%6.0f/s; p99 ratio %.2f (goal <= 3), throughput ratio %.2f (goal >= 0.8)\n",
        base.size() / 1000, clients, ours.p99Ms, ours.p50Ms, ours.perSecond, theirs.p99Ms, theirs.p50Ms, theirs.perSecond,
        ours.p99Ms / theirs.p99Ms, ours.perSecond / theirs.perSecond);
  }
  bench.TearDown();
}

void MediaListAgainstStaticPeer(int rows) {
  Bench bench;
  bench.SetUp();
  bench.StartServer({"--threads", "64"});
  const auto booth = bench.BoothToken();
  // `rows` movies of the visitor, uploaded by 16 clients.
  const auto base = MovieBytes(1, 64);
  std::atomic<long> counter{0};
  const auto headers = httplib::Headers{{"Authorization", "Bearer " + booth}, {"Accept", "application/json"}};
  std::vector<std::thread> uploaders;
  for (int i = 0; i < 16; ++i) {
    uploaders.emplace_back([&] {
      httplib::Client client("127.0.0.1", bench.server->Port());
      for (long n; (n = counter++) < rows;) {
        UploadFields fields;
        fields.media = Varied(base, n);
        client.Post("/api/booth/bytes", headers, fields.Items());
      }
    });
  }
  for (auto& t : uploaders) t.join();
  bench.SetVisitorPassword();
  const auto mobile = bench.MobileToken();
  const auto listHeaders = httplib::Headers{{"Authorization", "Bearer " + mobile}, {"Accept", "application/json"}};
  httplib::Client probe("127.0.0.1", bench.server->Port());
  const auto list = probe.Get("/api/mobile/media", listHeaders);
  if (!list || list->status != 200) {
    std::cerr << "  the media list failed\n";
    return;
  }
  const auto bodyFile = bench.db->Folder() / "media.json";
  std::ofstream(bodyFile, std::ios::binary) << list->body;
  const auto peer = StartPeer("--peer-static", bodyFile.string());

  const int requests = 3000;
  auto cpuPerRequest = [&](int port, pid_t pid) {
    auto run = [&](int count) {
      std::atomic<int> left{count};
      std::vector<std::thread> threads;
      for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
          httplib::Client client("127.0.0.1", port);
          client.set_keep_alive(true);
          while (left-- > 0) client.Get("/api/mobile/media", listHeaders);
        });
      }
      for (auto& t : threads) t.join();
    };
    run(200);  // warm-up
    const double before = CpuSeconds(pid);
    run(requests);
    return (CpuSeconds(pid) - before) / requests * 1e6;
  };
  const double ours = cpuPerRequest(bench.server->Port(), bench.server->Pid());
  const double theirs = cpuPerRequest(peer->Port(), peer->Pid());
  std::printf("media list of %d rows (%zu bytes): server CPU %.0f us per request; static peer %.0f us; ratio %.2f (goal <= 3)\n",
              rows, list->body.size(), ours, theirs, ours / theirs);
  bench.TearDown();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peer-static") return StaticPeer(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--peer-upload") return DurablePeer(argv[2]);
  double seconds = 3;
  int clients = 16;
  bool onlyLarge = false;
  bool onlyTransport = false;
  bool onlyPeers = false;
  for (int i = 1; i < argc; ++i) {
    onlyLarge = onlyLarge || std::string(argv[i]) == "--large-only";
    onlyTransport = onlyTransport || std::string(argv[i]) == "--transport-only";
    onlyPeers = onlyPeers || std::string(argv[i]) == "--peers-only";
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
  if (onlyPeers) {
    MediaListAgainstStaticPeer(1000);
    UploadsAgainstDurablePeer(seconds);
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
  MediaListAgainstStaticPeer(1000);
  UploadsAgainstDurablePeer(seconds);
  return ::testing::Test::HasFailure() ? 1 : 0;
}
