// What the server refuses: bad credentials and tokens, crossed token kinds, expired tokens, bad
// upload fields, broken movies, oversized bodies, guessed or crafted file paths, login guessing.
#include "ServerFixture.h"

#include <algorithm>
#include <thread>

namespace orvane::servertest {
namespace {

// One chunk of a chunked body.
std::string Chunk(const std::string& data) {
  // The length goes out in hex: 65536 bytes are announced as "10000". Pass no empty data, because
  // a chunk of length 0 ends the body.
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping matches would count as
  // well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RefusalsTest : public ServerTest {
 protected:
  // The visitor exists and has a password; returns a booth and a mobile token.
  std::pair<std::string, std::string> BothTokens() {
    // The order is fixed: the upload creates the visitor, the password needs that visitor, and the
    // mobile login needs the password. It leaves one movie and its thumbnail stored, which the
    // callers' counts rely on.
    const auto booth = BoothToken();
    UploadMovie(booth, MovieBytes(1));
    SetVisitorPassword();
    return {booth, MobileToken()};
  }
};

TEST_F(RefusalsTest, BadCredentialsAre401AndMissingFields422) {
  StartServer();
  UploadMovie(BoothToken(), MovieBytes(1));  // the visitor now exists, still without a password
  struct Case {
    const char* path;
    httplib::Params form;
    int status;
  };
  // A field that is present but empty is a failed login (401); a field that is missing or far too
  // long is a malformed request (422). The first row needs a visitor without a password, so
  // SetVisitorPassword must stay below the loop.
  const Case cases[] = {
      {"/api/mobile/login", {{"phone", kVisitorPhone}, {"password", "anything"}}, 401},  // no password set yet
      {"/api/booth/login", {{"email", kOperatorEmail}, {"password", "wrong"}}, 401},
      {"/api/booth/login", {{"email", "nobody@booth.example"}, {"password", kOperatorPassword}}, 401},
      {"/api/booth/login", {{"email", kOperatorEmail}, {"password", ""}}, 401},
      {"/api/booth/login", {{"email", kOperatorEmail}}, 422},
      {"/api/booth/login", {{"password", kOperatorPassword}}, 422},
      {"/api/booth/login", {{"email", std::string(300, 'a')}, {"password", "x"}}, 422},
      {"/api/mobile/login", {{"phone", kVisitorPhone}}, 422},
  };
  for (const auto& c : cases) {
    auto res = Client().Post(c.path, {{"Accept", "application/json"}}, c.form);
    ASSERT_TRUE(res) << c.path;
    // The form is a multimap sorted by key, so the value printed is that of the first key in the
    // alphabet: the email if there is one, else the password, else the phone.
    EXPECT_EQ(res->status, c.status) << c.path << " " << (c.form.empty() ? "" : c.form.begin()->second);
    EXPECT_EQ(res->body.find("api_token"), std::string::npos);
  }
  SetVisitorPassword();
  EXPECT_EQ(MobileLogin(kVisitorPhone, "wrong-password")->status, 401);
  // An unknown phone number gets the same status as a wrong password, so the status does not tell
  // which numbers are registered.
  EXPECT_EQ(MobileLogin("+0000", kVisitorPassword)->status, 401);
  EXPECT_EQ(MobileLogin(kVisitorPhone, kVisitorPassword)->status, 200);
}

TEST_F(RefusalsTest, TokensWorkOnlyOnTheirOwnSide) {
  StartServer();
  const auto [booth, mobile] = BothTokens();
  // The upload itself is sound, so a 401 for it can only come from the token.
  UploadFields fields;
  const auto movie = MovieBytes(1);
  fields.media.assign(movie.begin(), movie.end());
  // Long enough and made only of characters a token may hold, so it tests the lookup of an unknown
  // token; "abc" below covers one that is too short.
  const std::string garbage(43, 'A');
  struct Case {
    std::string what;
    httplib::Headers headers;
  };
  // The last row sends a valid booth token under the Basic scheme: the token alone is not enough,
  // the scheme has to be Bearer.
  const std::vector<Case> bad = {
      {"none", {}},
      {"unknown", Bearer(garbage)},
      {"short", Bearer("abc")},
      {"not bearer", {{"Authorization", "Basic " + booth}}},
  };
  for (const auto& c : bad) {
    for (const char* path : {"/api/booth/events", "/api/booth/assets", "/api/mobile/media", "/api/mobile/logout"}) {
      EXPECT_EQ(Client().Get(path, c.headers)->status, 401) << c.what << " " << path;
    }
    EXPECT_EQ(Client().Post("/api/booth/bytes", c.headers, fields.Items())->status, 401) << c.what;
  }
  // Crossed kinds.
  EXPECT_EQ(Client().Get("/api/mobile/media", Bearer(booth))->status, 401);
  EXPECT_EQ(Client().Get("/api/mobile/logout", Bearer(booth))->status, 401);
  EXPECT_EQ(Client().Get("/api/booth/events", Bearer(mobile))->status, 401);
  EXPECT_EQ(Client().Get("/api/booth/assets", Bearer(mobile))->status, 401);
  EXPECT_EQ(Upload(mobile, fields)->status, 401);
  // The refused logout did not revoke the booth token; each still works where it belongs.
  EXPECT_EQ(Client().Get("/api/booth/events", Bearer(booth))->status, 200);
  EXPECT_EQ(Client().Get("/api/mobile/media", Bearer(mobile))->status, 200);
  EXPECT_EQ(db->StoredNames().size(), 2u) << "only the first upload stored its movie and thumbnail";
}

TEST_F(RefusalsTest, ExpiredTokensAreRefused) {
  // Two-second lifetimes.
  StartServer({"--booth-token-hours", "0.000556", "--mobile-token-days", "0.0000232"});
  // The booth token is issued first, and its two seconds already run during the upload, the
  // password command and the mobile login. Slower steps in BothTokens would make the two checks
  // for 200 fail. The lifetimes are 0.000556 h * 3600 = 2.0016 s and 0.0000232 days * 86400 =
  // 2.0045 s.
  const auto [booth, mobile] = BothTokens();
  EXPECT_EQ(Client().Get("/api/booth/events", Bearer(booth))->status, 200);
  EXPECT_EQ(Client().Get("/api/mobile/media", Bearer(mobile))->status, 200);
  // More than a second beyond both lifetimes, so the result does not hang on rounding to whole
  // seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(Client().Get("/api/booth/events", Bearer(booth))->status, 401);
  EXPECT_EQ(Client().Get("/api/mobile/media", Bearer(mobile))->status, 401);
  EXPECT_EQ(Client().Get("/api/booth/events", Bearer(BoothToken()))->status, 200) << "a new login works";
}

TEST_F(RefusalsTest, BadUploadFieldsAre422AndStoreNothing) {
  StartServer();
  const auto booth = BoothToken();
  const auto movie = MovieBytes(4, 300);
  const std::string good(movie.begin(), movie.end());
  using Edit = std::function<void(httplib::MultipartFormDataItems&)>;
  // The returned function runs long after set() has returned, so it captures the name and the
  // value by copy; references would dangle. The name is kept as a pointer, which is fine for the
  // string literals used here.
  auto set = [](const char* name, std::string value) -> Edit {
    return [=](httplib::MultipartFormDataItems& items) {
      for (auto& item : items) {
        if (item.name == name) item.content = value;
      }
    };
  };
  // Removes the part altogether, unlike set(name, ""), which sends it empty; the table tries both
  // for the phone and the media.
  auto drop = [](const char* name) -> Edit {
    return [=](httplib::MultipartFormDataItems& items) {
      std::erase_if(items, [&](const auto& item) { return item.name == name; });
    };
  };
  struct Case {
    const char* what;
    Edit edit;
    const char* message;  // a word of the plain-text answer
  };
  // Each row spoils one thing in an otherwise sound upload, so the refusal can be pinned on it.
  // "1; DROP TABLE media" begins with the id of a real event, so the whole text has to be a
  // number. In "\xc3\x28" the first byte announces a two-byte character, and 0x28 cannot be its
  // second byte. Two movies in a row are refused because the second one counts as bytes after the
  // end of the first.
  const Case cases[] = {
      {"no phone part", drop("phone"), "phone"},
      {"empty phone", set("phone", ""), "phone"},
      {"no event_id", drop("event_id"), "event_id"},
      {"event_id not a number", set("event_id", "1; DROP TABLE media"), "event_id"},
      {"unknown event", set("event_id", "99"), "event"},
      {"wrong mime_type", set("mime_type", "video/mp4"), "mime_type"},
      {"control character in name", set("name", "Vera\r\nX-Injected: 1"), "name"},
      {"invalid UTF-8 in email", set("email", "\xc3\x28@mail.example"), "email"},
      {"field too long", set("name", std::string(5000, 'n')), "name"},
      {"no media", drop("media"), "media"},
      {"empty media", set("media", ""), "media"},
      {"media is not a movie", set("media", "just some bytes"), "movie"},
      {"movie cut short", set("media", good.substr(0, good.size() - 40)), "movie"},
      {"movie cut in its header", set("media", good.substr(0, 10)), "movie"},
      {"bytes after the movie", set("media", good + std::string(5000, 'x')), "after the end of the movie"},
      {"two movies", set("media", good + good), "after the end of the movie"},
      {"duplicate part",
       [&](httplib::MultipartFormDataItems& items) { items.push_back({"phone", "+1", "", ""}); }, "twice"},
  };
  for (const auto& c : cases) {
    UploadFields fields;
    fields.media = good;
    // Items are built afresh for every case, so one edit never carries over into the next.
    auto items = fields.Items();
    c.edit(items);
    auto res = Client().Post("/api/booth/bytes", Bearer(booth), items);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 422) << c.what << ": " << res->body;
    EXPECT_NE(res->body.find(c.message), std::string::npos) << c.what << ": " << res->body;
    // Among the cases is a name of 5000 characters, so an answer that echoed the field would break
    // this limit.
    EXPECT_LT(res->body.size(), 120u) << "a short message";
    // Checked inside the loop, so that a file left behind is reported with the case that left it.
    EXPECT_TRUE(db->StoredNames().empty()) << c.what;
  }
  // A body that is not multipart gets the same 422 as a bad field.
  auto plain = Client().Post("/api/booth/bytes", Bearer(booth), "event_id=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 422);
  // A sound upload still goes through afterwards.
  UploadFields fields;
  fields.media = good;
  EXPECT_EQ(Upload(booth, fields)->status, 201);
}

TEST_F(RefusalsTest, BodiesOverTheCapAre413) {
  // The cap covers the whole test: the first movie must come out above 200000 bytes and the last
  // one, with its other parts, below.
  StartServer({"--max-body", "200000"});
  const auto booth = BoothToken();
  UploadFields big;
  const auto movie = MovieBytes(10, 30000);
  big.media.assign(movie.begin(), movie.end());
  auto res = Upload(booth, big);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_TRUE(db->StoredNames().empty());
  // Without a length up front the cap holds as the chunks arrive.
  RawConnection raw(server->Port());
  ASSERT_TRUE(raw.Connected());
  // No Content-Length is sent, so the server cannot refuse from the header alone. The results of
  // these sends are not checked, because the server may answer and close before everything is
  // written.
  raw.Send("POST /api/booth/bytes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + booth +
           "\r\nContent-Type: multipart/form-data; boundary=xyz\r\nTransfer-Encoding: chunked\r\n\r\n");
  raw.Send(Chunk("--xyz\r\nContent-Disposition: form-data; name=\"media\"; filename=\"m\"\r\n\r\n"));
  // Three chunks make 196608 bytes, still under the cap of 200000 even with the part header; the
  // fourth crosses it. No closing chunk follows, so the 413 has to come from the count of bytes
  // received and not from the end of the body.
  for (int i = 0; i < 5; ++i) raw.Send(Chunk(std::string(64 * 1024, 'x')));
  EXPECT_NE(raw.ReadAll().find(" 413 "), std::string::npos);
  EXPECT_TRUE(db->StoredNames().empty());

  UploadFields small;
  const auto fits = MovieBytes(2, 1000);
  small.media.assign(fits.begin(), fits.end());
  EXPECT_EQ(Upload(booth, small)->status, 201);
}

// An upload sent in chunks is read only up to the cap; the answer then ends the connection, so
// the unread rest (here holding a request of its own) is never taken for a request.
TEST_F(RefusalsTest, ChunkedUploadOverTheCapEndsTheConnection) {
  StartServer({"--max-body", "100000"});
  const auto booth = BoothToken();
  // A complete request without a token. If the server took it for one, it would produce an answer
  // of its own, which the count below would show.
  const std::string inner = "GET /api/booth/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    std::string token;
    const char* status;
  };
  // The connection has to end for both kinds of refusal: the known token fails at the cap, the
  // unknown one is refused for itself, with 401 and not 413.
  for (const Case& c : {Case{booth, "413"}, Case{std::string(43, 'A'), "401"}}) {
    SCOPED_TRACE(c.status);
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Connected());
    // The first chunk alone, with 150000 bytes of filler, exceeds the cap of 100000. The inner
    // request then follows three times: twice as chunk data and once after the closing chunk,
    // where a server that kept the connection open would expect the next request.
    raw.Send("POST /api/booth/bytes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + c.token +
             "\r\nContent-Type: multipart/form-data; boundary=xyz\r\nTransfer-Encoding: chunked\r\n\r\n" +
             Chunk("--xyz\r\nContent-Disposition: form-data; name=\"media\"; filename=\"m\"\r\n\r\n" +
                   std::string(150000, 'x')) +
             Chunk(inner) + Chunk(inner) + "0\r\n\r\n" + inner);
    const std::string answer = raw.ReadAll();
    // rfind with position 0 can match only at the start, so this tests that the answer begins with
    // the expected status line.
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u) << answer;
    // One status line means one answer; a second would belong to the inner request.
    EXPECT_EQ(Count(answer, "HTTP/1.1 "), 1u) << answer;
  }
  EXPECT_TRUE(db->StoredNames().empty());
}

