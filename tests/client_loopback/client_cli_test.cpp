// `orvane client` against a loopback server that answers like the booth's web server.
#include "ClientFixture.h"
#include "app/movies/format/MovieSerializer.h"
#include "cli/cli_run.h"
#include "engine/Files.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using namespace orvane::testing;
using clitest::RunCli;

// Runs the client command against a loopback server that plays both the booth and the mobile
// endpoints. SetUp registers the routes and then starts the server; the tests build command lines
// and check exit code, stdout and stderr. State flows from one command to the next: the upload
// route keeps the movie bytes and the phone's download route serves those same bytes, so an upload
// has to come before a download that expects content. Handlers run on server threads, so what they
// share with the test is guarded by the mutex.
class ClientCliTest : public clitest::DataDirTest {
 protected:
  ClientCliTest() : DataDirTest("client-cli") {}

  void SetUp() override {
    DataDirTest::SetUp();
    auto& s = srv.server;
    // Sets the 401 itself on a mismatch, so a handler only has to return when this gives false. It
    // captures nothing, so the handlers can hold their own copy.
    auto authorized = [](const httplib::Request& req, const char* token, httplib::Response& res) {
      if (req.get_header_value("Authorization") == std::string("Bearer ") + token) return true;
      res.status = 401;
      return false;
    };
    s.Post("/api/booth/login", [](const httplib::Request& req, httplib::Response& res) {
      // The comparison is exact: a password read from stdin with its newline still attached would
      // be refused.
      if (req.get_param_value("email") != "op@example.org" || req.get_param_value("password") != "pw 1") {
        res.status = 401;
        return;
      }
      res.set_content(R"({"api_token": "BOOTHTOKEN"})", "application/json");
    });
    // Captured by value because the handler runs after SetUp has returned; a reference to the
    // local lambda would dangle by then.
    s.Get("/api/booth/events", [=](const httplib::Request& req, httplib::Response& res) {
      if (authorized(req, "BOOTHTOKEN", res)) {
        res.set_content(R"({"result": [{"id": 5, "title": "Fair", "start_time": "2026-12-24"}]})", "application/json");
      }
    });
    s.Get("/api/booth/assets", [=, this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, "BOOTHTOKEN", res)) return;
      // The URLs are put together per request, when the server is already running, and not at
      // registration.
      res.set_content(R"({"result": [{"id": 3, "title": "Coat", "image_url": ")" + srv.Url("/f/t.jpg") +
                          R"(", "file_url": ")" + srv.Url("/f/m.fbx") + R"("}]})",
                      "application/json");
    });
    s.Get("/f/t.jpg", [](const httplib::Request&, httplib::Response& res) {
      const auto jpeg = SmallJpeg(90);
      res.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    });
    s.Get("/f/m.fbx", [](const httplib::Request&, httplib::Response& res) { res.set_content("FBXDATA", "x"); });
    s.Post("/api/booth/bytes", [=, this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, "BOOTHTOKEN", res)) return;
      std::lock_guard lock(mutex);
      // httplib gives an empty part for a name that was not sent, so a missing field shows up as a
      // failed comparison in the test.
      for (const char* f : {"event_id", "phone", "email", "name", "mime_type"}) fields[f] = req.get_file_value(f).content;
      media = req.get_file_value("media").content;
      res.status = 201;
    });
    s.Post("/api/mobile/login", [](const httplib::Request& req, httplib::Response& res) {
      // In a form body a bare + decodes to a space, so this matches only if the client
      // percent-encodes the phone number.
      if (req.get_param_value("phone") != "+4366012" || req.get_param_value("password") != "visitor") {
        res.status = 401;
        return;
      }
      res.set_content(R"({"api_token": "MOBILETOKEN", "user": {"id": 9, "name": "Eve", "phone": "+4366012"}})",
                      "application/json");
    });
    s.Get("/api/mobile/media", [=, this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, "MOBILETOKEN", res)) return;
      res.set_content(R"({"result": [{"id": 17, "event_id": 5, "mime_type": "bytes", "file_url": ")" +
                          srv.Url("/f/17.bytes") + R"(", "thumb_url": ""}]})",
                      "application/json");
    });
    // Plays back the last upload; before one has arrived the body is empty.
    s.Get("/f/17.bytes", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(media, "application/octet-stream");
    });
    srv.Start();
  }

  // The arguments are pasted in as they are, so callers put their own quotes around paths and
  // values with spaces.
  std::string Client(const std::string& args) { return "client --server " + srv.Base() + " " + args; }

  std::mutex mutex;
  std::map<std::string, std::string> fields;
  std::string media;
  LoopbackServer srv;  // last: stopped before the data its handlers use goes
};

