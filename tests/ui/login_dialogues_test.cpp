// The login and new-visitor dialogues under pointer and keyboard input. The logins go to
// orvane-server on a free loopback port with a database of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "DialogueScreen.h"
#include "ServerHarness.h"
#include "app/server/ServerRequests.h"
#include "app/server/Utils.h"
#include "app/ui/MobileLoginDialogue.h"
#include "app/ui/NewUserSessionDialogue.h"
#include "app/ui/PCLoginDialogue.h"
#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"
#include "client_loopback/ClientFixture.h"

namespace orvane {
namespace {

using servertest::ServerProcess;
using servertest::TestDatabase;
using testing::StepUntil;

constexpr const char* kEmail = "operator@booth.example";
constexpr const char* kPassword = "booth p\xC3\xA4ss 7";  // 12 characters, 13 bytes
constexpr const char* kPhone = "+4915112345678";
constexpr const char* kVisitorPassword = "visitor-secret-9";

constexpr const char* kBooth = "Canvas/PCLoginDialogue/Panel/";
constexpr const char* kPhoneLogin = "Canvas/MobileLoginDialogue/Panel/";

// What the callbacks and the dialogue's own events saw, in order.
struct Calls {
  std::vector<std::string> seen;
  std::string token;

  // Records the dialogue's own events in the same list as the passed callbacks, so the order
  // between the two can be checked. The listeners keep a pointer to this object, which must still
  // exist when they fire.
  void Watch(LoginDialogue& d) {
    d.OnLogInSuccessEvent.AddListener([this] { seen.push_back("own success"); });
    d.OnLogInFailEvent.AddListener([this] { seen.push_back("own fail"); });
  }
  auto OnStart() {
    return [this](const std::string& id) { seen.push_back("start " + id); };
  }
  auto OnFail() {
    return [this](const std::string& err) { seen.push_back("fail " + err); };
  }
  template <typename Response>
  auto OnSuccess() {
    // Fits a response type with an api_token; the token is kept so a test can check that it stays
    // out of the log.
    return [this](const Response& r) {
      seen.push_back("success");
      token = r.api_token;
    };
  }
};

class LoginDialogues : public testing::DialogueScreenTest {
 protected:
  // The order matters: the admin commands fill the database before the server starts on it, and
  // the base address can be set once the server has a URL. A failed assertion here skips the test
  // body.
  void SetUp() override {
    DialogueScreenTest::SetUp();
    ASSERT_FALSE(servertest::ServerBinary().empty()) << "ORVANE_SERVER is not set";
    previousSink_ = Log::SetSink(&log);
    db = std::make_unique<TestDatabase>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Admin({"add-operator", kEmail, kPassword});
    Admin({"add-event", "Spring Fair"});
    server = std::make_unique<ServerProcess>(*db);
    ASSERT_TRUE(server->Started()) << server->Log();
    LinksData::SetBaseAddress(server->Url() + "/");
  }
  // The base address and the log sink are global and would reach the next test, and the sink is a
  // member of this fixture. The server stops before its database goes.
  void TearDown() override {
    LinksData::SetBaseAddress(LinksData::kDefaultBaseAddress);
    Log::SetSink(previousSink_);
    server.reset();
    db.reset();
  }

