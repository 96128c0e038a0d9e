// Accounts: tokens that end with a password change or on request, the login slow-down under
// concurrent guessing, the bound on password checks, visitor records that a booth cannot rewrite,
// and phone numbers written in different ways.
#include "ServerFixture.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace orvane::servertest {
namespace {

// Resident memory of a process in KiB: "VmHWM" (peak) or "VmRSS".
long MemoryKiB(pid_t pid, const std::string& field) {
  // Finds the line that starts with the field and a colon. For "VmRSS:   20480 kB" the number
  // parser skips the blanks, stops at the unit and yields 20480. A missing process or field gives
  // -1.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

class AccountsTest : public ServerTest {
 protected:
  // Runs `count` requests at once, each on its own connection; returns their statuses.
  std::vector<int> AtOnce(int count, const std::function<httplib::Result(int)>& request) {
    // Each thread writes only its own slot, so no lock is needed, and the vector keeps its size
    // while they run.
    std::vector<int> statuses(static_cast<size_t>(count), 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        // Each thread reports in and then spins until the last one has started, so the requests
        // leave together and not in the order of thread creation.
        ++ready;
        while (ready < count) std::this_thread::yield();
        // Without an HTTP answer the status stays 0, which callers count separately from refusals.
        auto res = request(i);
        statuses[static_cast<size_t>(i)] = res ? res->status : 0;
      });
    }
    for (auto& t : threads) t.join();
    return statuses;
  }

  // Sends a GET with the token; 0 means that no answer came. Tests use it mostly to see whether a
  // token is still accepted.
  int StatusWith(const std::string& path, const std::string& token) {
    auto res = Client().Get(path, Bearer(token));
    return res ? res->status : 0;
  }

  httplib::Result SendVisitorPassword(const std::string& booth, const std::string& phone) {
    return Client().Post("/api/booth/visitor-password", Bearer(booth), httplib::Params{{"phone", phone}});
  }

