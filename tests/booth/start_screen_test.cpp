// The booth's start screen against a loopback server that answers as a faulty or slow server
// may: the events body, the catalogue download across screen switches, the upload of the last
// movie (unreadable file, buttons while it runs, an expired login).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/booth/BoothScreens.h"
#include "app/booth/CatalogueDownload.h"
#include "app/garments/RawClothItemData.h"
#include "app/host/AppEvents.h"
#include "app/host/WidgetLookup.h"
#include "app/server/AppData.h"
#include "app/server/LinksData.h"
#include "app/ui/LoginAgain.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "engine/ui/UiInput.h"
#include "http/LoopbackServer.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::StepUntil;

// Runs the booth's start screen inside one engine and lets a loopback HTTP server give the replies
// a test wants. SetUp clears the static app state, registers the routes, points the links at the
// server and registers the screens. A test then sets the reply fields before it opens the screen,
// clicks real widgets, and steps the engine until an event or a dialogue shows that the exchange
// is over. The handlers run beside the test thread, so the request counters are atomic and the
// login list has a mutex.
class StartScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AppData and DownloadedAssets are static: without these resets a login, visitor or garment of
    // one test would still be there in the next.
    AppData::loggedIn = false;
    AppData::loginToken.clear();
    // The event test expects to find this 1 again after an unusable events body; the normal body
    // changes it to 7, its first id.
    AppData::pcEventId = 1;
    AppData::sessionUsername.clear();
    AppData::sessionPhonenumber.clear();
    AppData::lastRecordedVideoPath = "Assets/Resources/DefaultMovie.bytes";
    DownloadedAssets::items.clear();
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("orvane-start-screen-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto& s = server.server;
    s.Post("/api/booth/login", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(formMutex);
      loginForms.push_back(req.get_param_value("email") + "/" + req.get_param_value("password"));
      // Each login gets a token of its own, "token-1" and then "token-2", so a test can tell which
      // login an upload used. No password is refused here.
      ++logins;
      res.set_content(R"({"api_token": "token-)" + std::to_string(logins.load()) + "\"}", "application/json");
    });
    s.Get("/api/booth/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(eventsBody, "application/json");
    });
    s.Get("/api/booth/assets", [this](const httplib::Request&, httplib::Response& res) {
      ++catalogues;
      // Both addresses lead back to this server, so the thumbnail and the model file are fetched
      // from the routes below.
      res.set_content(R"({"result": [{"id": 5, "title": "Coat", "image_url": ")" + server.Url("/thumb") +
                          R"(", "file_url": ")" + server.Url("/coat.fbx") + "\"}]}",
                      "application/json");
    });
    s.Get("/thumb", [](const httplib::Request&, httplib::Response& res) {
      Texture2D t(8, 8);
      const auto jpeg = ImageCodec::EncodeToJPG(t, 75);
      res.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    });
    s.Get("/coat.fbx", [this](const httplib::Request&, httplib::Response& res) {
      // Only the model file is held back, which keeps the download in its running state after the
      // list itself has arrived.
      std::this_thread::sleep_for(std::chrono::milliseconds(fileDelayMs));
      res.set_content("not really a model", "application/octet-stream");
    });
    s.Post("/api/booth/bytes", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted before the token is looked at, so a refused upload counts as well.
      ++uploads;
      std::this_thread::sleep_for(std::chrono::milliseconds(uploadDelayMs));
      // The refusal comes after the delay, so the buttons stay locked long enough to be checked.
      // The initial "none" matches no token that the login route hands out.
      if (req.get_header_value("Authorization") == "Bearer " + expiredToken) {
        res.status = 401;
        return;
      }
      res.status = 201;
      res.set_content(R"({"result": {"id": 42}})", "application/json");
    });
    server.Start();
    LinksData::SetBaseAddress(server.Base());
    engine.SetScreenSize(540, 960);
    context.events = &events;
    context.settings.movieFolder = folder.string();
    RegisterBoothScreens(engine, context);
  }
  void TearDown() override {
    // The base address is static too and would otherwise still point at this test's server.
    LinksData::SetBaseAddress(LinksData::kDefaultBaseAddress);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  void Open() {
    engine.LoadScreen(kBoothStartScreen);
    engine.Step(0.02);
  }
  // Presses and releases the pointer at the widget's centre, so the click takes the input path
  // instead of calling a handler. A failed ASSERT leaves only this helper; the calling test goes
  // on.
  void Click(const std::string& widget) {
    std::string error;
    const auto hit = FindClickTarget(engine, engine.Input(), widget, error);
    ASSERT_TRUE(hit) << error;
    engine.Input().PointerDown(hit->center);
    engine.Input().PointerUp(hit->center);
    engine.Step(0.02);
  }
  // The click gives the input the focus, and the typed text goes to whichever input has it.
  void Type(const std::string& widget, const std::string& text) {
    Click(widget);
    engine.Input().Type(text);
  }
  void LogIn() {
    Type("LoginEmail", "op@booth.example");
    Type("LoginPassword", "secret");
    Click("LoginButton");
  }
  // Looks from 0, so an event from earlier in the test counts too; waiting twice for the same name
  // does not wait for a second one.
  bool Seen(const std::string& event) const { return events.SeenSince(event, 0); }
  bool Until(const std::function<bool()>& done) { return StepUntil(engine, done); }
  // The path must name an existing object that has a Button.
  Button* ButtonNamed(const std::string& path) { return engine.Find(path)->GetComponent<Button>(); }
  bool DialogueShown(const std::string& text) {
    for (TextLabel* label : engine.FindObjectsOfType<TextLabel>()) {
      if (label->text == text) return true;
    }
    return false;
  }

  testing::LoopbackServer server;
  Engine engine;
  EventLinePrinter events{nullptr, {}};
  BoothContext context;
  ScopedLogCapture log;
  fs::path folder;
  std::string eventsBody = R"({"result": [{"id": 7}, {"id": 9}]})";
  std::string expiredToken = "none";
  std::atomic<int> logins{0}, catalogues{0}, uploads{0};
  std::mutex formMutex;
  std::vector<std::string> loginForms;  // "email/password" of each login
  int fileDelayMs = 0, uploadDelayMs = 0;
};