TEST_F(RefusalsTest, FilePathsReachOnlyStoredFiles) {
  StartServer();
  const auto [booth, mobile] = BothTokens();
  const auto media = MediaList(mobile).at("result");
  ASSERT_EQ(media.size(), 1u);
  const std::string url = media[0].at("file_url");
  const std::string key = url.substr(url.rfind('/') + 1);
  ASSERT_EQ(key.size(), 43u);
  std::string body;
  // The genuine key is tried first. It must give 200 and a body that is not empty, or the
  // comparisons with that body below would prove nothing.
  ASSERT_EQ(RawGet(server->Port(), "/files/" + key, &body), 200);
  ASSERT_FALSE(body.empty());

  std::string changed = key;
  // Replaces one character with a different one in every case: an 'A' becomes 'B', anything else
  // becomes 'A'. Length and alphabet stay right, so the key is well formed but unknown.
  changed[5] = changed[5] == 'A' ? 'B' : 'A';
  // Besides keys that are too short, too long or decorated, the table holds steps out of the
  // folder, both plain and percent-encoded: %2e is a dot and %2f a slash, so "..%2fserver.db"
  // decodes to "../server.db". "%00" puts a zero byte after a valid key, which must not be cut
  // back to that key. The 43 dots have the right length but the wrong characters.
  const std::string paths[] = {
      "/files/",
      "/files/" + changed,
      "/files/" + key.substr(0, 42),
      "/files/" + key + "x",
      "/files/" + key + "/",
      "/files/" + key + "/../" + key,
      "/files/" + key + ".part",
      "/files/" + key + "%00",
      "/files/.lock",
      "/files/../server.db",
      "/files/..%2fserver.db",
      "/files/%2e%2e/server.db",
      "/files/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
      "/files//etc/passwd",
      "/files/" + std::string(43, '.'),
      "/server.db",
      "/files/files/" + key,
  };
  for (const auto& path : paths) {
    std::string answer;
    const int status = RawGet(server->Port(), path, &answer);
    // Any 4xx will do, as the paths may fail at different stages; a 5xx would mean that a crafted
    // path made the server stumble.
    EXPECT_GE(status, 400) << path;
    EXPECT_LT(status, 500) << path;
    EXPECT_NE(answer, body) << path;
    // An SQLite database file begins with the text "SQLite format 3", so the word in an answer
    // would mean that server.db had been sent.
    EXPECT_EQ(answer.find("SQLite"), std::string::npos) << path;
  }
}

