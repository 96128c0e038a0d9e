// `orvane client` against the reference server orvane-server, started on a free loopback port
// with a database of its own (SQLite, or PostgreSQL under with_postgres).
#include "ServerHarness.h"
#include "app/movies/format/MovieSerializer.h"
#include "cli/cli_run.h"
#include "engine/Files.h"
#include "client_loopback/ClientFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace orvane {
namespace {

using clitest::ReadWholeFile;
using clitest::RunCli;
using servertest::ServerProcess;
using servertest::TestDatabase;

// The booth password has spaces and Client builds a single command string, so BoothToken hands it
// over as input. The visitor password has none and stands unquoted in the commands.
constexpr const char* kEmail = "operator@booth.example";
constexpr const char* kPassword = "booth pass 7";
constexpr const char* kPhone = "+4915112345678";
constexpr const char* kVisitorPassword = "visitor-secret-9";

// Each line must be a JSON value of its own: parse throws on anything else, an empty line
// included, so stray text on stdout fails the test. A final newline adds no extra line.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Without a newline find gives npos and the whole text is returned; empty text stays empty.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class ClientServerTest : public clitest::DataDirTest {
 protected:
  ClientServerTest() : DataDirTest("client-server") {}

  void SetUp() override {
    DataDirTest::SetUp();
    // An ASSERT that fails here ends SetUp and the test body is skipped, but TearDown still runs.
    // Its resets do nothing on pointers that were never set.
    ASSERT_FALSE(servertest::ServerBinary().empty()) << "ORVANE_SERVER is not set";
    // The database is named after the running test, so tests do not see each other's events,
    // visitors or tokens.
    db = std::make_unique<TestDatabase>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Admin({"add-operator", kEmail, kPassword});
    // Old Fair is added first but starts earlier. The events test wants Spring Fair at the head of
    // the list, so plain insertion order would not pass.
    Admin({"add-event", "Old Fair", "--start", "2020-03-01T09:00"});
    Admin({"add-event", "Spring Fair", "--start", "2021-03-01T09:00"});
    coat = servertest::WriteGarmentFiles(dir, 0, 120);
    hat = servertest::WriteGarmentFiles(dir, 1, 30);
    Admin({"add-asset", "Coat", coat.image, coat.model});
    Admin({"add-asset", "Hat", hat.image, hat.model});
    // The server starts last, on a database that already holds the operator, the events and the
    // garments.
    server = std::make_unique<ServerProcess>(*db);
    ASSERT_TRUE(server->Started()) << server->Log();
  }
  void TearDown() override {
    // The server goes before the database it works on.
    server.reset();
    db.reset();
    DataDirTest::TearDown();
  }