TEST_F(ClientCliTest, EveryCommandRunsThroughTheServer) {
  // The dash in place of the password makes the client take it from stdin.
  auto login = RunCli(Client("booth-login op@example.org -"), {.input = "pw 1\n"});
  ASSERT_EQ(login.exitCode, 0) << login;
  EXPECT_EQ(login.out, "BOOTHTOKEN\n");

  auto events = RunCli(Client("events --token BOOTHTOKEN"));
  ASSERT_EQ(events.exitCode, 0) << events;
  // parse() throws on trailing text, so this also checks that stdout holds a single JSON value.
  EXPECT_EQ(nlohmann::json::parse(events.out)["id"], 5);

  const auto assetsDir = dir / "assets";
  auto assets = RunCli(Client("assets --token BOOTHTOKEN --download '" + assetsDir.string() + "'"));
  ASSERT_EQ(assets.exitCode, 0) << assets;
  EXPECT_NE(assets.err.find("progress: 1\n"), std::string::npos) << assets;
  EXPECT_EQ(nlohmann::json::parse(assets.out)["id"], 3) << "stdout holds the record alone";
  // The local names come from the record's id: asset 3 becomes 3-model.fbx and 3-thumb.jpg.
  EXPECT_EQ(clitest::ReadWholeFile(assetsDir / "3-model.fbx"), "FBXDATA");
  EXPECT_TRUE(std::filesystem::exists(assetsDir / "3-thumb.jpg"));
  auto list = RunCli(Client("assets --token BOOTHTOKEN"));
  ASSERT_EQ(list.exitCode, 0) << list;
  EXPECT_EQ(nlohmann::json::parse(list.out)["title"], "Coat");

  auto movie = SampleMovie(4);
  // Kept as the reference for both directions: the uploaded part and the later download are
  // compared with these bytes.
  const auto movieBytes = movies::SerializeMovieData(*movie.data);
  const auto moviePath = dir / "take.bytes";
  ASSERT_TRUE(Files::WriteAllBytes(moviePath.string(), movieBytes));
  auto upload = RunCli(Client("upload '" + moviePath.string() +
                              "' --token BOOTHTOKEN --event 5 --name 'Eve A' --phone +4366012 --email e@x.org"),
                       {.input = "", .folder = dir});
  ASSERT_EQ(upload.exitCode, 0) << upload;
  EXPECT_EQ(upload.out, "uploaded\n") << upload;
  {
    // The lock ends with this block. The download further down makes a handler take the same
    // mutex, which would block if the test still held it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(fields["event_id"], "5");
    EXPECT_EQ(fields["name"], "Eve A");
    EXPECT_EQ(fields["phone"], "+4366012");
    EXPECT_EQ(fields["email"], "e@x.org");
    EXPECT_EQ(fields["mime_type"], "bytes");
    EXPECT_TRUE(media == std::string(movieBytes.begin(), movieBytes.end()));
  }

  auto mobile = RunCli(Client("mobile-login +4366012 visitor"));
  ASSERT_EQ(mobile.exitCode, 0) << mobile;
  // The token stands alone on the first line, with the user's record after it.
  EXPECT_TRUE(mobile.out.starts_with("MOBILETOKEN\n")) << mobile;
  EXPECT_NE(mobile.out.find(R"("name":"Eve")"), std::string::npos) << mobile;

  auto mediaList = RunCli(Client("media --token MOBILETOKEN"));
  ASSERT_EQ(mediaList.exitCode, 0) << mediaList;
  EXPECT_EQ(nlohmann::json::parse(mediaList.out)["id"], 17);

  const auto downloads = dir / "phone";
  auto download = RunCli(Client("download 17 '" + downloads.string() + "' --token MOBILETOKEN"));
  ASSERT_EQ(download.exitCode, 0) << download;
  EXPECT_EQ(clitest::ReadWholeFile(downloads / "17.bytes"), std::string(movieBytes.begin(), movieBytes.end()));
}

// Exit code 1 stands for a request that was refused or found nothing, 2 for arguments that are
// rejected. Either way stdout stays empty and stderr carries an error line.
TEST_F(ClientCliTest, FailuresExitOneAndWrongUsageTwo) {
  struct Case {
    std::string args;
    int exitCode;
    std::string out;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  // Download 99 has a valid token, but the list holds only id 17. The printf case puts a real tab
  // into the token. The upload of a missing file expects 2 although the server would also refuse
  // token T, which would give 1: the file is checked before anything is sent.
  const Case cases[] = {
      {Client("booth-login op@example.org wrong"), 1, ""},
      {Client("events --token OTHER"), 1, ""},
      {Client("media --token BOOTHTOKEN"), 1, ""},
      {Client("download 99 '" + (dir / "x").string() + "' --token MOBILETOKEN"), 1, ""},
      {"client --server " + closed + " booth-login a b", 1, ""},
      {Client("events"), 2, ""},
      {Client("events --token \"$(printf 'a\\tb')\""), 2, ""},
      {"client --server file:///tmp events --token T", 2, ""},
      {Client("upload '" + (dir / "missing.bytes").string() + "' --token T --event 1 --name n --phone p --email e"),
       2, ""},
      {Client("fly"), 2, ""},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << c.args << "\n" << r;
  }
}

}  // namespace
}  // namespace orvane
