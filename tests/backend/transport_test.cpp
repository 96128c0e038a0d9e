// The HTTP layer against hostile clients: request framing that could smuggle a request inside a
// body, oversized heads and bodies, and many slow, idle or busy connections at once.
#include "ServerFixture.h"

#include "engine/Engine.h"
#include "platform/http/WebRequest.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace orvane::servertest {
namespace {

// A request that must never be answered when it hides inside a refused body.
const std::string kInner = "GET /api/booth/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

size_t Answers(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++n;
  return n;
}

std::string Status(const std::string& answer) { return answer.size() >= 12 ? answer.substr(9, 3) : answer; }

class TransportTest : public ServerTest {};

// Each request is refused before its body is read, answered once, and the connection ends, so
// the request inside the body is never taken for one.
TEST_F(TransportTest, AmbiguousFramingIsRefusedAndEndsTheConnection) {
  StartServer();
  const std::string login = "POST /api/booth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string body = "email=a&password=b" + kInner;
  const std::string n = std::to_string(body.size());
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"GET with a body", "GET /api/booth/events HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                              std::to_string(kInner.size()) + "\r\n\r\n" + kInner + kInner,
       "400"},
      {"chunked GET", "GET /api/mobile/media HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          std::to_string(kInner.size()) + "\r\n" + kInner + "\r\n0\r\n\r\n" + kInner,
       "400"},
      {"body on an unknown path", "POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                      std::to_string(kInner.size()) + "\r\n\r\n" + kInner + kInner,
       "404"},
      {"lengths that disagree", login + form + "Content-Length: 18\r\nContent-Length: " + n + "\r\n\r\n" + body, "400"},
      {"a repeated length", login + form + "Content-Length: 18\r\nContent-Length: 18\r\n\r\n" + body, "400"},
      {"a length list", login + form + "Content-Length: 18, 18\r\n\r\n" + body, "400"},
      {"a hexadecimal length", login + form + "Content-Length: 0x12\r\n\r\n" + body, "400"},
      {"identity, chunked", login + form + "Transfer-Encoding: identity, chunked\r\n\r\n12\r\n" + body.substr(0, 18) +
                                "\r\n0\r\n\r\n" + kInner,
       "400"},
      {"percent-encoded chunked", login + form + "Transfer-Encoding: %63hunked\r\n\r\n12\r\n" + body.substr(0, 18) +
                                      "\r\n0\r\n\r\n" + kInner,
       "400"},
      {"two codings", login + form + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kInner,
       "400"},
      {"chunked with a length", login + form + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + kInner,
       "400"},
      {"a bad chunk-size line", login + form + "Transfer-Encoding: chunked\r\n\r\n12zz\r\n" + body.substr(0, 18) +
                                    "\r\n0\r\n\r\n" + kInner,
       "400"},
      {"chunk data without its CRLF", login + form + "Transfer-Encoding: chunked\r\n\r\n4\r\nemai" + kInner +
                                          "\r\n0\r\n\r\n",
       "400"},
      {"bare LF line ends", "POST /api/booth/login HTTP/1.1\nHost: x\nContent-Length: " + n + "\n\n" + body, "400"},
      {"a gzip body", login + form + "Content-Encoding: gzip\r\nContent-Length: " + n + "\r\n\r\n" + body, "415"},
      {"a br body", login + form + "Content-Encoding: br\r\nContent-Length: " + n + "\r\n\r\n" + body, "415"},
      {"a huge login body", login + form + "Content-Length: 536870912\r\n\r\n" + body, "413"},
  };
  for (const auto& c : cases) {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Connected());
    raw.Send(c.bytes);
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(Status(answer), c.status) << c.what << ":\n" << answer;
    EXPECT_EQ(Answers(answer), 1u) << c.what << ":\n" << answer;
  }
  EXPECT_EQ(BoothLogin(kOperatorEmail, kOperatorPassword)->status, 200) << "the server still serves";
}

TEST_F(TransportTest, OversizedHeadsAreRefused) {
  StartServer();
  std::string manyFields = "GET /api/booth/events HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 500; ++i) manyFields += "X-" + std::to_string(i) + ": 1\r\n";
  manyFields += "\r\n";
  const std::string longField = "GET /api/booth/events HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(64 * 1024, 'a');
  for (const std::string& head : {manyFields, longField}) {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Connected());
    raw.Send(head);
    // The server answers and closes without waiting for the rest of the head.
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(Status(answer), "431") << answer;
  }
}

