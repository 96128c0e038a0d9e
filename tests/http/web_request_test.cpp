// The HTTP client against a real server on loopback.
#include "LoopbackServer.h"
#include "platform/http/WebRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace orvane::http {
namespace {

using orvane::testing::ClosedPort;
using orvane::testing::LoopbackServer;
using orvane::testing::StepUntil;

// Gives each test an engine and a server that is not yet started. A test adds its handlers, calls
// Start and then steps the engine until its request is done.
class WebRequestTest : public ::testing::Test {
 protected:
  // The default settings outlive a test, so a small size cap or a short time-out would otherwise
  // carry over into the next one.
  void TearDown() override { SetDefaultSettings(Settings{}); }

  // Sends the request unless the test has already done so, then steps frames until it is done.
  // Running into StepUntil's limit fails the test.
  void Finish(WebRequest& r) {
    if (!r.IsSent()) r.Send();
    ASSERT_TRUE(StepUntil(engine, [&] { return r.IsDone(); }));
  }

  Engine engine;
  LoopbackServer srv;
};

TEST_F(WebRequestTest, GetSendsHeadersAndReadsStatusAndBody) {
  std::string auth, accept;
  srv.server.Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
    auth = req.get_header_value("Authorization");
    accept = req.get_header_value("Accept");
    res.status = 202;
    // The explicit length of 8 keeps the zero byte and the text behind it. Code that treated the
    // body as a C string would end it after "hi".
    res.set_content(std::string("hi\0there", 8), "text/plain");
  });
  srv.Start();
  auto r = WebRequest::Get(srv.Url("/hello"));
  EXPECT_TRUE(r->SetRequestHeader("Authorization", "Bearer abc"));
  EXPECT_TRUE(r->SetRequestHeader("Accept", "application/json"));
  EXPECT_FALSE(r->IsDone());
  Finish(*r);
  EXPECT_EQ(r->Result(), RequestResult::Success);
  EXPECT_EQ(r->ResponseCode(), 202);
  EXPECT_EQ(r->Text(), std::string("hi\0there", 8));
  EXPECT_EQ(r->Bytes().size(), 8u);
  EXPECT_EQ(r->Error(), "");
  EXPECT_EQ(auth, "Bearer abc");
  EXPECT_EQ(accept, "application/json");
  EXPECT_EQ(r->DownloadProgress(), 1.0f);
  EXPECT_FALSE(r->SetRequestHeader("X-Late", "1")) << "headers after sending";
}

TEST_F(WebRequestTest, HeadersThatWouldBreakTheRequestAreRefused) {
  // This request is not sent and the server is not started. Only the answers of SetRequestHeader
  // matter here.
  auto r = WebRequest::Get("http://127.0.0.1:1/");
  // A line break in a value would begin a new header line, and a space or colon in a name would
  // change where the name ends. The zero byte, the empty name and the non-ASCII name are refused
  // as well.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "1\r\nX-Injected: 1"}, {"X-A", std::string("a\0b", 3)}, {"X-A", "a\nb"},
           {"X A", "1"}, {"X:A", "1"}, {"", "1"}, {"X-\xC3\xA4", "1"}}) {
    EXPECT_FALSE(r->SetRequestHeader(name, value)) << name << ": " << value;
  }
  // A tab is a control character too, but HTTP permits it inside a header value.
  EXPECT_TRUE(r->SetRequestHeader("X-Tab", "a\tb"));
}

TEST_F(WebRequestTest, PostsUrlEncodedForm) {
  std::string email, password, contentType;
  srv.server.Post("/login", [&](const httplib::Request& req, httplib::Response& res) {
    email = req.get_param_value("email");
    password = req.get_param_value("password");
    contentType = req.get_header_value("Content-Type");
    res.set_content("{}", "application/json");
  });
  srv.Start();
  // These values contain characters with a meaning in the encoding. Left unescaped, "p&q=r" would
  // end the password after "p" and begin a second field named q.
  auto r = WebRequest::Post(srv.Url("/login"), {{"email", "a+b@x.org"}, {"password", "p&q=r %2 ü"}});
  Finish(*r);
  EXPECT_EQ(r->ResponseCode(), 200);
  EXPECT_EQ(email, "a+b@x.org");
  EXPECT_EQ(password, "p&q=r %2 ü");
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
}

