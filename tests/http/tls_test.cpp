// https requests check the server's certificate and host name unless told otherwise.
#include "LoopbackServer.h"
#include "platform/http/WebRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orvane::http {
namespace {

// Starts an https server on a thread of its own for each test, with a self-signed certificate made
// on the spot.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("orvane-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The certificate is issued for the address 127.0.0.1. The name localhost leads to the same
    // server but does not match it.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                            " -addext subjectAltName=IP:127.0.0.1 -keyout '" + (dir / "key.pem").string() +
                            "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
    server = std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    server->set_keep_alive_max_count(1);
    server->Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion. The server may then be null and
    // the thread not started, hence both checks. The server has to stop before the join, or the
    // join would wait for a listener that is still running.
    if (server) server->stop();
    if (thread.joinable()) thread.join();
    SetDefaultSettings(Settings{});
    std::filesystem::remove_all(dir);
  }

  // The settings become the defaults before the request is created, so they apply to it. The
  // finished request is returned whatever its result.
  std::shared_ptr<WebRequest> Fetch(const Settings& settings, const std::string& host = "127.0.0.1") {
    SetDefaultSettings(settings);
    auto r = WebRequest::Get("https://" + host + ":" + std::to_string(port) + "/ok");
    r->Send();
    EXPECT_TRUE(testing::StepUntil(engine, [&] { return r->IsDone(); }));
    return r;
  }

  Engine engine;
  std::filesystem::path dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
};

TEST_F(TlsTest, UntrustedCertificateOrWrongHostIsANetworkError) {
  Settings trusted;
  // A self-signed certificate is its own issuer, so the same file can serve as the CA file.
  trusted.caFile = (dir / "cert.pem").string();
  Settings unchecked;
  unchecked.verifyTls = false;

  const auto byDefault = Fetch(Settings{});
  EXPECT_TRUE(byDefault->IsNetworkError());
  // The handler's text must not reach the caller when the certificate check fails.
  EXPECT_TRUE(byDefault->Bytes().empty());

  const auto wrongHost = Fetch(trusted, "localhost");
  EXPECT_TRUE(wrongHost->IsNetworkError()) << "the certificate names 127.0.0.1 only";

  for (const Settings& s : {trusted, unchecked}) {
    const auto ok = Fetch(s);
    EXPECT_EQ(ok->Result(), RequestResult::Success) << ok->Error();
    EXPECT_EQ(ok->Text(), "secret");
  }
}

}  // namespace
}  // namespace orvane::http