  // The password in a message the server sent.
  static std::string PasswordIn(const std::string& message) {
    // Takes the text between this phrase and the next space, or up to the end if no space follows.
    // A message without the phrase gives an empty string, which the callers' length check catches.
    const std::string lead = "try-on movies: ";
    const size_t at = message.find(lead);
    if (at == std::string::npos) return {};
    return message.substr(at + lead.size(), message.find(' ', at + lead.size()) - at - lead.size());
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// Guesses one visitor's password from 64 threads at once; counting failures must hold up when the
// tries overlap, not just when they come one after another.
TEST_F(AccountsTest, ConcurrentWrongLoginsGetAtMostTheAllowedChecks) {
  // Tries that the listen queue makes wait for a second connection attempt still fall in the wait.
  StartServer({"--threads", "64", "--login-first-wait-ms", "60000"});
  MobileLogin("+4900000", "warm-up");  // the HTTP client's own first-use set-up, before threads share it
  // Five free failures and then one more before the first wait: six checks of 64 tries.
  const auto statuses = AtOnce(64, [&](int i) { return MobileLogin(kVisitorPhone, "guess-" + std::to_string(i)); });
  // A 401 stands for a password that was checked, a 429 for a try turned away by the slow-down,
  // and 0 for a connection without an answer.
  const auto checked = std::count(statuses.begin(), statuses.end(), 401);
  EXPECT_LE(checked, 6);
  // Keeps the upper bound from passing merely because no try got through.
  EXPECT_GE(checked, 1);
  std::string all;
  for (int s : statuses) all += std::to_string(s) + " ";
  // The three outcomes have to add up to 64, so another status, such as a server error, fails the
  // test and the list of statuses shows which.
  EXPECT_EQ(checked + std::count(statuses.begin(), statuses.end(), 429) + std::count(statuses.begin(), statuses.end(), 0),
            64)
      << all;
}

TEST_F(AccountsTest, PasswordChecksAtOnceAreBounded) {
#if defined(__SANITIZE_ADDRESS__)
  // Freed check memory would wait in the sanitizer's quarantine instead of going back.
  const char* given = std::getenv("ASAN_OPTIONS");
  // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
  const std::string previous = given ? given : "";
  // The server inherits the environment when it starts, so the option is set just before and put
  // back right after. It is appended to the given options to keep those.
  setenv("ASAN_OPTIONS", (previous + ":quarantine_size_mb=1").c_str(), 1);
  StartServer({"--threads", "40", "--password-checks", "2"});
  setenv("ASAN_OPTIONS", previous.c_str(), 1);
#else
  StartServer({"--threads", "40", "--password-checks", "2"});
#endif
  MobileLogin("+4900000", "warm-up");
  // Read after the warm-up login, so memory the server took for its first request belongs to the
  // baseline and not to the growth measured later.
  const long before = MemoryKiB(server->Pid(), "VmRSS");
  {
    // On Linux, writing 5 here resets the peak to the current resident size, so an earlier peak
    // does not count. The block closes the file, which flushes the write before the logins begin.
    std::ofstream reset("/proc/" + std::to_string(server->Pid()) + "/clear_refs");
    reset << "5";
  }
  // 32 logins of unknown accounts (no slow-down between them): each check takes about 19 MiB.
  const auto statuses = AtOnce(32, [&](int i) { return MobileLogin("+49100" + std::to_string(i), "guess"); });
  // (A connection the listen queue refused has status 0.)
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401) + std::count(statuses.begin(), statuses.end(), 0), 32);
  // The peak only says something about the bound if enough logins really reached a check.
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), 401), 8);
  // Two checks at about 19 MiB need some 38 MiB and 32 would need about 608, so the limit of 160
  // MiB separates the two with room for other memory.
  const long peak = MemoryKiB(server->Pid(), "VmHWM");
  // MemoryKiB returns -1 when it cannot read the value, which would make the differences
  // meaningless.
  ASSERT_GT(before, 0);
#if defined(__SANITIZE_THREAD__)
  const long scale = 4;  // the sanitizer's shadow of every byte the checks touch
#else
  const long scale = 1;
#endif
  // Two checks at once: well below the ~600 MiB of 32.
  EXPECT_LT(peak - before, scale * 160 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
  // Measures the current size instead of the peak: after the logins at most 64 MiB may remain
  // above the baseline, or 256 MiB with the larger scale.
  EXPECT_LT(MemoryKiB(server->Pid(), "VmRSS") - before, scale * 64 * 1024) << "check memory is given back";
}

TEST_F(AccountsTest, TokensEndWithAPasswordChangeOrWhenRevoked) {
  StartServer();
  const auto booth = BoothToken();
  // Brings the visitor's number into the database, which starts without visitors, before a
  // password is set for it.
  UploadMovie(booth, MovieBytes(1));
  SetVisitorPassword();
  const auto mobile = MobileToken();
  // Shows that both tokens work first; a later 401 could otherwise come from a token that was
  // never valid.
  ASSERT_EQ(StatusWith("/api/booth/events", booth), 200);
  ASSERT_EQ(StatusWith("/api/mobile/media", mobile), 200);

  // Adding an operator who already exists sets a new password, and the running server must then
  // refuse the old token.
  ASSERT_EQ(db->Admin({"add-operator", kOperatorEmail, "a-new-password"}).exitCode, 0);
  EXPECT_EQ(StatusWith("/api/booth/events", booth), 401);
  ASSERT_EQ(db->Admin({"set-visitor-password", kVisitorPhone, "another-secret"}).exitCode, 0);
  EXPECT_EQ(StatusWith("/api/mobile/media", mobile), 401);

  // One way of revoking and which of the two tokens it should end; the other token must go on
  // working.
  struct Case {
    std::vector<std::string> args;
    bool endsBooth, endsMobile;
  };
  const Case cases[] = {
      {{"revoke-tokens", "--operator", kOperatorEmail}, true, false},
      {{"revoke-tokens", "--visitor", kVisitorPhone}, false, true},
      {{"revoke-tokens", "--all"}, true, true},
  };
  for (const auto& c : cases) {
    // Fresh tokens for each case, since the case before has ended at least one of them.
    const auto boothNow = TokenOf(BoothLogin(kOperatorEmail, "a-new-password"), "booth");
    const auto mobileNow = TokenOf(MobileLogin(kVisitorPhone, "another-secret"), "mobile");
    const auto run = db->Admin(c.args);
    ASSERT_EQ(run.exitCode, 0) << c.args[1] << "\n" << run.output;
    EXPECT_EQ(StatusWith("/api/booth/events", boothNow), c.endsBooth ? 401 : 200) << c.args[1];
    EXPECT_EQ(StatusWith("/api/mobile/media", mobileNow), c.endsMobile ? 401 : 200) << c.args[1];
  }
  // Naming no target is a usage error with exit code 2, while an unknown operator is a failed
  // command with exit code 1.
  EXPECT_EQ(db->Admin({"revoke-tokens"}).exitCode, 2);
  EXPECT_EQ(db->Admin({"revoke-tokens", "--operator", "nobody@booth.example"}).exitCode, 1);
}