TEST_F(WebRequestTest, PostsMultipartPartsInOrderWithFileNamesAndTypes) {
  std::vector<httplib::MultipartFormData> parts;
  // The handler reads the body through a content reader, which lets ReadParts record the parts in
  // the order they arrive.
  srv.server.Post("/up", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
    parts = orvane::testing::ReadParts(read);
    res.status = 201;
  });
  srv.Start();
  std::vector<uint8_t> big(3 << 20);
  // i * 7 alone repeats every 256 bytes, so a misplaced block could go unnoticed. The shift adds 1
  // for each 4096 bytes: byte 0 is 0, while byte 4096 is 0 + 1 = 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  MultipartForm form;
  // The two names are out of alphabetical order, so a form that sorted its fields would fail the
  // checks on order.
  form.AddField("b_first", "1");
  form.AddField("a_second", "two words");
  form.AddFile("file", big, "media.dat", "application/octet-stream");
  // A file without content still has to arrive as a part with its name and type.
  form.AddFile("empty", {}, "thumb.dat", "image/jpeg");
  auto r = WebRequest::Post(srv.Url("/up"), std::move(form));
  Finish(*r);
  EXPECT_EQ(r->ResponseCode(), 201);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "b_first");
  EXPECT_EQ(parts[0].content, "1");
  EXPECT_EQ(parts[0].filename, "");
  EXPECT_EQ(parts[1].name, "a_second");
  EXPECT_EQ(parts[1].content, "two words");
  EXPECT_EQ(parts[2].name, "file");
  EXPECT_EQ(parts[2].filename, "media.dat");
  EXPECT_EQ(parts[2].content_type, "application/octet-stream");
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print two strings of 3 MiB.
  EXPECT_TRUE(parts[2].content == std::string(big.begin(), big.end()));
  EXPECT_EQ(parts[3].name, "empty");
  EXPECT_EQ(parts[3].filename, "thumb.dat");
  EXPECT_EQ(parts[3].content_type, "image/jpeg");
  EXPECT_EQ(parts[3].content, "");
  EXPECT_EQ(r->UploadProgress(), 1.0f);
}

// Network errors (no response) against HTTP errors (a response of 400 or more).
TEST_F(WebRequestTest, NetworkErrorsAreKeptApartFromHttpErrors) {
  srv.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such thing", "text/plain");
  });
  srv.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    // A redirect must not open a scheme that is refused when asked for directly. The case below
    // expects code 0, and not the status of the redirect itself.
    res.set_redirect("file:///etc/hostname");
  });
  srv.Start();
  struct Case {
    std::string url;
    RequestResult result;
    long code;
  };
  // The cases cover an answer with an error status, a port nobody listens on, schemes other than
  // http, a URL with no host and the redirect above.
  const Case cases[] = {
      {srv.Url("/missing"), RequestResult::ProtocolError, 404},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", RequestResult::ConnectionError, 0},
      {"file:///etc/hostname", RequestResult::ConnectionError, 0},
      {"ftp://127.0.0.1/x", RequestResult::ConnectionError, 0},
      {"HTTP:", RequestResult::ConnectionError, 0},
      {srv.Url("/to-file"), RequestResult::ConnectionError, 0},
  };
  for (const Case& c : cases) {
    auto r = WebRequest::Get(c.url);
    Finish(*r);
    EXPECT_EQ(r->Result(), c.result) << c.url;
    // The two predicates have to follow the result, so a request cannot count as a network error
    // and an HTTP error at once.
    EXPECT_EQ(r->IsNetworkError(), c.result == RequestResult::ConnectionError) << c.url;
    EXPECT_EQ(r->IsHttpError(), c.result == RequestResult::ProtocolError) << c.url;
    EXPECT_FALSE(r->Error().empty()) << c.url;
    EXPECT_EQ(r->ResponseCode(), c.code) << c.url;
    if (c.result == RequestResult::ConnectionError) {
      EXPECT_TRUE(r->Bytes().empty()) << c.url;
    }
  }
  auto missing = WebRequest::Get(srv.Url("/missing"));
  Finish(*missing);
  EXPECT_EQ(missing->Text(), "no such thing") << "an error status keeps its body";
}

TEST_F(WebRequestTest, BodiesOverTheCapFailWithAndWithoutLength) {
  const std::string body(5000, 'x');
  srv.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  srv.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // The provider is called again with the number of bytes sent so far. Offsets 0 to 4000 each
    // send 1000 bytes, and the call at 5000 ends the body.
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < body.size()) {
        sink.write(body.data() + offset, 1000);
      } else {
        sink.done();
      }
      return true;
    });
  });
  srv.Start();
  Settings small;
  // The cap is one byte below the body's 5000. The first path announces its length, but the
  // chunked one does not, so there the cap has to be applied to the bytes as they arrive.
  small.maxResponseBytes = 4999;
  SetDefaultSettings(small);
  for (const char* path : {"/sized", "/chunked"}) {
    auto r = WebRequest::Get(srv.Url(path));
    Finish(*r);
    EXPECT_TRUE(r->IsNetworkError()) << path;
    EXPECT_NE(r->Error().find("larger than 4999"), std::string::npos) << path << ": " << r->Error();
  }
  // A body of exactly the cap's size is still accepted.
  small.maxResponseBytes = 5000;
  SetDefaultSettings(small);
  auto exact = WebRequest::Get(srv.Url("/chunked"));
  Finish(*exact);
  EXPECT_EQ(exact->Result(), RequestResult::Success);
  EXPECT_EQ(exact->Bytes().size(), 5000u);
}