TEST_F(StartScreenTest, AnEventsBodyThatIsNotJsonMeansTheDefaultEvent) {
  eventsBody = "<html>maintenance</html>";
  Open();
  LogIn();
  // Reaching the catalogue shows that the bad events body did not stop the login sequence.
  ASSERT_TRUE(Until([&] { return Seen("catalogue"); }));
  EXPECT_EQ(AppData::pcEventId, 1);
  EXPECT_TRUE(DialogueShown("Cannot get event id, using default event id"));
  EXPECT_FALSE(log.Contains("secret")) << "the password is never logged";
}

// An operator at a keyboard: Tab to the next input, Enter submits the login and the new visitor.
TEST_F(StartScreenTest, TabMovesBetweenInputsAndEnterSubmitsTheLoginAndTheNewVisitor) {
  Open();
  UiInput& input = engine.Input();
  Type("LoginEmail", "op@booth.example");
  input.Press(EditKey::Tab);
  input.Type("secret");
  input.Press(EditKey::Enter);
  input.Press(EditKey::Enter);  // a second Enter while the login runs sends nothing
  ASSERT_TRUE(Until([&] { return Seen("catalogue"); }));
  {
    // The exact list checks two things: a second request would add an entry, and a Tab that missed
    // the password would change the text.
    std::lock_guard lock(formMutex);
    EXPECT_EQ(loginForms, std::vector<std::string>{"op@booth.example/secret"}) << "one login, Tab moved to the password";
  }
  Click("NewVisitorButton");
  Type("VisitorName", "Vera");
  input.Press(EditKey::Tab);
  input.Type("+4915112345678");
  input.Press(EditKey::Tab);
  input.Type("vera@mail.example");
  input.Press(EditKey::Tab);  // after the last input: the first again
  ASSERT_TRUE(input.Focused());
  EXPECT_EQ(input.Focused()->GetSceneObject()->Name(), "VisitorName");
  input.Press(EditKey::Enter);
  ASSERT_TRUE(Until([&] { return engine.CurrentScreen() == kBoothRecorderScreen; }));
  EXPECT_EQ(AppData::sessionUsername, "Vera");
  EXPECT_EQ(AppData::sessionPhonenumber, "+4915112345678");
  EXPECT_EQ(AppData::sessionEmail, "vera@mail.example");
}