// A client that waits for "100 Continue" learns of a refused upload before it sends the body.
TEST_F(TransportTest, ARefusedUploadIsAnsweredBeforeItsBody) {
  StartServer({"--max-body", "1000000"});
  const auto booth = BoothToken();
  struct Case {
    std::string token;
    const char* length;
    const char* status;
  };
  const Case cases[] = {
      {std::string(43, 'A'), "900000", "401"},
      {booth, "5000000", "413"},
      {booth, "900000", "100"},
  };
  for (const auto& c : cases) {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Connected());
    raw.Send("POST /api/booth/bytes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + c.token +
             "\r\nContent-Type: multipart/form-data; boundary=xyz\r\nContent-Length: " + c.length +
             "\r\nExpect: 100-continue\r\n\r\n");
    const std::string answer = raw.ReadAnswer();
    EXPECT_EQ(Status(answer), c.status) << answer;
  }
}

// The booth's own client waits for "100 Continue", so a refused upload does not send its body.
TEST_F(TransportTest, TheBoothClientSendsNoBodyThatIsRefused) {
  StartServer();
  http::MultipartForm form;
  form.AddField("event_id", "1");
  form.AddFile("media", std::vector<uint8_t>(20u << 20, 'x'), "media.dat", "application/octet-stream");
  auto request = http::WebRequest::Post(server->Url() + "/api/booth/bytes", std::move(form));
  request->SetRequestHeader("Authorization", "Bearer " + std::string(43, 'A'));
  Engine engine;
  engine.MakeCurrent();
  request->Send();
  for (int i = 0; i < 20000 && !request->IsDone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.Step(0.001);
  }
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(request->ResponseCode(), 401);
  EXPECT_LT(request->UploadedBytes(), 1u << 20);
}

// A movie whose side file cannot be written (the server may write no file over 1 MiB): the
// handler fails half way, and the rest of the upload, which holds requests, is never parsed.
TEST_F(TransportTest, AnUploadThatFailsHalfWayEndsTheConnection) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // inherited: a write past the limit fails instead
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  setrlimit(RLIMIT_FSIZE, &small);
  StartServer();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  const auto booth = BoothToken();

  std::string media;
  while (media.size() < 4u << 20) media += "\r\n\r\n" + kInner;
  const std::string form = "--xyz\r\nContent-Disposition: form-data; name=\"media\"; filename=\"media.dat\"\r\n\r\n" +
                           media + "\r\n--xyz--\r\n";
  RawConnection raw(server->Port());
  ASSERT_TRUE(raw.Connected());
  raw.Send("POST /api/booth/bytes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + booth +
           "\r\nContent-Type: multipart/form-data; boundary=xyz\r\nContent-Length: " + std::to_string(form.size()) +
           "\r\n\r\n");
  raw.Send(form);
  const std::string answer = raw.ReadAll();
  EXPECT_EQ(Status(answer), "500") << answer.substr(0, 300);
  EXPECT_EQ(Answers(answer), 1u);
  EXPECT_TRUE(db->StoredNames().empty());
}