TEST_F(WebRequestTest, StalledTransferTimesOut) {
  std::promise<void> release;
  auto released = release.get_future().share();
  srv.server.Get("/stall", [released](const httplib::Request&, httplib::Response& res) {
    // The wait is bounded, so the handler ends even if the test leaves early and the server's
    // destructor can join its thread.
    released.wait_for(std::chrono::seconds(10));
    res.set_content("late", "text/plain");
  });
  srv.Start();
  Settings quick;
  // One second without progress is well below the handler's ten. Were the setting ignored, the
  // late answer would arrive as a success and fail the check below.
  quick.noProgressTimeoutSeconds = 1;
  SetDefaultSettings(quick);
  auto r = WebRequest::Get(srv.Url("/stall"));
  Finish(*r);
  // The handler is released only after the request has finished, so the answer cannot arrive
  // before the time-out.
  release.set_value();
  EXPECT_TRUE(r->IsNetworkError());
  EXPECT_EQ(r->ResponseCode(), 0);
}

// A listener whose accept queue is full drops further connection attempts, so the connect
// itself hangs until the connect time-out.
TEST_F(WebRequestTest, HangingConnectTimesOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The address was bound with port 0, which lets the system choose a port. It is read back into
  // addr for the fillers and for the URL.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  // Linux still queues a connection with a backlog of 0, so several are opened to fill the queue
  // before the request tries to connect.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking sockets let connect return at once, even for an attempt that the full queue
    // leaves hanging.
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  Settings quick;
  quick.connectTimeoutSeconds = 1;
  SetDefaultSettings(quick);
  auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  const auto start = std::chrono::steady_clock::now();
  Finish(*r);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int c : fillers) ::close(c);
  ::close(listener);
  EXPECT_TRUE(r->IsNetworkError());
  // Leaving out the first letter matches both "Timeout" and "timeout".
  EXPECT_NE(r->Error().find("imeout"), std::string::npos) << r->Error();
  EXPECT_LT(seconds, 10.0) << "the connect time-out setting was not applied";
}

// Polling never waits for the server: the handler holds its answer until the client has
// been polled many times.
TEST_F(WebRequestTest, PollingDoesNotBlockAndAbortEndsTheRequest) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // Set on a server thread and read by the test's thread, hence atomic.
  std::atomic<bool> arrived{false};
  srv.server.Get("/held", [&, released](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    released.wait_for(std::chrono::seconds(10));
    res.set_content("done", "text/plain");
  });
  srv.Start();
  auto held = WebRequest::Get(srv.Url("/held"));
  held->Send();
  // The second condition ends the wait early if the request fails before it reaches the handler.
  ASSERT_TRUE(StepUntil(engine, [&] { return arrived.load() || held->IsDone(); }));
  for (int i = 0; i < 20; ++i) {
    engine.Step(0.02);
    EXPECT_FALSE(held->IsDone());
  }
  EXPECT_EQ(held->ResponseCode(), 0);
  held->Abort();
  // Abort takes effect at once, without another engine step.
  EXPECT_TRUE(held->IsDone());
  EXPECT_EQ(held->Error(), kAbortedError);
  EXPECT_TRUE(held->IsNetworkError());
  // The next request uses the same handler. The shared future stays ready once the value is set,
  // so that request is answered without a wait.
  release.set_value();

  // A finished request keeps its result when aborted.
  auto second = WebRequest::Get(srv.Url("/held"));
  Finish(*second);
  second->Abort();
  EXPECT_EQ(second->Result(), RequestResult::Success);
  EXPECT_EQ(second->Text(), "done");
}

TEST_F(WebRequestTest, DownloadProgressRisesToOne) {
  const std::string body(4 << 20, 'y');
  srv.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // 4 MiB in pieces of 64 KiB makes 64 calls, and with 5 ms each the transfer lasts at least
      // 320 ms. That leaves time for many progress samples.
      sink.write(body.data() + offset, std::min<size_t>(64 << 10, body.size() - offset));
      return true;
    });
  });
  srv.Start();
  auto r = WebRequest::Get(srv.Url("/big"));
  r->Send();
  std::vector<float> seen;
  // Progress is sampled in the condition itself, once before each frame. The value after
  // completion is left out and checked separately.
  ASSERT_TRUE(StepUntil(engine, [&] {
    const bool done = r->IsDone();
    if (!done) seen.push_back(r->DownloadProgress());
    return done;
  }));
  EXPECT_EQ(r->Bytes().size(), body.size());
  EXPECT_EQ(r->DownloadProgress(), 1.0f);
  ASSERT_FALSE(seen.empty());
  // Equal neighbours are fine, as several frames may pass without new data, but progress must not
  // fall.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen.front(), 0.5f);
  // Rules out a progress that stays at 0 until the request is done.
  EXPECT_GT(seen.back(), 0.0f);
}

}  // namespace
}  // namespace orvane::http
