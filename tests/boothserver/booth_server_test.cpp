// orvane-booth against orvane-server on SQLite (127.0.0.1), driven by operator scripts and a
// simulated visitor: whole visits from the operator's login to the movie in the visitor's media
// list, and the ways they go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppServerTest.h"
#include "BoothProcess.h"
#include "ServerHarness.h"
#include "app/movies/BodyAndImageMovie.h"
#include "cli/cli_run.h"
#include "engine/Files.h"
#include "engine/graphics/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "render/ImageFiles.h"
#include "render/VirtualDisplay.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using boothtest::BoothRun;
using boothtest::WriteArtifact;
using boothtest::operator+;
using boothtest::RunBooth;
using nlohmann::json;
using servertest::ServerProcess;
using servertest::TestDatabase;

// Runs the built booth as a child process against a real server process, and judges it by its
// event lines, its log, its files and what the server later hands out. A test joins LogIn,
// NewVisitor and its own steps into one list of actions. Booth() writes that list and the
// simulated visitor's scene to files, then blocks until the booth exits, while a callback may stop
// or restart the server. VisitorMovies() then takes the visitor's side through the command line
// client, and ExpectRecorded() checks a movie frame by frame. Waits in a script have to follow the
// order in which the booth reports its events.
constexpr const char* kEmail = "op@booth.example";
constexpr const char* kPassword = "booth pass 7";
// Ties the two sides together: the operator types it for the visitor, and the visitor's own login
// later uses it.
constexpr const char* kPhone = "+4915112345678";
constexpr const char* kVisitorPassword = "visitor-secret-9";
constexpr int kDuration = 2;
// Booth() passes this to the app as the text "0.5", so both places have to change together.
constexpr double kQuality = 0.5;
// With the values above a full recording has 2 s x 30 = 60 frames, of which 60 x 0.5 = 30 are
// kept.
constexpr double kCaptureRate = 30.0;

// The visitor walks in, stands, swipes left once (detected about 1.7 s into the swipe), then
// stays; the visit ends at `leaveAt` seconds (before the swipe when that is earlier).
std::string Scene(double leaveAt) {
  json visitors = json::array();
  visitors.push_back({{"motion", "walk-in"}, {"id", 1}, {"until", 3.0}});
  // With leaveAt 4 the visitor stands from 3 to 4 s and is gone. With 60 this part ends at 5 s,
  // where the swipe takes over. leaveAt has to be above 3, the end of the walk-in.
  visitors.push_back({{"motion", "stand"}, {"id", 1}, {"from", 3.0}, {"until", std::min(leaveAt, 5.0)}});
  // The swipe is added only if it can finish. For a leaveAt from 5 to 8 the scene simply ends at 5
  // s.
  if (leaveAt > 8.0) {
    visitors.push_back({{"motion", "swipe-left"}, {"id", 1}, {"from", 5.0}, {"until", 8.0}});
    visitors.push_back({{"motion", "stand"}, {"id", 1}, {"from", 8.0}, {"until", leaveAt}});
  }
  return json({{"clock", "realtime"}, {"sensor", {{"noiseMm", 0.5}}}, {"visitors", visitors}}).dump();
}

// Types the operator's credentials and logs in.
std::vector<json> LogIn(const std::string& password) {
  // Types into both fields without clearing them, so it suits a freshly opened dialogue. A retry
  // after a refusal has to delete the old password first.
  return {{{"click", "LoginEmail"}}, {{"type", kEmail}}, {{"click", "LoginPassword"}}, {{"type", password}},
          {{"click", "LoginButton"}}};
}

// Needs the start screen with the catalogue already loaded, since the new visitor button is locked
// during the download. VisitorOk leads on to the recorder screen, where the first garment event
// follows.
std::vector<json> NewVisitor() {
  return {{{"click", "NewVisitorButton"}},
          {{"click", "VisitorName"}},
          {{"type", "Vera Visitor"}},
          {{"click", "VisitorPhone"}},
          {{"type", kPhone}},
          {{"click", "VisitorEmail"}},
          {{"type", "vera@mail.example"}},
          {{"click", "VisitorOk"}}};
}