TEST_F(StartScreenTest, ResumingDuringTheDownloadNeitherCancelsItNorStartsASecond) {
  // Long enough to go to the recorder screen and back while the file is still on its way.
  fileDelayMs = 1500;
  Open();
  LogIn();
  ASSERT_TRUE(Until([&] { return CatalogueDownload::Instance(engine).GetState() == CatalogueDownload::State::Running; }));
  EXPECT_EQ(AppData::pcEventId, 7) << "the first event";
  EXPECT_FALSE(ButtonNamed("Canvas/NewVisitorButton")->interactable) << "no new visitor while downloading";
  // Set directly, because the button that opens the visitor form is disabled during the download.
  AppData::sessionUsername = "Vera";  // a visitor of this booth day
  Click("ResumeButton");
  ASSERT_TRUE(Until([&] { return engine.CurrentScreen() == kBoothRecorderScreen; }));
  engine.LoadScreen(kBoothStartScreen);  // back before the download ended
  engine.Step(0.02);
  // The start screen has been loaded anew, so it must take the button's state from the download
  // that is still running.
  EXPECT_FALSE(ButtonNamed("Canvas/NewVisitorButton")->interactable) << "the download still runs";
  ASSERT_TRUE(Until([&] { return Seen("catalogue"); }));
  EXPECT_TRUE(ButtonNamed("Canvas/NewVisitorButton")->interactable);
  EXPECT_EQ(catalogues.load(), 1);
  ASSERT_EQ(DownloadedAssets::items.size(), 1u);
  EXPECT_EQ(DownloadedAssets::items[0].title, "Coat");
  EXPECT_EQ(engine.Find("Canvas/StatusText")->GetComponent<TextLabel>()->text, "Cloth now available!");
}

TEST_F(StartScreenTest, AnUnreadableSavedMovieIsRefusedBeforeTheUpload) {
  const std::string broken = (folder / "Movie_11_111.bytes").string();
  ASSERT_TRUE(Files::WriteAllText(broken, "not a movie"));
  AppData::lastRecordedVideoPath = broken;
  AppData::sessionUsername = "Vera";
  Open();
  LogIn();
  ASSERT_TRUE(Until([&] { return Seen("catalogue"); }));
  Click("UploadLastButton");
  // No waiting here: the refusal must come within the single step that Click runs.
  EXPECT_TRUE(Seen("error"));
  // A few more frames, in which an upload started by mistake could still reach the server.
  for (int i = 0; i < 10; ++i) engine.Step(0.02);
  EXPECT_EQ(uploads.load(), 0);
  EXPECT_TRUE(ButtonNamed("Canvas/UploadLastButton")->interactable);
}

TEST_F(StartScreenTest, StartAndResumeWaitForTheUploadAndAnExpiredLoginAsksToLogInAgain) {
  uploadDelayMs = 600;
  expiredToken = "token-1";  // the first login's token has expired by the upload
  AppData::sessionUsername = "Vera";
  Open();
  LogIn();
  ASSERT_TRUE(Until([&] { return Seen("catalogue"); }));
  Click("UploadLastButton");  // no saved movie: the built-in default movie
  EXPECT_FALSE(ButtonNamed("Canvas/NewVisitorButton")->interactable);
  EXPECT_FALSE(ButtonNamed("Canvas/ResumeButton")->interactable);
  EXPECT_FALSE(ButtonNamed("Canvas/UploadLastButton")->interactable);
  ASSERT_TRUE(Until([&] { return DialogueShown(kLoginExpiredQuestion); }));
  EXPECT_TRUE(ButtonNamed("Canvas/NewVisitorButton")->interactable);
  Click("YesButton");
  // This login receives "token-2". The upload button is not clicked again, so the second upload
  // must follow from the login.
  LogIn();
  ASSERT_TRUE(Until([&] { return Seen("uploaded"); }));
  EXPECT_EQ(uploads.load(), 2) << "refused once, then sent again with the new token";
  EXPECT_EQ(AppData::loginToken, "token-2");
  EXPECT_TRUE(DialogueShown("Upload Success !"));
}

}  // namespace
}  // namespace orvane
