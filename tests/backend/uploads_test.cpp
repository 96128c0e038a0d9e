// Uploads: a movie sent again (a retry after a lost answer) is stored once per visitor, and a new
// database takes booth uploads for the event id the booth falls back to.
#include "ServerFixture.h"

#include <thread>

namespace orvane::servertest {
namespace {

class UploadsTest : public ServerTest {};

TEST_F(UploadsTest, TheSameMovieForTheSameVisitorIsStoredOnce) {
  StartServer();
  const auto booth = BoothToken();
  const auto movie = MovieBytes(4);
  const int64_t first = UploadMovie(booth, movie);
  EXPECT_EQ(UploadMovie(booth, movie), first) << "a retry answers with the stored movie";
  EXPECT_EQ(db->StoredNames().size(), 2u) << "and stores no second copy";
  EXPECT_TRUE(db->SideFiles().empty());

  // Another visitor's upload of the same bytes is theirs.
  UploadFields other;
  other.phone = "+4915199999999";
  other.media.assign(movie.begin(), movie.end());
  auto res = Upload(booth, other);
  ASSERT_EQ(res->status, 201);
  EXPECT_NE(nlohmann::json::parse(res->body)["result"]["id"], first);

  SetVisitorPassword();
  const auto list = MediaList(MobileToken()).at("result");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], first);
  EXPECT_EQ(Fetch(list[0]["file_url"])->body, std::string(movie.begin(), movie.end()));
}

TEST_F(UploadsTest, ConcurrentUploadsAreEachStoredOnce) {
  StartServer();
  const auto booth = BoothToken();
  UploadMovie(booth, MovieBytes(1));  // the HTTP client's own first-use set-up, before threads share it
  // Uploads that arrive together are committed together; two of them carry the same movie.
  constexpr int kUploads = 16;
  std::vector<int64_t> ids(kUploads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUploads; ++i) {
    threads.emplace_back([&, i] {
      UploadFields fields;
      const auto movie = MovieBytes(i == kUploads - 1 ? 2 : i + 2);
      fields.media.assign(movie.begin(), movie.end());
      auto res = Upload(booth, fields);
      if (res && res->status == 201) ids[static_cast<size_t>(i)] = nlohmann::json::parse(res->body)["result"]["id"];
    });
  }
  for (auto& t : threads) t.join();
  for (int64_t id : ids) EXPECT_GT(id, 0);
  EXPECT_EQ(ids.back(), ids.front()) << "the same movie twice is one stored movie";
  SetVisitorPassword();
  EXPECT_EQ(MediaList(MobileToken()).at("result").size(), static_cast<size_t>(kUploads));  // 15 new and the first
  EXPECT_EQ(db->StoredNames().size(), 2u * kUploads);
}

TEST_F(UploadsTest, MediaListPagesAndTitlesThatNeedEscaping) {
  const std::string title = "Fair \"42\" \\ Ålesund\ttab";
  ASSERT_EQ(db->Admin({"add-event", title, "--start", "2021-01-01"}).exitCode, 0);  // event 2
  StartServer();
  const auto booth = BoothToken();
  std::vector<int64_t> ids;
  for (int i = 1; i <= 5; ++i) {
    UploadFields fields;
    fields.eventId = i % 2 ? "2" : "1";
    const auto movie = MovieBytes(i);
    fields.media.assign(movie.begin(), movie.end());
    auto res = Upload(booth, fields);
    ASSERT_EQ(res->status, 201);
    ids.insert(ids.begin(), nlohmann::json::parse(res->body)["result"]["id"].get<int64_t>());
  }
  SetVisitorPassword();
  const auto mobile = MobileToken();
  const auto all = MediaList(mobile).at("result");
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(MediaList(mobile).at("result"), all) << "the list kept since the first answer";
  EXPECT_EQ(all[0]["event_title"], title);
  EXPECT_EQ(all[1]["event_title"], "Spring Fair");
  EXPECT_EQ(all[1]["thumb_url"].get<std::string>().rfind(server->Url() + "/files/", 0), 0u);

  // Pages of two, each starting below the last id of the one before.
  std::vector<int64_t> paged;
  std::string query = "?limit=2";
  for (int page = 0; page < 4; ++page) {
    auto res = Client().Get("/api/mobile/media" + query, Bearer(mobile));
    ASSERT_EQ(res->status, 200);
    const auto items = nlohmann::json::parse(res->body).at("result");
    EXPECT_LE(items.size(), 2u);
    if (items.empty()) break;
    for (const auto& item : items) {
      paged.push_back(item["id"]);
      EXPECT_EQ(item, all[paged.size() - 1]);
    }
    query = "?limit=2&before=" + std::to_string(paged.back());
  }
  EXPECT_EQ(paged, ids);
  // A list sent before (and kept by the server) shows a later upload at once.
  const auto movie = MovieBytes(9);
  const int64_t later = UploadMovie(booth, movie);
  const auto now = MediaList(mobile).at("result");
  ASSERT_EQ(now.size(), 6u);
  EXPECT_EQ(now[0]["id"], later);
  for (const char* bad : {"?limit=0", "?limit=x", "?before=-1", "?limit=2x"}) {
    EXPECT_EQ(Client().Get(std::string("/api/mobile/media") + bad, Bearer(mobile))->status, 422) << bad;
  }
}

TEST_F(UploadsTest, ANewDatabaseHasADefaultEvent) {
  db = std::make_unique<TestDatabase>("no-events");
  ASSERT_EQ(db->Admin({"add-operator", kOperatorEmail, kOperatorPassword}).exitCode, 0);
  StartServer();
  const auto booth = BoothToken();
  auto events = Client().Get("/api/booth/events", Bearer(booth));
  ASSERT_EQ(events->status, 200);
  const auto list = nlohmann::json::parse(events->body).at("result");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 1);
  EXPECT_GT(UploadMovie(booth, MovieBytes(1)), 0) << "the booth's fallback event id 1 takes uploads";
  // An event added later is the running one; the default stays behind it.
  ASSERT_EQ(db->Admin({"add-event", "Autumn Fair", "--start", "2024-09-01"}).exitCode, 0);
  StartServer();
  const auto later = nlohmann::json::parse(Client().Get("/api/booth/events", Bearer(booth))->body).at("result");
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0]["title"], "Autumn Fair");
}

}  // namespace
}  // namespace orvane::servertest