TEST_F(RefusalsTest, RepeatedFailedLoginsOfOneAccountAreSlowedDown) {
  StartServer({"--login-free-failures", "2"});
  // With two free failures the third is still checked and answered 401, but it starts the wait;
  // the fourth attempt is the first to be held.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BoothLogin(kOperatorEmail, "guess" + std::to_string(i))->status, 401);
  // Now even the right password has to wait.
  auto held = BoothLogin(kOperatorEmail, kOperatorPassword);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 429);
  // The client is told how long to wait, not just turned away.
  EXPECT_FALSE(held->get_header_value("Retry-After").empty());
  // Another account is not affected.
  ASSERT_EQ(db->Admin({"add-operator", "second@booth.example", kOperatorPassword}).exitCode, 0);
  // The second operator is added while the server runs and can log in without a restart. It
  // connects from the same machine, so the wait is tied to the account and not to the address.
  EXPECT_EQ(BoothLogin("second@booth.example", kOperatorPassword)->status, 200);
  // After the wait the right password gets in again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The wait after the third failure must be over by now; the attempt that was held with the right
  // password must not have prolonged it beyond that.
  EXPECT_EQ(BoothLogin(kOperatorEmail, kOperatorPassword)->status, 200);
}

TEST_F(RefusalsTest, LogLinesHoldNoSecrets) {
  StartServer();
  const auto [booth, mobile] = BothTokens();
  const auto media = MediaList(mobile).at("result");
  ASSERT_EQ(Fetch(media.at(0).at("file_url"))->status, 200);
  // The answer is ignored: the call is there only to put a failed login, with a recognisable
  // password, into the log.
  BoothLogin(kOperatorEmail, "wrong-password-123");
  // The token is sent in the query as well as in the header. The line expected below has the
  // status right after the path, so the query must be left out of the log.
  Client().Get("/api/booth/events?token=" + booth, Bearer(booth));
  // Waits for every line before the log is copied. Otherwise the search for secrets could pass
  // simply because a request had not been logged yet. The star stands where the file's key would
  // be.
  for (const char* line : {"POST /api/booth/login 200 ", "POST /api/booth/login 401 ", "POST /api/booth/bytes 201 ",
                           "GET /api/mobile/media 200 ", "GET /files/* 200 ", "GET /api/booth/events 200 "}) {
    EXPECT_TRUE(server->WaitForLog(line)) << line << " missing in\n" << server->Log();
  }
  const std::string log = server->Log();
  const std::string url = media.at(0).at("file_url");
  // The last entry is the key from the file URL. It counts as a secret because Fetch needs no
  // token: whoever knows the URL can read the movie.
  for (const std::string& secret :
       {booth, mobile, std::string(kOperatorPassword), std::string(kVisitorPassword), std::string("wrong-password-123"),
        url.substr(url.rfind('/') + 1)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "log shows " << secret;
  }
}

}  // namespace
}  // namespace orvane::servertest