  void Admin(const std::vector<std::string>& args) {
    const auto r = db->Admin(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // Picks the id field by the panel, types both values and presses the button. An empty id leaves
  // the earlier one in place, which the second attempts rely on.
  void Login(const std::string& panel, const std::string& id, const std::string& password) {
    TypeInto(panel + (panel == kBooth ? "LoginEmail" : "LoginPhone"), id);
    TypeInto(panel + "LoginPassword", password);
    ClickAt(panel + "LoginButton");
  }
  bool RunUntil(const std::function<bool()>& done) { return StepUntil(engine, done); }
  // An absent object gives a readable text instead of a null access, so the comparison fails with
  // a clear message.
  std::string Shown(const std::string& path) {
    SceneObject* o = engine.Find(path);
    return o ? o->GetComponentInChildren<TextLabel>()->GetText() : "(missing)";
  }
  // The search goes on one character past the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  int Count(const std::string& text) {
    const std::string all = server->Log();
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // A visitor with a movie on the server and a phone password.
  void AddVisitor() {
    // The operator logs in first, because the upload helper is given just the movie and callbacks;
    // the token and the visitor's details reach it through AppData.
    auto request = server::BoothLoginRequest(kEmail, kPassword);
    request->Send();
    ASSERT_TRUE(RunUntil([&] { return request->IsDone(); }));
    std::string error;
    const auto booth = server::ReadBoothLogin(*request, error);
    ASSERT_TRUE(booth) << error;
    AppData::loginToken = booth->api_token;
    AppData::pcEventId = 1;
    AppData::sessionPhonenumber = kPhone;
    AppData::sessionEmail = "vera@mail.example";
    AppData::sessionUsername = "Vera";
    auto movie = testing::SampleMovie(2);
    bool uploaded = false;
    // A finished task may still have failed, so the flag set by the last callback tells success
    // apart. The lambda refers to a local, so the function must wait for the task before it
    // returns.
    const TaskHandle upload =
        engine.StartTask(Utils::MovieUploadHelper(movie, [] {}, [](const std::string&) {}, [&] { uploaded = true; }));
    ASSERT_TRUE(RunUntil([&] { return upload.IsDone(); }));
    ASSERT_TRUE(uploaded) << server->Log();
    Admin({"set-visitor-password", kPhone, kVisitorPassword});
  }

  CaptureLogSink log;
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<ServerProcess> server;

 private:
  LogSink* previousSink_ = nullptr;
};

TEST_F(LoginDialogues, BoothLoginCallsBackInOrderAndCloses) {
  Calls calls;
  const DialogueHandle h = manager->CreatePCLoginDialogue(calls.OnSuccess<PCLoginResponse>(), calls.OnFail(),
                                                          calls.OnStart());
  auto* d = h.As<PCLoginDialogue>();
  ASSERT_NE(d, nullptr);
  calls.Watch(*d);
  Login(kBooth, kEmail, kPassword);
  // Masked by character, not by byte: the password has 13 bytes but shows 12 asterisks, since the
  // umlaut takes two bytes. Text() still holds the real value.
  EXPECT_EQ(Shown(std::string(kBooth) + "LoginPassword"), "************");
  EXPECT_EQ(d->userpasswordInputField->Text(), kPassword);
  EXPECT_TRUE(d->IsLoggingIn());
  EXPECT_TRUE(d->useridInputField->readOnly);
  EXPECT_TRUE(d->userpasswordInputField->readOnly);
  EXPECT_FALSE(d->loginButton->interactable);

  ASSERT_TRUE(RunUntil([&] { return !h.IsOpen(); }));
  EXPECT_EQ(calls.seen, (std::vector<std::string>{std::string("start ") + kEmail, "success", "own success"}));
  EXPECT_GE(calls.token.size(), 32u);
  Frame();
  EXPECT_EQ(engine.Find("Canvas/PCLoginDialogue"), nullptr);
  EXPECT_TRUE(log.Contains("Succeed: "));
  // The outcome is logged, but neither the password nor the token may appear with it.
  EXPECT_FALSE(log.Contains(kPassword));
  EXPECT_FALSE(log.Contains(calls.token));
  EXPECT_EQ(server->Log().find(kPassword), std::string::npos);
}

TEST_F(LoginDialogues, WrongBoothPasswordShowsTheFailureAndKeepsTheDialogueForAnotherTry) {
  Calls calls;
  const DialogueHandle h = manager->CreatePCLoginDialogue(calls.OnSuccess<PCLoginResponse>(), calls.OnFail(),
                                                          calls.OnStart());
  auto* d = h.As<PCLoginDialogue>();
  calls.Watch(*d);
  Login(kBooth, kEmail, "not the password");
  // A refused login leaves the dialogue open, so the wait is for the end of the attempt and not
  // for the close.
  ASSERT_TRUE(RunUntil([&] { return !d->IsLoggingIn(); }));
  EXPECT_EQ(calls.seen, (std::vector<std::string>{std::string("start ") + kEmail,
                                                  "fail Network/Http error: HTTP error 401", "own fail"}));
  EXPECT_TRUE(h.IsOpen());
  EXPECT_EQ(Shown(std::string(kBooth) + "Status"), LoginDialogue::kFailedText);
  EXPECT_TRUE(log.Contains("Failed: Network/Http error: HTTP error 401"));
  EXPECT_FALSE(log.Contains("not the password"));
  EXPECT_FALSE(d->userpasswordInputField->readOnly);
  EXPECT_TRUE(d->loginButton->interactable);

  // The inputs are editable again: replace the password and log in.
  d->userpasswordInputField->SetText("");
  calls.seen.clear();
  Login(kBooth, "", kPassword);
  ASSERT_TRUE(RunUntil([&] { return !h.IsOpen(); }));
  EXPECT_EQ(calls.seen, (std::vector<std::string>{std::string("start ") + kEmail, "success", "own success"}));
  EXPECT_FALSE(log.Contains(kPassword));
}

TEST_F(LoginDialogues, PhoneLoginFailsWithoutPrefixThenSucceeds) {
  AddVisitor();
  Calls calls;
  MobileLoginResponse::User user;
  const DialogueHandle h = manager->CreateMobileLoginDialogue(
      [&](const MobileLoginResponse& r) {
        calls.seen.push_back("success");
        if (r.user) user = *r.user;
      },
      calls.OnFail(), calls.OnStart());
  auto* d = h.As<MobileLoginDialogue>();
  ASSERT_NE(d, nullptr);
  calls.Watch(*d);
  Login(kPhoneLogin, kPhone, "wrong");
  ASSERT_TRUE(RunUntil([&] { return !d->IsLoggingIn(); }));
  // One asterisk for each of the five letters, still there after the failure, so the field is
  // cleared before the next try.
  EXPECT_EQ(Shown(std::string(kPhoneLogin) + "LoginPassword"), "*****");
  d->userpasswordInputField->SetText("");
  Login(kPhoneLogin, "", kVisitorPassword);
  ASSERT_TRUE(RunUntil([&] { return !h.IsOpen(); }));
  // Both attempts are in one list. The phone login reports the bare HTTP error, whereas the booth
  // login puts "Network/Http error: " before it.
  EXPECT_EQ(calls.seen, (std::vector<std::string>{std::string("start ") + kPhone, "fail HTTP error 401", "own fail",
                                                  std::string("start ") + kPhone, "success", "own success"}));
  EXPECT_EQ(user.phone, kPhone);
  EXPECT_EQ(user.name, "Vera");
  EXPECT_FALSE(log.Contains(kVisitorPassword));
}

TEST_F(LoginDialogues, SecondClickWhileLoggingInSendsNothing) {
  Calls calls;
  const DialogueHandle h = manager->CreatePCLoginDialogue(calls.OnSuccess<PCLoginResponse>(), calls.OnFail(),
                                                          calls.OnStart());
  auto* d = h.As<PCLoginDialogue>();
  Login(kBooth, kEmail, kPassword);
  ClickAt(std::string(kBooth) + "LoginButton");
  // Calling the handlers directly bypasses the disabled button, so the dialogue itself has to
  // refuse a second request while one is running.
  d->OnloginClicked();
  d->StartLogin();
  ASSERT_TRUE(RunUntil([&] { return !h.IsOpen(); }));
  // The count is read from the server's log, so wait for its line first. The dialogue's own events
  // are not watched here, hence the shorter list below.
  ASSERT_TRUE(server->WaitForLog("POST /api/booth/login"));
  EXPECT_EQ(Count("POST /api/booth/login"), 1);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{std::string("start ") + kEmail, "success"}));
}

// Answers the booth login only when released, so the request is surely in flight.
struct HeldLogin {
  testing::LoopbackServer srv;
  std::promise<void> release;
  // Made from the promise above, so the order of these two members matters. The handler waits on
  // it in the server's thread.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> arrived{false}, answered{false};
  bool releasedOnce = false;

