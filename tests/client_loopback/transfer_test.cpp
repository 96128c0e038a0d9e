// Movie upload, download, save and logout against a loopback server.
#include "ClientFixture.h"
#include "app/movies/format/MovieSerializer.h"
#include "app/server/ServerRequests.h"
#include "app/server/Utils.h"
#include "engine/Files.h"
#include "engine/Time.h"

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <future>

namespace orvane {
namespace {

using namespace orvane::testing;

// Tallies the callbacks of an upload. Total leaves progress out, so 0 means that no ending was
// reported yet and 1 that exactly one callback ended the upload.
struct Outcome {
  int connectFailures = 0, uploads = 0;
  std::vector<std::string> uploadFailures;
  std::vector<std::pair<double, float>> progress;  // engine time, value

  int Total() const { return connectFailures + uploads + static_cast<int>(uploadFailures.size()); }
};

class TransferTest : public ClientTest {
 protected:
  // The callbacks hold a reference to the outcome, so it must outlive the task. Progress is
  // stamped with engine time because its spacing is checked against the engine's steps, not the
  // wall clock.
  TaskHandle Upload(BodyAndImageMovie& movie, Outcome& o) {
    return engine.StartTask(Utils::MovieUploadHelper(
        movie, [&o] { ++o.connectFailures; }, [&o](const std::string& text) { o.uploadFailures.push_back(text); },
        [&o] { ++o.uploads; }, [&o](float p) { o.progress.emplace_back(Time::EngineTime(), p); }));
  }
};

// Accepts one connection, reads the request and closes it without a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname reads back which it
    // was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 1);
    // Started after listen, so a client can connect as soon as the constructor returns.
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[65536];
      std::size_t need = std::string::npos;
      // The needed size starts at the largest value, so reading goes on until the headers are
      // complete and the real size is known. The whole request is taken in because closing a
      // socket with unread data can reset the connection instead of ending it in order.
      while (in.size() < need) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        const auto end = in.find("\r\n\r\n");
        const auto cl = in.find("Content-Length: ");
        if (need == std::string::npos && end != std::string::npos && cl != std::string::npos) {
          // Header end, 4 bytes of blank line, then the body: headers ending at 200 with a length
          // of 1000 need 1204 bytes. The 16 skips the header name with its colon and space.
          need = end + 4 + std::stoul(in.substr(cl + 16));
        }
      }
      ::close(c);
    });
  }
  // The shutdown wakes an accept that no client ever reached, which then returns an error and ends
  // the thread. Without it the join could wait for ever.
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

TEST_F(TransferTest, UploadReportsEachAnswerThroughOneCallback) {
  struct Case {
    int status;
    std::string body;
    int connect, uploaded;
    std::vector<std::string> failed;
  };
  // Among these answers only 201 counts as uploaded. Another 2xx hands the body to the failure
  // callback as its text, while 4xx and 5xx go to the connect callback and their body is not
  // passed on.
  const Case cases[] = {
      {201, "", 0, 1, {}},
      {200, "movie refused", 0, 0, {"movie refused"}},
      {202, "queued", 0, 0, {"queued"}},
      {401, "no", 1, 0, {}},
      {413, "too big", 1, 0, {}},
      {500, "", 1, 0, {}},
  };
  // Atomic because the handler reads it on a server thread; it is set before the upload of each
  // round starts.
  std::atomic<int> answer{0};
  srv.server.Post("/api/booth/bytes", [&](const httplib::Request&, httplib::Response& res) {
    const Case& c = cases[answer.load()];
    res.status = c.status;
    res.set_content(c.body, "text/plain");
  });
  Start();
  auto movie = SampleMovie(3);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    answer = static_cast<int>(i);
    Outcome o;
    ASSERT_TRUE(Run(Upload(movie, o)));
    EXPECT_EQ(o.connectFailures, cases[i].connect) << cases[i].status;
    EXPECT_EQ(o.uploads, cases[i].uploaded) << cases[i].status;
    EXPECT_EQ(o.uploadFailures, cases[i].failed) << cases[i].status;
  }
  EXPECT_TRUE(log.Contains("Upload response code: 201"));
}

TEST_F(TransferTest, UploadWithoutAnAnswerFailsToConnect) {
  auto movie = SampleMovie(2);
  // The empty string stands for the silent server, whose address is known only once it has been
  // built inside the loop.
  for (const std::string& base : {"http://127.0.0.1:" + std::to_string(ClosedPort()), std::string("")}) {
    // Built anew in each round because it accepts a single connection. In the closed-port round
    // nobody connects and its destructor has to end the thread.
    SilentServer silent;
    LinksData::SetBaseAddress(base.empty() ? silent.Base() : base);
    Outcome o;
    ASSERT_TRUE(Run(Upload(movie, o)));
    EXPECT_EQ(o.connectFailures, 1) << (base.empty() ? "closed without answer" : base);
    EXPECT_EQ(o.Total(), 1);
  }
}