class BoothServerTest : public boothtest::AppServerTest {
 protected:
  BoothServerTest() : AppServerTest("booth-server") {}

  void SetUp() override {
    // Comes first because the paths below are built from the test's data folder.
    DataDirTest::SetUp();
    ASSERT_FALSE(boothtest::BoothBinary().empty()) << "ORVANE_BOOTH is not set";
    // A garment of the catalogue: the built-in jacket under another title.
    const fs::path resources = fs::path(std::getenv("ORVANE_SOURCE_DIR")) / "resources" / "Clothing" / "0001";
    // The server knows one operator, one event and this one garment, which is why the catalogue
    // event is expected to report 1.
    StartServer(kEmail, kPassword,
                {{"add-asset", "Bar Jacket", (resources / "preview.jpg").string(), (resources / "model.fbx").string()}});
    scenePath = dir / "scene.json";
    shots = dir / "shots";
  }
  // The address is a parameter because a test may replace `server` during the run. onEvent is
  // called on the test's own thread, between two lines of the booth's output. A booth that hangs
  // is killed after RunApp's 120 s and then reports 128 + 9 = 137 as its exit code.
  BoothRun Booth(const std::vector<json>& script, double leaveAt, const std::string& url,
                 const std::function<void(const json&)>& onEvent = {}, bool headless = true) {
    EXPECT_TRUE(Files::WriteAllText(scenePath.string(), Scene(leaveAt)));
    EXPECT_TRUE(Files::WriteAllText((dir / "script.jsonl").string(), boothtest::ScriptLines(script)));
    // The window is a small portrait of 270 x 480, the size the screenshots are checked against.
    // Movies saved by the booth land in the "data" folder given here.
    return RunBooth({headless ? "--headless" : "--window", "--server", url, "--device", "simulated:" + scenePath.string(), "--script",
                     (dir / "script.jsonl").string(), "--size", "270x480", "--duration", std::to_string(kDuration),
                     "--quality", "0.5", "--screenshots", shots.string(), "--data", (dir / "data").string()},
                    dir, onEvent);
  }
  // The visitor's movies on the server, downloaded and read back.
  std::vector<BodyAndImageMovie> VisitorMovies() {
    // The booth never asks for a visitor password, so one is set by the admin command before the
    // visitor can log in by phone.
    Admin({"set-visitor-password", kPhone, kVisitorPassword});
    // Read after the booth's run, as the server may be a different process by then.
    const std::string url = server->Url();
    const auto login = clitest::RunCli("client --server " + url + " mobile-login " + kPhone + " " + kVisitorPassword);
    EXPECT_EQ(login.exitCode, 0) << login.err;
    const std::string token = login.out.substr(0, login.out.find('\n'));
    const auto media = clitest::RunCli("client --server " + url + " media --token " + token);
    EXPECT_EQ(media.exitCode, 0) << media.err;
    std::vector<BodyAndImageMovie> movies;
    std::istringstream lines(media.out);
    // The client prints one JSON object a line for each movie; its id is also the name of the
    // downloaded file, ID.bytes.
    for (std::string line; std::getline(lines, line);) {
      const int id = json::parse(line)["id"];
      const auto download = clitest::RunCli("client --server " + url + " download " + std::to_string(id) + " '" +
                                            (dir / "phone").string() + "' --token " + token);
      EXPECT_EQ(download.exitCode, 0) << download.err;
      movies.emplace_back();
      movies.back().Load((dir / "phone" / (std::to_string(id) + ".bytes")).string());
    }
    return movies;
  }
  // Frame count, time stamps, body lines and 1280 x 720 JPEGs of a recorded movie.
  void ExpectRecorded(const BodyAndImageMovie& movie, const std::string& name) {
    ASSERT_TRUE(movie.data);
    // 2 x 30 x 0.5 = 30, so 29 to 31 frames pass; the exact number depends on when the recording
    // starts and stops.
    const double expected = kDuration * kCaptureRate * kQuality;
    EXPECT_NEAR(movie.FrameCount(), expected, 1.0);
    EXPECT_EQ(movie.data->colorCameraMode, 1) << "the 1280 x 720 colour mode";
    const auto& frames = movie.data->movieFrames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (i > 0) {
        // Strictly rising: two frames with the same time stamp fail as well.
        EXPECT_GT(frames[i].timeStamp, frames[i - 1].timeStamp) << i;
      }
      EXPECT_FALSE(frames[i].bodyFrameData.empty()) << i;
      Texture2D picture;
      const bool decoded = ImageCodec::LoadImage(picture, frames[i].colorFrameData.span());
      EXPECT_TRUE(decoded) << "frame " << i;
      // The size means something only for a picture that was decoded. One of the wrong size is
      // saved as an artifact, so that the failure can be looked at.
      if (decoded && (picture.Width() != 1280 || picture.Height() != 720)) {
        ADD_FAILURE() << "frame " << i << " is " << picture.Width() << " x " << picture.Height() << ", written to "
                      << WriteArtifact(name + "-frame-" + std::to_string(i), picture);
      }
    }
  }

  fs::path scenePath, shots;
};