  HeldLogin() {
    srv.server.Post("/api/booth/login", [this](const httplib::Request&, httplib::Response& res) {
      arrived = true;
      released.wait();
      res.set_content(R"({"api_token":"held-token-0123456789"})", "application/json");
      answered = true;
    });
    srv.Start();
  }
  void Release() {
    // A promise throws when its value is set twice, so the flag lets the test and the destructor
    // both call this.
    if (!std::exchange(releasedOnce, true)) release.set_value();
  }
  // Frees a handler that still waits when a test stops early, as it would otherwise block for
  // good.
  ~HeldLogin() { Release(); }
};

TEST_F(LoginDialogues, ClosingDuringTheRequestCallsNothingBack) {
  HeldLogin held;
  // The login goes to the held server instead of the real one; TearDown puts the address back.
  LinksData::SetBaseAddress(held.srv.Base() + "/");
  Calls calls;
  const DialogueHandle h = manager->CreatePCLoginDialogue(calls.OnSuccess<PCLoginResponse>(), calls.OnFail(),
                                                          calls.OnStart());
  calls.Watch(*h.As<PCLoginDialogue>());
  Login(kBooth, kEmail, kPassword);
  ASSERT_TRUE(RunUntil([&] { return held.arrived.load(); }));
  h.Close();
  held.Release();
  while (!held.answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the answer is on its way
  // A late answer would be handled while the engine steps, so a few frames must pass before the
  // silence proves anything.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(engine.Find("Canvas/PCLoginDialogue"), nullptr);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{std::string("start ") + kEmail}));
  EXPECT_FALSE(log.Contains("Succeed"));
  EXPECT_FALSE(log.Contains("Failed"));
}

using NewVisitor = testing::DialogueScreenTest;

TEST_F(NewVisitor, PassesPhoneEmailAndNameThenCloses) {
  std::vector<std::string> got;
  const DialogueHandle h = manager->CreateNewUserSessionDialogue(
      [&](const std::string& phone, const std::string& email, const std::string& name) {
        got = {phone, email, name};
      });
  ASSERT_TRUE(h.IsOpen());
  const std::string panel = "Canvas/NewUserSessionDialogue/Panel/";
  TypeInto(panel + "VisitorName", "Vera Visitor");
  // OK is refused: the dialogue stays open, tells what is missing and keeps the typed name for the
  // second try.
  ClickAt(panel + "VisitorOk");  // no phone number yet
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(h.IsOpen());
  EXPECT_EQ(engine.Find(panel + "Status")->GetComponent<TextLabel>()->GetText(),
            NewUserSessionDialogue::kPhoneMissingText);
  TypeInto(panel + "VisitorPhone", kPhone);
  TypeInto(panel + "VisitorEmail", "vera@mail.example");
  ClickAt(panel + "VisitorOk");
  EXPECT_EQ(got, (std::vector<std::string>{kPhone, "vera@mail.example", "Vera Visitor"}));
  EXPECT_FALSE(h.IsOpen());
  Frame();
  EXPECT_EQ(engine.Find("Canvas/NewUserSessionDialogue"), nullptr);

  got.clear();
  // The frame above removed the earlier dialogue, so the same path now leads to this one.
  const DialogueHandle cancelled = manager->CreateNewUserSessionDialogue([&](auto&, auto&, auto&) { got = {"called"}; });
  ClickAt(panel + "VisitorCancel");
  EXPECT_FALSE(cancelled.IsOpen());
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace orvane