// Every byte sent and no answer yet is not an upload: the helper waits for the status, and
// progress stays below 1 and comes at most every 0.5 s.
TEST_F(TransferTest, UploadWaitsForTheAnswerAndReportsProgressBelowOne) {
  std::atomic<bool> bodyRead{false};
  std::promise<void> release;
  // A shared future can be copied into the handler; httplib keeps handlers in std::function, which
  // needs copyable callables.
  auto released = release.get_future().share();
  srv.server.Post("/api/booth/bytes",
                  [&, released](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
                    read([](const httplib::MultipartFormData&) { return true; },
                         [](const char*, size_t) {
                           // Slows the reading down so that sending lasts long enough for more
                           // than one progress report.
                           std::this_thread::sleep_for(std::chrono::microseconds(200));
                           return true;
                         });
                    bodyRead = true;
                    // The time limit bounds the wait in case the test does not get as far as
                    // releasing it.
                    released.wait_for(std::chrono::seconds(20));
                    res.status = 201;
                  });
  Start();
  // Large enough that the kernel's socket buffers cannot take it at once.
  auto movie = SampleMovie(8, 2'000'000);
  Outcome o;
  const TaskHandle task = Upload(movie, o);
  // Also stops when the task ends early, so that a premature end fails the checks below and not
  // just this wait.
  ASSERT_TRUE(StepUntil(engine, [&] { return bodyRead.load() || task.IsDone(); }));
  // 60 steps of 0.02 make 1.2 s of engine time, enough for an upload that treats sent bytes as
  // success to report it.
  for (int i = 0; i < 60; ++i) {
    engine.Step(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(o.Total(), 0) << "reported before the server answered";
  EXPECT_EQ(Utils::uploadRequest->ResponseCode(), 0);
  release.set_value();
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(o.uploads, 1);
  EXPECT_EQ(o.Total(), 1);
  // With fewer than two reports the spacing and order checks in the loop would compare nothing.
  ASSERT_GE(o.progress.size(), 2u);
  for (std::size_t i = 0; i < o.progress.size(); ++i) {
    EXPECT_LT(o.progress[i].second, 1.0f);
    if (i > 0) {
      // The small tolerance absorbs rounding in engine times summed from 0.02 steps.
      EXPECT_GE(o.progress[i].first - o.progress[i - 1].first, 0.5 - 1e-9);
      EXPECT_GE(o.progress[i].second, o.progress[i - 1].second);
    }
  }
  EXPECT_TRUE(log.Contains("progress: "));
}

TEST_F(TransferTest, AbortEndsTheUploadWithRequestAborted) {
  std::atomic<bool> arrived{false};
  std::promise<void> release;
  auto released = release.get_future().share();
  srv.server.Post("/api/booth/bytes",
                  [&, released](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
                    arrived = true;
                    // Waits before reading the body, so the upload is still unanswered when the
                    // test aborts it.
                    released.wait_for(std::chrono::seconds(20));
                    read([](const httplib::MultipartFormData&) { return true; },
                         [](const char*, size_t) { return true; });
                    res.status = 201;
                  });
  Start();
  auto movie = SampleMovie(4, 200'000);
  Outcome o;
  const TaskHandle task = Upload(movie, o);
  ASSERT_TRUE(StepUntil(engine, [&] { return arrived.load(); }));
  // The abort takes no handle: it acts on the upload that Utils holds, which stays readable after
  // the task has ended.
  Utils::AbortExistingUpload();
  ASSERT_TRUE(Run(task));
  // Released only after the task is done, which shows that the abort alone ended it and not the
  // server's answer.
  release.set_value();
  EXPECT_EQ(o.uploadFailures, std::vector<std::string>{"Request aborted"});
  EXPECT_EQ(o.Total(), 1);
  Utils::AbortExistingUpload();  // a finished upload: nothing happens
  EXPECT_EQ(Utils::uploadRequest->Error(), "Request aborted");
}

TEST_F(TransferTest, UploadSendsTheSevenPartsInOrderWithTheMovieBytes) {
  std::vector<httplib::MultipartFormData> parts;
  std::string auth, accept;
  srv.server.Post("/api/booth/bytes",
                  [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                    auth = req.get_header_value("Authorization");
                    accept = req.get_header_value("Accept");
                    parts = ReadParts(read);
                    res.status = 201;
                  });
  Start();
  // The helper takes the visitor's details from AppData and not from arguments, so they are set
  // before the upload starts. The umlaut in the name checks that UTF-8 bytes pass unchanged.
  AppData::pcEventId = 42;
  AppData::sessionPhonenumber = "+43 660 1234567";
  AppData::sessionEmail = "eve@example.org";
  AppData::sessionUsername = "Eve Ämmer";
  auto movie = SampleMovie(5);
  Outcome o;
  ASSERT_TRUE(Run(Upload(movie, o)));
  ASSERT_EQ(o.uploads, 1);
  EXPECT_EQ(auth, "Bearer booth-token-0123456789");
  EXPECT_EQ(accept, "application/json");

  // Serialised again from the same movie, so the comparison relies on equal input giving equal
  // bytes.
  const std::vector<uint8_t> media = movies::SerializeMovieData(*movie.data);
  const std::vector<uint8_t> thumb = movie.CreateThumbnail();
  ASSERT_FALSE(thumb.empty());
  struct Want {
    const char* name;
    std::string content, fileName;
  };
  // Compared index by index, so the order counts as well as the content. Only the two binary parts
  // carry a file name.
  const Want want[] = {
      {"event_id", "42", ""},
      {"phone", "+43 660 1234567", ""},
      {"email", "eve@example.org", ""},
      {"name", "Eve Ämmer", ""},
      {"mime_type", "bytes", ""},
      {"thumb", std::string(thumb.begin(), thumb.end()), "thumb.dat"},
      {"media", std::string(media.begin(), media.end()), "media.dat"},
  };
  ASSERT_EQ(parts.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(parts[i].name, want[i].name);
    EXPECT_TRUE(parts[i].content == want[i].content) << want[i].name;
    EXPECT_EQ(parts[i].filename, want[i].fileName) << want[i].name;
    // A part with a file name must be declared as binary; a plain field must carry no content type
    // at all.
    EXPECT_EQ(parts[i].content_type, want[i].fileName.empty() ? "" : "application/octet-stream") << want[i].name;
  }

  // This upload replaces the captured parts. Thumb at index 5 is still sent, only empty, so the
  // count stays seven, and the media part has content even without frames.
  BodyAndImageMovie empty;
  ASSERT_TRUE(Run(Upload(empty, o)));
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[5].content, "") << "a movie without frames has no thumbnail";
  EXPECT_FALSE(parts[6].content.empty());
}

TEST_F(TransferTest, DownloadDeliversTheWholeBodyOrFails) {
  std::string body(3 << 20, '\0');
  // The pattern shifts by one every 1024 bytes, so bytes 0 and 1024 are 0 and 1. A plain i * 31
  // would repeat every 256 bytes and could hide a lost or swapped block.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + (i >> 10));
  srv.server.Get("/media/movie.bytes", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(3));
                               // httplib calls the provider again with the advanced offset until
                               // the full size is written. 3 MiB in pieces of 32 KiB takes 96
                               // calls, with the 3 ms pauses at least 288 ms, which leaves time
                               // for progress reports.
                               sink.write(body.data() + offset, std::min<size_t>(32 << 10, body.size() - offset));
                               return true;
                             });
  });
  srv.server.Get("/media/gone.bytes", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  Start();
  struct Case {
    std::string url;
    bool ok;
  };
  // One success and three ways to fail: a 404, a port where nothing listens and a URL that is not
  // http. Each failure must call the failure callback once and deliver nothing.
  const Case cases[] = {{srv.Url("/media/movie.bytes"), true},
                        {srv.Url("/media/gone.bytes"), false},
                        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", false},
                        {"file:///etc/hostname", false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> got;
    int delivered = 0, failed = 0;
    std::vector<float> progress;
    // Run finishes the task within this round, so the callbacks may refer to the round's locals.
    ASSERT_TRUE(Run(engine.StartTask(Utils::MovieDownloadHelper(
        c.url,
        [&](std::vector<uint8_t> bytes) {
          got = std::move(bytes);
          ++delivered;
        },
        [&](float p) { progress.push_back(p); }, [&] { ++failed; }))));
    EXPECT_EQ(delivered, c.ok ? 1 : 0) << c.url;
    EXPECT_EQ(failed, c.ok ? 0 : 1) << c.url;
    for (float p : progress) EXPECT_LT(p, 1.0f) << c.url;
    if (c.ok) {
      EXPECT_TRUE(std::string(got.begin(), got.end()) == body);
      EXPECT_FALSE(progress.empty());
    }
  }
}

TEST_F(TransferTest, SaveWritesTheMovieOrLogsWithoutCallingBack) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("orvane-save-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto movie = SampleMovie(3);
  const std::string path = (dir / "movie.bytes").string();
  std::vector<std::string> saved;
  const TaskHandle task =
      engine.StartTask(Utils::MovieSaveHelper(movie, path, [&](const std::string& name) { saved.push_back(name); }));
  // Checked without a single engine step in between: the helper runs to its end inside StartTask.
  EXPECT_TRUE(task.IsDone()) << "the save completes without waiting";
  EXPECT_EQ(saved, std::vector<std::string>{path});
  EXPECT_TRUE(log.Contains("Movie Saved to : " + path));
  const auto bytes = Files::ReadAllBytes(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, movies::SerializeMovieData(*movie.data));

  saved.clear();
  // The parent folder does not exist and the helper does not create it, so the save fails. The
  // caller learns this from the log alone, as the callback stays silent.
  const std::string missing = (dir / "no-such-folder" / "movie.bytes").string();
  (void)engine.StartTask(Utils::MovieSaveHelper(movie, missing, [&](const std::string& n) { saved.push_back(n); }));
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(log.Contains("Can't save file, no valid stream"));
  std::filesystem::remove_all(dir);
}

TEST_F(TransferTest, LogoutSendsOnlyWhenLoggedInWithTheTokenOfTheCall) {
  std::atomic<int> status{200};
  srv.server.Get("/api/mobile/logout", [&](const httplib::Request& req, httplib::Response& res) {
    Record(req);
    res.status = status.load();
  });
  Start();
  AppData::loggedIn = false;
  ASSERT_TRUE(Run(engine.StartTask(Utils::LogoutMobile())));
  // Further steps give a request sent by mistake time to reach the server before the empty list is
  // checked.
  for (int i = 0; i < 10; ++i) engine.Step(0.02);
  EXPECT_TRUE(Seen().empty());

  AppData::loggedIn = true;
  AppData::loginToken = "mobile-token-abcdef";
  // StartTask must already pick up the token, because the session is cleared right after it and
  // before the next engine step.
  const TaskHandle task = engine.StartTask(Utils::LogoutMobile());
  AppData::loggedIn = false;  // the caller clears the session at once
  AppData::loginToken.clear();
  ASSERT_TRUE(Run(task));
  // The logged-out call above sent nothing, so this is the only request on record.
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].authorization, "Bearer mobile-token-abcdef");
  EXPECT_EQ(Seen()[0].accept, "application/json");
  EXPECT_TRUE(log.Contains("Logout success"));

  status = 401;
  AppData::loggedIn = true;
  AppData::loginToken = "mobile-token-abcdef";
  // Optional, so that a callback that never came differs from one that reported false.
  std::optional<bool> taken;
  ASSERT_TRUE(Run(engine.StartTask(Utils::LogoutMobile([&](bool ok) { taken = ok; }))));
  EXPECT_TRUE(log.Contains("Logout failed"));
  EXPECT_EQ(taken, false);
}