TEST_F(BoothServerTest, AWholeVisitEndsWithTheMovieInTheVisitorsMediaList) {
  // The first login is meant to fail. "wrong password" has 14 characters, hence 14 Backspaces
  // before the right one is typed; the email stays as it was.
  const auto script =
      LogIn("wrong password") +
      std::vector<json>{{{"wait", "login"}, {"timeout", 10}},
                        {{"click", "LoginPassword"}}} +
      std::vector<json>(14, {{"key", "Backspace"}}) +
      std::vector<json>{{{"type", kPassword}}, {{"click", "LoginButton"}}, {{"wait", "catalogue"}, {"timeout", 20}}} +
      NewVisitor() +
      std::vector<json>{{{"wait", "garment"}, {"timeout", 20}},  // the first of the list, once the visitor is there
                        {{"click", "GarmentButton#2"}},
                        {{"screenshot", "recorder.png"}},
                        {{"wait", "garment"}, {"timeout", 20}},  // the swipe: the next one
                        {{"click", "RecordButton"}},
                        {{"wait", "thinned"}, {"timeout", 20}},
                        {{"click", "YesButton"}},
                        {{"wait", "uploaded"}, {"timeout", 30}},
                        {{"click", "OkButton"}},
                        {{"quit", true}}};
  // 60 s keeps the visitor in view far beyond the 2 s recording, so the duration is what stops it.
  const BoothRun run = Booth(script, 60.0, server->Url());
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;

  const auto logins = run.Named("login");
  ASSERT_EQ(logins.size(), 2u) << run.Events();
  EXPECT_FALSE(logins[0]["ok"]) << "the wrong password is refused";
  EXPECT_TRUE(logins[1]["ok"]);
  EXPECT_EQ(run.log.find(kPassword), std::string::npos) << "the password is never logged";
  EXPECT_EQ(run.Events().find(kPassword), std::string::npos) << "nor printed";

  ASSERT_EQ(run.Named("catalogue").size(), 1u);
  EXPECT_EQ(run.Named("catalogue")[0]["garments"], 1);
  const auto garments = run.Named("garment");
  // One for the garment worn first, one for the click on the second button and one for the swipe.
  ASSERT_EQ(garments.size(), 3u) << run.Events();
  EXPECT_EQ(garments[0]["name"], "Bar Jacket") << "the downloaded garment comes first";
  EXPECT_EQ(garments[1]["name"], "T-shirt") << "then the built-in ones";
  EXPECT_EQ(garments[2]["name"], "Jacket") << "a swipe to the left wears the next";

  const auto recording = run.Named("recording");
  // One event for the start and one for the stop.
  ASSERT_EQ(recording.size(), 2u);
  EXPECT_EQ(recording[1]["state"], "stopped");
  EXPECT_NEAR(recording[1]["seconds"].get<double>(), kDuration, 0.1) << "stopped by the duration";
  // Compared with the frames really recorded, not with the ideal 60: if 58 were recorded, 28 to 30
  // may remain.
  EXPECT_NEAR(run.Named("thinned")[0]["frames"].get<double>(), recording[1]["frames"].get<double>() * kQuality, 1.0);
  const int uploadedId = run.Named("uploaded").at(0)["id"];
  EXPECT_GT(uploadedId, 0);

  Texture2D screenshot;
  // The pointer is tested before it is used, so a screenshot that was not written fails the
  // assertion below instead of crashing.
  const auto png = Files::ReadAllBytes((shots / "recorder.png").string());
  ASSERT_TRUE(png && ImageCodec::LoadImage(screenshot, *png)) << "the script's screenshot";
  EXPECT_EQ(screenshot.Width(), 270);
  EXPECT_EQ(screenshot.Height(), 480);

  const auto movies = VisitorMovies();
  ASSERT_EQ(movies.size(), 1u);
  ExpectRecorded(movies[0], "visit");
}

