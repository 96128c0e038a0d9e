// HTTPS with --tls-cert and --tls-key: a verifying client logs in, and file URLs say https.
#include "ServerFixture.h"

#include <fstream>

namespace orvane::servertest {
namespace {

// Makes a throwaway certificate with openssl, starts the server on it and follows one upload
// through HTTPS. The operator logs in and stores a movie, the visitor logs in and lists media, and
// the listed URL is then fetched and compared byte for byte. Each login's token authorizes the
// calls after it, so the steps depend on their order. A second test checks that startup fails on
// unusable TLS options.
class TlsTest : public ServerTest {};

TEST_F(TlsTest, ServesHttpsWithTheGivenCertificate) {
  const auto cert = db->Folder() / "cert.pem";
  const auto key = db->Folder() / "key.pem";
  // The certificate is self-signed, so the same file can serve as the client's CA below.
  // subjectAltName holds the address as an IP entry for the host check, and -nodes leaves the key
  // without a passphrase.
  auto made = RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout",
                   key.string(), "-out", cert.string()});
  if (made.exitCode != 0) GTEST_SKIP() << "openssl could not make a test certificate: " << made.output;
  StartServer({"--tls-cert", cert.string(), "--tls-key", key.string()});
  ASSERT_NE(server->Log().find("listening on https://127.0.0.1:"), std::string::npos);

  httplib::SSLClient client("127.0.0.1", server->Port());
  client.set_ca_cert_path(cert.c_str());
  client.enable_server_certificate_verification(true);
  auto login = client.Post("/api/booth/login", httplib::Params{{"email", kOperatorEmail}, {"password", kOperatorPassword}});
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  ASSERT_EQ(login->status, 200);
  const std::string token = nlohmann::json::parse(login->body).at("api_token");

  UploadFields fields;
  const auto movie = MovieBytes(2);
  fields.media.assign(movie.begin(), movie.end());
  auto upload = client.Post("/api/booth/bytes", Bearer(token), fields.Items());
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 201);
  SetVisitorPassword();
  auto mobile = client.Post("/api/mobile/login", httplib::Params{{"phone", kVisitorPhone}, {"password", kVisitorPassword}});
  ASSERT_TRUE(mobile);
  const std::string mobileToken = nlohmann::json::parse(mobile->body).at("api_token");
  auto media = client.Get("/api/mobile/media", Bearer(mobileToken));
  ASSERT_TRUE(media);
  const std::string url = nlohmann::json::parse(media->body).at("result").at(0).at("file_url");
  const std::string base = "https://127.0.0.1:" + std::to_string(server->Port());
  // rfind from position 0 matches only at the start. The prefix has to be certain before substr
  // cuts it off to leave the path.
  ASSERT_EQ(url.rfind(base, 0), 0u) << url;
  auto file = client.Get(url.substr(base.size()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, fields.media);

  // Plain HTTP on the TLS port gets no answer.
  EXPECT_EQ(RawGet(server->Port(), "/api/booth/events"), 0);
}

TEST_F(TlsTest, RefusesToStartWithABadCertificate) {
  const auto junk = db->Folder() / "junk.pem";
  std::ofstream(junk) << "not a certificate";
  std::vector<std::string> argv{ServerBinary()};
  for (const auto& o : db->Options()) argv.push_back(o);
  argv.insert(argv.end(), {"serve", "--listen", "127.0.0.1:0", "--tls-cert", junk.string(), "--tls-key", junk.string()});
  auto run = RunProgram(argv);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("TLS"), std::string::npos) << run.output;
  // Dropping the last two arguments removes --tls-key and its value. That is a usage error, exit
  // 2, while an unusable file gives 1.
  argv.resize(argv.size() - 2);  // a certificate without its key
  EXPECT_EQ(RunProgram(argv).exitCode, 2);
}

}  // namespace
}  // namespace orvane::servertest