  void Admin(const std::vector<std::string>& args) {
    // A failed ASSERT in a helper returns from the helper alone; a test body that calls Admin goes
    // on, marked as failed.
    const auto r = db->Admin(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  clitest::CliResult Client(const std::string& args, const std::string& input = "") {
    // The address is asked from the running server on each call, so this works only between its
    // start and its stop.
    return RunCli("client --server " + server->Url() + " " + args, {.input = input, .folder = dir});
  }
  std::string BoothToken() {
    // The password is sent as input, with "-" in its place on the command line. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    const auto r = Client(std::string("booth-login ") + kEmail + " -", std::string(kPassword) + "\n");
    EXPECT_EQ(r.exitCode, 0) << r;
    return FirstLine(r.out);
  }
  // Writes a movie file of `frames` frames; returns its path.
  std::string MovieFile(int frames, const std::string& name = "take.bytes") {
    const auto movie = testing::SampleMovie(frames);
    const std::string path = (dir / name).string();
    EXPECT_TRUE(Files::WriteAllBytes(path, movies::SerializeMovieData(*movie.data)));
    return path;
  }
  clitest::CliResult Upload(const std::string& token, const std::string& movie, int eventId) {
    // The phone number is fixed to kPhone, the number the tests later set a password for and log
    // in with. This is what ties the uploaded movie to that visitor.
    return Client("upload '" + movie + "' --token " + token + " --event " + std::to_string(eventId) +
                  " --name 'Vera Visitor' --phone " + kPhone + " --email vera@mail.example");
  }

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<ServerProcess> server;
  servertest::GarmentFiles coat, hat;
};

TEST_F(ClientServerTest, BoothAndPhoneWorkThroughEveryEndpoint) {
  const std::string booth = BoothToken();
  ASSERT_GE(booth.size(), 32u);

  const auto events = Client("events --token " + booth);
  ASSERT_EQ(events.exitCode, 0) << events;
  const auto eventList = JsonLines(events.out);
  ASSERT_EQ(eventList.size(), 2u);
  EXPECT_EQ(eventList[0]["title"], "Spring Fair") << "the running event first";
  // The id comes from the answer, so the upload and the media check below do not depend on how the
  // database numbers events.
  const int eventId = eventList[0]["id"];

  const auto garments = dir / "garments";
  const auto assets = Client("assets --token " + booth + " --download '" + garments.string() + "'");
  ASSERT_EQ(assets.exitCode, 0) << assets;
  // Progress is k/n after each garment: 1/2 and 2/2 for the two assets. The two lines are searched
  // as one string, so nothing may be printed between them.
  EXPECT_NE(assets.err.find("progress: 0.5\nprogress: 1\n"), std::string::npos) << assets;
  const auto records = JsonLines(assets.out);  // stdout holds the records alone
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["title"], "Coat");
  // Records come in the order the assets were added, and each downloaded model must equal its
  // source byte for byte.
  EXPECT_EQ(ReadWholeFile(records[0]["file"].get<std::string>()), ReadWholeFile(coat.model));
  EXPECT_EQ(ReadWholeFile(records[1]["file"].get<std::string>()), ReadWholeFile(hat.model));
  EXPECT_FALSE(records[1]["thumbnail"].is_null());

  const std::string movie = MovieFile(6);
  const auto upload = Upload(booth, movie, eventId);
  ASSERT_EQ(upload.exitCode, 0) << upload << server->Log();
  EXPECT_EQ(upload.out, "uploaded\n") << upload;
  EXPECT_NE(upload.err.find("progress: "), std::string::npos) << upload;

  // The upload has to come first: the name that the login prints was given only there. The
  // password is then set for the same phone number.
  Admin({"set-visitor-password", kPhone, kVisitorPassword});
  const auto login = Client(std::string("mobile-login ") + kPhone + " " + kVisitorPassword);
  ASSERT_EQ(login.exitCode, 0) << login;
  // The token stands alone on the first line; the visitor's data is looked for in the whole
  // output.
  const std::string phone = FirstLine(login.out);
  EXPECT_NE(login.out.find("\"name\":\"Vera Visitor\""), std::string::npos) << login;

  const auto media = Client("media --token " + phone);
  ASSERT_EQ(media.exitCode, 0) << media;
  const auto items = JsonLines(media.out);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["event_id"], eventId);
  const int mediaId = items[0]["id"];

  const auto phoneDir = dir / "phone";
  const auto download = Client("download " + std::to_string(mediaId) + " '" + phoneDir.string() + "' --token " + phone);
  ASSERT_EQ(download.exitCode, 0) << download;
  // The file is named after the media id, so id 1 is saved as 1.bytes. Equal bytes show that the
  // movie passed through upload, storage and download unchanged.
  EXPECT_EQ(ReadWholeFile(phoneDir / (std::to_string(mediaId) + ".bytes")), ReadWholeFile(movie));

  const auto logout = Client("mobile-logout --token " + phone);
  ASSERT_EQ(logout.exitCode, 0) << logout;
  EXPECT_EQ(logout.out, "logged out\n");
  EXPECT_EQ(Client("media --token " + phone).exitCode, 1) << "the token is revoked";
  EXPECT_EQ(Client("mobile-logout --token " + phone).exitCode, 0) << "twice is fine";
  EXPECT_EQ(Client("mobile-logout --token " + booth).exitCode, 1) << "a booth token is refused";
}