TEST_F(BoothServerTest, TheVisitorLeavingStopsTheRecordingAndAMovieSavedWhileTheServerIsDownIsUploadedLater) {
  // The slider click replaces the 2 s duration by about 60 s, so only the visitor leaving at 4 s
  // can end this recording early. There is no second login after the outage: the token from before
  // has to work on the restarted server.
  const auto script =
      LogIn(kPassword) + std::vector<json>{{{"wait", "catalogue"}, {"timeout", 20}}} + NewVisitor() +
      std::vector<json>{{{"wait", "garment"}, {"timeout", 20}},
                        {{"click", "LengthSlider"}},  // the middle of 1 .. 120 s: longer than the visit
                        {{"click", "RecordButton"}},
                        {{"wait", "thinned"}, {"timeout", 30}},
                        {{"click", "YesButton"}, {"after", 0.5}},  // upload: the server is down by now
                        {{"click", "YesButton"}, {"after", 1.5}},  // "Can't reach network, save video?"
                        {{"wait", "saved"}, {"timeout", 10}},
                        {{"click", "OkButton"}},
                        {{"click", "BackButton"}, {"after", 1.5}},  // the server is back by then
                        {{"wait", "screen"}, {"timeout", 10}},
                        {{"click", "UploadLastButton"}, {"after", 0.5}},
                        {{"wait", "uploaded"}, {"timeout", 30}},
                        {{"click", "OkButton"}},
                        {{"quit", true}}};
  const std::string url = server->Url();
  // Kept from the first server, because the booth goes on using the address it was started with.
  const int port = server->Port();
  bool stopped = false;
  const BoothRun run = Booth(script, 4.0, url, [&](const json& e) {
    if (e["event"] == "thinned") {
      // "thinned" comes just before the question whether to upload. The script waits half a second
      // before it answers Yes, which leaves time for the server to stop.
      server->Stop(SIGTERM);
      stopped = true;
    } else if (e["event"] == "saved") {
      // Same database and same port, so the operator, the token and the address remain valid. The
      // new process is created before the old object is destroyed, so the port has to be free
      // already through the Stop above.
      server = std::make_unique<ServerProcess>(*db, std::vector<std::string>{}, port);
    }
  });
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(server->Started()) << server->Log();

  const auto recording = run.Named("recording");
  ASSERT_EQ(recording.size(), 2u) << run.Events();
  // The visitor is gone at 4 s of the scene, while the length set by the slider would allow about
  // a minute.
  EXPECT_LT(recording[1]["seconds"].get<double>(), 5.0) << "stopped when the visitor left, not at the length";
  bool askedToSave = false;
  // Other dialogues appear during the run too, so it is enough that one of them has this text.
  for (const auto& d : run.Named("dialogue")) askedToSave |= d["text"] == "Can't reach network, save video?";
  EXPECT_TRUE(askedToSave) << run.Events();
  const std::string file = run.Named("saved").at(0)["file"];
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::path(file).parent_path(), dir / "data");
  // Exactly one: the attempt during the outage must not be reported as uploaded.
  ASSERT_EQ(run.Named("uploaded").size(), 1u) << run.Events();

  BodyAndImageMovie saved;
  saved.Load(file);
  const auto movies = VisitorMovies();
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(movies[0].FrameCount(), saved.FrameCount()) << "the saved movie went up from the start screen";
  // Two empty movies would also have equal frame counts, so the comparison above needs this check.
  EXPECT_GT(saved.FrameCount(), 0);
}