TEST_F(AccountsTest, BoothLogoutEndsTheBoothToken) {
  StartServer();
  const auto booth = BoothToken();
  ASSERT_EQ(StatusWith("/api/booth/events", booth), 200);
  EXPECT_EQ(StatusWith("/api/booth/logout", booth), 200);
  EXPECT_EQ(StatusWith("/api/booth/events", booth), 401);
  // The token has already ended here, yet logging out again succeeds, so a client may repeat the
  // request.
  EXPECT_EQ(StatusWith("/api/booth/logout", booth), 200) << "twice is fine";
  UploadMovie(BoothToken(), MovieBytes(1));
  SetVisitorPassword();
  const auto mobile = MobileToken();
  // Besides being refused, the attempt must leave the phone token working, which the next request
  // checks.
  EXPECT_EQ(StatusWith("/api/booth/logout", mobile), 401) << "a phone token is no booth token";
  EXPECT_EQ(StatusWith("/api/mobile/media", mobile), 200);
}

TEST_F(AccountsTest, ABoothSendsAOneTimePasswordThroughTheOutbox) {
  StartServer();
  const auto booth = BoothToken();
  UploadMovie(booth, MovieBytes(1));
  SetVisitorPassword();
  // Taken before the password is sent, to show later that sending one ends tokens issued earlier.
  const auto earlier = MobileToken();
  EXPECT_EQ(SendVisitorPassword(booth, "+49 99 1234")->status, 404) << "no such visitor";
  EXPECT_EQ(SendVisitorPassword(earlier, kVisitorPhone)->status, 401) << "booths only";

  // Written with spaces on purpose: it must find the visitor stored as +4915112345678, and the
  // message below carries that stored form.
  auto sent = SendVisitorPassword(booth, "+49 151 1234 5678");
  ASSERT_EQ(sent->status, 200) << sent->body;
  // The outbox lies beside the file folder, with its name extended: "files" becomes
  // "files.outbox".
  const auto outbox = std::filesystem::path(db->Files().string() + ".outbox");
  std::vector<std::filesystem::path> messages;
  for (const auto& entry : std::filesystem::directory_iterator(outbox)) messages.push_back(entry.path());
  // Exactly one message also shows that the two refused requests above left none behind.
  ASSERT_EQ(messages.size(), 1u);
  // The message holds a password, so other users of the machine must not be able to read it.
  EXPECT_EQ(std::filesystem::status(messages[0]).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  const std::string message = ReadFile(messages[0]);
  EXPECT_EQ(message.rfind(std::string("To: ") + kVisitorPhone + "\n", 0), 0u) << message;
  const std::string password = PasswordIn(message);
  ASSERT_EQ(password.size(), 10u) << message;
  EXPECT_EQ(sent->body.find(password), std::string::npos) << "the booth never sees it";

  EXPECT_EQ(StatusWith("/api/mobile/media", earlier), 401) << "a new password ends earlier tokens";
  EXPECT_EQ(MobileLogin(kVisitorPhone, kVisitorPassword)->status, 401) << "and replaces the earlier password";
  EXPECT_EQ(MobileLogin(kVisitorPhone, password)->status, 200);
  // The order matters: the login just before uses the password up, so the same one is now refused.
  EXPECT_EQ(MobileLogin(kVisitorPhone, password)->status, 401) << "it logs in once";
  // The password must not show up in the server's output either.
  EXPECT_EQ(server->Log().find(password), std::string::npos) << server->Log();
}

TEST_F(AccountsTest, TheNotifierCommandGetsThePhoneAsAnArgumentAndTheMessageOnStdin) {
  const auto script = db->Folder() / "notify.sh";
  const auto out = db->Folder() / "notified";
  // The script writes its arguments one per line into one file and its stdin into another, then
  // exits with the code in NOTIFY_EXIT, which lets the test choose success or failure.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out.string() << ".args'\ncat > '" << out.string()
                        << ".stdin'\nexit \"$NOTIFY_EXIT\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // Has to be set before the server starts, because the server takes over the environment at that
  // moment and the script gets it from there.
  setenv("NOTIFY_EXIT", "0", 1);
  // The words behind the program become its first arguments and the phone number follows them,
  // giving --via, test and the number on three lines.
  StartServer({"--notifier", script.string() + " --via test"});
  const auto booth = BoothToken();
  UploadMovie(booth, MovieBytes(1));
  SetVisitorPassword();
  ASSERT_EQ(SendVisitorPassword(booth, kVisitorPhone)->status, 200);
  EXPECT_EQ(ReadFile(out.string() + ".args"), std::string("--via\ntest\n") + kVisitorPhone + "\n");
  const std::string password = PasswordIn(ReadFile(out.string() + ".stdin"));
  ASSERT_EQ(password.size(), 10u);
  EXPECT_EQ(MobileLogin(kVisitorPhone, password)->status, 200);

  // A notifier that fails: 502, and the visitor keeps the password they have.
  setenv("NOTIFY_EXIT", "3", 1);
  // The restart is what makes the new exit code take effect; afterwards the variable can be
  // removed here, as the server keeps its own copy.
  StartServer({"--notifier", script.string()});
  unsetenv("NOTIFY_EXIT");
  EXPECT_EQ(SendVisitorPassword(BoothToken(), kVisitorPhone)->status, 502);
  // Waits for the line instead of reading the log at once, since it may be written after the
  // answer has gone out.
  EXPECT_TRUE(server->WaitForLog("the notifier failed (exit code 3)")) << server->Log();
  SetVisitorPassword();
  EXPECT_EQ(MobileLogin(kVisitorPhone, kVisitorPassword)->status, 200);
}

TEST_F(AccountsTest, UploadsKeepTheVisitorsFirstNameAndEmail) {
  StartServer();
  const auto booth = BoothToken();
  UploadFields first;
  // The empty name leaves a gap that a later upload may fill, while the email is set from the
  // start.
  first.name = "";
  first.email = "first@mail.example";
  const auto movie = MovieBytes(1);
  first.media.assign(movie.begin(), movie.end());
  ASSERT_EQ(Upload(booth, first)->status, 201);
  // Another booth's upload under the same number fills in the empty name, changes nothing else.
  UploadFields second = first;
  second.name = "Vera Visitor";
  second.email = "someone-else@mail.example";
  const auto other = MovieBytes(2);
  second.media.assign(other.begin(), other.end());
  ASSERT_EQ(Upload(booth, second)->status, 201);
  UploadFields third = second;
  // The name is no longer empty by now, so this one must not replace it.
  third.name = "Mallory";
  const auto another = MovieBytes(3);
  third.media.assign(another.begin(), another.end());
  ASSERT_EQ(Upload(booth, third)->status, 201);

  SetVisitorPassword();
  auto login = MobileLogin(kVisitorPhone, kVisitorPassword);
  ASSERT_EQ(login->status, 200);
  const auto user = nlohmann::json::parse(login->body).at("user");
  EXPECT_EQ(user.at("name"), "Vera Visitor");
  EXPECT_EQ(user.at("email"), "first@mail.example");

  // The visitor changes them with their own token; that change stays too.
  const auto mobile = TokenOf(login, "mobile");
  // Sends only the email; the name missing from the request must stay as it was.
  auto changed = Client().Post("/api/mobile/profile", Bearer(mobile), httplib::Params{{"email", "vera@mail.example"}});
  ASSERT_EQ(changed->status, 200) << changed->body;
  EXPECT_EQ(nlohmann::json::parse(changed->body)["user"]["email"], "vera@mail.example");
  EXPECT_EQ(nlohmann::json::parse(changed->body)["user"]["name"], "Vera Visitor");
  // Only the visitor's own token may edit the profile, so the booth's is refused.
  EXPECT_EQ(Client().Post("/api/mobile/profile", Bearer(booth), httplib::Params{{"name", "x"}})->status, 401);
  // A control character in the name is rejected as invalid input.
  EXPECT_EQ(Client().Post("/api/mobile/profile", Bearer(mobile), httplib::Params{{"name", "a\x01"}})->status, 422);
  // Sends the first upload again, still with its old email, to show that it does not undo the
  // visitor's change.
  ASSERT_EQ(Upload(booth, first)->status, 201);
  auto again = MobileLogin(kVisitorPhone, kVisitorPassword);
  EXPECT_EQ(nlohmann::json::parse(again->body)["user"]["email"], "vera@mail.example");
}

TEST_F(AccountsTest, PhoneNumbersWrittenDifferentlyAreOneVisitor) {
  StartServer();
  const auto booth = BoothToken();
  int frames = 0;
  // Spaces, hyphens, brackets and a trailing blank all have to reduce to +43660123.
  for (const char* phone : {"+43 660 123", "+43-660-123", "+43 (660) 123 "}) {
    UploadFields fields;
    fields.phone = phone;
    // A different frame count each time gives three different movies, so the count of three below
    // stands for three uploads.
    const auto movie = MovieBytes(++frames);
    fields.media.assign(movie.begin(), movie.end());
    ASSERT_EQ(Upload(booth, fields)->status, 201) << phone;
  }
  // Uses yet another spelling, so the command line has to reduce numbers in the same way as the
  // uploads.
  ASSERT_EQ(db->Admin({"set-visitor-password", "+43 660123", kVisitorPassword}).exitCode, 0);
  auto login = MobileLogin("+43660123", kVisitorPassword);
  ASSERT_EQ(login->status, 200);
  EXPECT_EQ(nlohmann::json::parse(login->body).at("user").at("phone"), "+43660123");
  EXPECT_EQ(MediaList(TokenOf(login, "mobile")).at("result").size(), 3u);

  // With a region set, the national form is the same number too.
  ASSERT_EQ(db->Admin({"set-phone-region", "AT"}).exitCode, 0);
  // An unknown region is a usage error; AT stays in force, as the login below relies on it.
  EXPECT_EQ(db->Admin({"set-phone-region", "Atlantis"}).exitCode, 2);
  // Started again on the same database, so the visitor and password remain. In region AT the
  // leading 0 gives way to +43, which turns 0660 123 into +43660123.
  StartServer();
  EXPECT_EQ(MobileLogin("0660 123", kVisitorPassword)->status, 200);
}

}  // namespace
}  // namespace orvane::servertest