// A request from another host is answered while 256 connections from one host (as many as the
// default allows one address) hold the server: idle ones, ones that send a head byte by byte, and
// ones that keep it busy with requests. One more from that host is closed at once.
TEST_F(TransportTest, SlowIdleAndBusyConnectionsDoNotHoldOthersUp) {
  StartServer();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 160; ++i) {
    held.push_back(std::make_unique<RawConnection>(server->Port()));
    ASSERT_TRUE(held.back()->Connected());
    if (i % 2 == 1) held.back()->Send("GET /api/booth/events HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  }
  std::atomic<bool> done{false};
  std::atomic<int> busyAnswers{0};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t) {
    busy.emplace_back([&] {
      std::vector<std::unique_ptr<RawConnection>> clients;
      for (int i = 0; i < 24; ++i) clients.push_back(std::make_unique<RawConnection>(server->Port()));
      while (!done) {
        for (auto& client : clients) {
          client->Send("GET /api/booth/events HTTP/1.1\r\nHost: x\r\n\r\n");
          if (!client->ReadAnswer().empty()) ++busyAnswers;
        }
      }
    });
  }
  while (busyAnswers < 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (size_t i = 1; i < held.size(); i += 2) held[i]->Send("a");
  RawConnection oneMore(server->Port());
  oneMore.Send("GET /api/booth/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(oneMore.ReadAll(), "") << "a connection beyond the bound of one address";

  const std::string form = std::string("email=operator%40booth.example&password=") + kOperatorPassword;
  const auto start = std::chrono::steady_clock::now();
  RawConnection other(server->Port(), "127.0.0.2");
  ASSERT_TRUE(other.Connected());
  other.Send("POST /api/booth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
             "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
  const std::string login = other.ReadAnswer();
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  for (auto& thread : busy) thread.join();
  EXPECT_EQ(Status(login), "200") << login;
  // A generous bound for a busy machine; the benchmark states the figure.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

// The limits are `serve` options: head size and field count, the small body, and the
// connections of one address, of which the excess is closed at once while other hosts are served.
TEST_F(TransportTest, ServeOptionsSetTheLimits) {
  StartServer({"--max-head-bytes", "1024", "--max-header-fields", "8", "--max-small-body", "100",
               "--max-connections-per-address", "3"});
  const std::string get = "GET /api/booth/events HTTP/1.1\r\nHost: x\r\n";
  const auto login = [](const std::string& form) {
    return "POST /api/booth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
  };
  std::string fields = get;
  for (int i = 0; i < 8; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"a head within the bound", get + "X-Pad: " + std::string(900, 'a') + "\r\n\r\n", "401"},
      {"a head above it", get + "X-Pad: " + std::string(1100, 'a') + "\r\n\r\n", "431"},
      {"one field too many", fields + "\r\n", "431"},
      {"a small body at the bound", login("email=a&password=" + std::string(83, 'b')), "401"},
      {"a byte more", login("email=a&password=" + std::string(84, 'b')), "413"},
  };
  for (const auto& c : cases) {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Connected());
    raw.Send(c.bytes);
    const std::string answer = raw.ReadAnswer();
    EXPECT_EQ(Status(answer), c.status) << c.what << ":\n" << answer;
  }

  // The table's connections may not have ended yet on the server: a connection that is closed at
  // once is tried again.
  const auto admitted = [&] {
    for (int i = 0; i < 300; ++i) {
      auto raw = std::make_unique<RawConnection>(server->Port());
      raw->Send(get + "\r\n");
      if (Status(raw->ReadAnswer()) == "401") return raw;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::unique_ptr<RawConnection>();
  };
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(admitted());
    ASSERT_TRUE(held.back()) << "connection " << i << " within the bound";
  }
  RawConnection excess(server->Port());
  excess.Send(get + "Connection: close\r\n\r\n");
  EXPECT_EQ(excess.ReadAll(), "");
  RawConnection other(server->Port(), "127.0.0.2");
  other.Send(get + "Connection: close\r\n\r\n");
  EXPECT_EQ(Status(other.ReadAll()), "401") << "another address";
  // A closed connection frees its place once the server has seen its end.
  held.pop_back();
  EXPECT_TRUE(admitted());
}

// A burst of logins is queued by the listen backlog, not reset, and every one is answered.
TEST_F(TransportTest, ABurstOfConnectionsIsAnsweredInFull) {
  StartServer();
  constexpr int kBurst = 64;
  std::atomic<int> answered{0};
  std::atomic<int> resent{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kBurst; ++i) {
    // Without a password the server answers at once (422): what counts is that none is reset.
    const std::string form = "email=nobody" + std::to_string(i) + "%40booth.example";
    const std::string login = "POST /api/booth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form;
    threads.emplace_back([&, login] {
      ++ready;
      while (!go) std::this_thread::yield();
      RawConnection raw(server->Port());
      raw.Send(login);
      if (Status(raw.ReadAll()) == "422") ++answered;
      if (raw.Retransmits() > 0) ++resent;
    });
  }
  while (ready < kBurst) std::this_thread::yield();
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered, kBurst);
  EXPECT_EQ(resent, 0) << "connections whose opening the backlog dropped";
}

}  // namespace
}  // namespace orvane::servertest