// The operator logs out: the server ends the booth's token, the login dialogue opens again and a
// new login works.
TEST_F(BoothServerTest, LoggingOutEndsTheTokenOnTheServerAndAsksForTheLoginAgain) {
  // The second LogIn types both fields in full, which works only if the dialogue opens empty after
  // the logout.
  const auto script = LogIn(kPassword) +
                      std::vector<json>{{{"wait", "catalogue"}, {"timeout", 20}},
                                        {{"click", "LogoutButton"}},
                                        {{"wait", "logout"}, {"timeout", 10}}} +
                      LogIn(kPassword) +
                      std::vector<json>{{{"wait", "catalogue"}, {"timeout", 20}}, {{"quit", true}}};
  const BoothRun run = Booth(script, 60.0, server->Url());
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  const auto logouts = run.Named("logout");
  ASSERT_EQ(logouts.size(), 1u) << run.Events();
  EXPECT_TRUE(logouts[0]["ok"]) << "the server took the booth's token back\n" << run.log;
  const auto logins = run.Named("login");
  ASSERT_EQ(logins.size(), 2u) << run.Events();
  EXPECT_TRUE(logins[1]["ok"]);
  EXPECT_EQ(run.Named("catalogue").size(), 2u) << "the new login fetches the catalogue again";
}

// With a display the booth opens its window at the asked portrait size, and the same script
// works through the window's input path.
TEST_F(BoothServerTest, WithADisplayTheBoothRunsInItsWindow) {
  const std::string xvfb = boothtest::XvfbForWindowTests();
  // Without ORVANE_NO_DISPLAY_TESTS=1 the helper has already recorded a failure, and skipping does
  // not take that back.
  if (xvfb.empty()) GTEST_SKIP();
  // Has to exist before the booth starts and to outlast its run, since the callback reads the
  // picture from it.
  render::test::VirtualDisplay display(xvfb);
  ASSERT_EQ(display.Error(), "");
  const auto script = LogIn(kPassword) + std::vector<json>{{{"wait", "catalogue"}, {"timeout", 20}}} + NewVisitor() +
                      std::vector<json>{{{"wait", "garment"}, {"timeout", 20}},
                                        {{"screenshot", "window.png"}, {"after", 0.3}},
                                        {{"quit", true}}};
  // The start screen's backdrop, as the display shows it.
  int backdrop = 0;
  const BoothRun run = Booth(
      script, 60.0, server->Url(),
      [&](const json& e) {
        Texture2D shown;
        // At "catalogue" the start screen is still up, because the script opens the visitor form
        // only after that event. A display that cannot be read adds nothing, and the count then
        // fails the check below.
        if (e["event"] != "catalogue" || !display.Read(270, 480, shown)) return;
        // Adds 1 for each pixel whose three channel differences from (31, 38, 51) sum to less than
        // 12: (33, 40, 55) gives 2 + 2 + 4 = 8 and counts, (35, 42, 55) gives 12 and does not.
        for (const Color32& p : shown.GetPixels32()) backdrop += std::abs(p.r - 31) + std::abs(p.g - 38) + std::abs(p.b - 51) < 12;
      },
      false);
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  // The start screen and then the recorder.
  EXPECT_EQ(run.Named("screen").size(), 2u);
  // A quarter of the window, 32400 of 129600 pixels, is enough, as widgets cover part of the
  // backdrop.
  EXPECT_GT(backdrop, 270 * 480 / 4) << "the display showed the start screen";
  Texture2D picture;
  const auto png = Files::ReadAllBytes((shots / "window.png").string());
  ASSERT_TRUE(png && ImageCodec::LoadImage(picture, *png));
  EXPECT_EQ(picture.Width(), 270);
  EXPECT_EQ(picture.Height(), 480);
}

}  // namespace
}  // namespace orvane