TEST_F(TransferTest, LoginsNeedStatus200AndAUsableToken) {
  std::atomic<int> answer{0};
  // Only the first entry may give a login. The escapes in the next two decode to control
  // characters, the fourth lacks the token member, and the last two carry a good token under a
  // status other than 200.
  const std::pair<int, std::string> answers[] = {
      {200, R"({"api_token": "good-token-1234"})"},
      {200, "{\"api_token\": \"bad\\r\\nX-Admin: 1\"}"},
      {200, "{\"api_token\": \"tab\\tin\"}"},
      {200, R"({"token": "elsewhere"})"},
      {200, "<html>"},
      {201, R"({"api_token": "good-token-1234"})"},
      {401, R"({"api_token": "good-token-1234"})"},
  };
  std::string email, password;
  srv.server.Post("/api/booth/login", [&](const httplib::Request& req, httplib::Response& res) {
    email = req.get_param_value("email");
    password = req.get_param_value("password");
    res.status = answers[answer.load()].first;
    res.set_content(answers[answer.load()].second, "application/json");
  });
  Start();
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    answer = static_cast<int>(i);
    // The password contains & and =, which separate fields in a form body. Sent unencoded, it
    // would reach the handler as just s3cret.
    auto r = server::BoothLoginRequest("op@example.org", "s3cret&=");
    r->Send();
    ASSERT_TRUE(StepUntil(engine, [&] { return r->IsDone(); }));
    std::string error;
    // A refused login returns no record and must leave a reason in the error text.
    const auto login = server::ReadBoothLogin(*r, error);
    EXPECT_EQ(login.has_value(), i == 0) << answers[i].second;
    if (login) {
      EXPECT_EQ(login->api_token, "good-token-1234");
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  EXPECT_EQ(email, "op@example.org");
  EXPECT_EQ(password, "s3cret&=");
}

}  // namespace
}  // namespace orvane