TEST_F(ClientServerTest, RefusalsAreFailures) {
  const std::string booth = BoothToken();
  const std::string movie = MovieFile(3);
  ASSERT_EQ(Upload(booth, movie, 1).exitCode, 0);
  Admin({"set-visitor-password", kPhone, kVisitorPassword});
  const std::string phone = FirstLine(Client(std::string("mobile-login ") + kPhone + " " + kVisitorPassword).out);
  // With an empty token the commands below would have --token without a value and would fail for
  // another reason than the one checked.
  ASSERT_FALSE(phone.empty());

  // Nothing on stdout; the error and the server's reason on stderr.
  struct Case {
    std::string args, err;
  };
  // A booth token on a visitor's endpoint, the reverse, and an unknown token all get the same 401
  // text. The last case has a valid token, and its error names the list instead of an HTTP status.
  const Case cases[] = {
      {std::string("booth-login ") + kEmail + " wrong", "error: login failed: HTTP error 401: wrong user or password"},
      {std::string("mobile-login ") + kPhone + " wrong", "error: login failed: HTTP error 401: wrong user or password"},
      {"events --token " + phone, "HTTP error 401: invalid or expired token"},
      {"media --token " + booth, "HTTP error 401: invalid or expired token"},
      {"assets --token not-a-token-of-this-server", "HTTP error 401: invalid or expired token"},
      {"download 999 '" + (dir / "x").string() + "' --token " + phone, "error: no media 999 in the list"},
  };
  for (const Case& c : cases) {
    const auto r = Client(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args << "\n" << r;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r;
  }
  // Refused uploads: the user's text, and the server's reason in the log line before it.
  const struct {
    // Event and phone are pasted into a command line, so they are strings, and the empty phone is
    // written as two quotes to remain an argument.
    std::string token, event, phone, reason;
  } uploads[] = {
      {phone, "1", kPhone, "HTTP error 401: invalid or expired token"},
      {booth, "999", kPhone, "HTTP error 422: event_id names no event"},
      {booth, "1", "''", "HTTP error 422: phone is empty"},
  };
  for (const auto& u : uploads) {
    const auto r = Client("upload '" + movie + "' --token " + u.token + " --event " + u.event +
                          " --name n --phone " + u.phone + " --email e");
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    // Searching for both lines as one string checks that the reason comes directly before the
    // general error.
    EXPECT_NE(r.err.find("warning: Upload failed: " + u.reason + "\nerror: failed to connect\n"), std::string::npos) << r;
  }
  // Too many failed logins: the server says when to try again.
  std::string refused;
  // The loop does not assume how many failures the server allows; it stops at the first 429 or
  // after ten tries. It comes after the logins this test needs, so the limit cannot get in their
  // way.
  for (int i = 0; i < 10 && refused.find("HTTP error 429") == std::string::npos; ++i) {
    refused = Client("mobile-login +0000 wrong").err;
  }
  EXPECT_NE(refused.find("error: login failed: HTTP error 429: too many failed logins, try again in "),
            std::string::npos) << refused;

  // A stopped server: the booth cannot connect.
  const std::string url = server->Url();
  // The address was copied above because Client would ask the server object for it, so the command
  // below is run directly with the copy.
  server->Stop(SIGTERM);
  const auto down = RunCli("client --server " + url + " upload '" + movie + "' --token " + booth +
                           " --event 1 --name n --phone p --email e");
  EXPECT_EQ(down.exitCode, 1) << down;
  EXPECT_EQ(down.out, "") << down;
  EXPECT_NE(down.err.find("warning: Upload failed: "), std::string::npos) << down;
  EXPECT_TRUE(down.err.ends_with("error: failed to connect\n")) << down;
}

}  // namespace
}  // namespace orvane
