// The seven endpoints and the file URLs, each answered as the booth and the phone read them.
#include "ServerFixture.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace orvane::servertest {
namespace {

// Each test here sets up rows and files with the admin commands or a booth upload, then reads them
// back over HTTP and compares them with what went in. The usual path is booth login, upload,
// SetVisitorPassword, mobile login, media list, then a fetch of the URLs in that list. The order
// matters: the upload creates the visitor, so a password can be set only after it, and a mobile
// login works only after that. The server and its database come from the fixture and are what the
// steps of a test share.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// regex_match has to cover the whole string, so no anchors are needed: 43 letters pass, while 31
// letters, or 43 with one '+' or '=' among them, fail.
bool IsUrlSafeToken(const std::string& token) { return std::regex_match(token, std::regex("[A-Za-z0-9_-]{32,}")); }

class EndpointsTest : public ServerTest {};

TEST_F(EndpointsTest, BoothLoginEventsAndCatalogue) {
  ASSERT_EQ(db->Admin({"add-event", "Autumn Fair", "--start", "2099-10-01"}).exitCode, 0);
  ASSERT_EQ(db->Admin({"add-event", "Winter Fair", "--start", "2021-01-05 10:00"}).exitCode, 0);
  const GarmentFiles garment = WriteGarmentFiles(db->Folder(), 0, 90);
  const std::string image = ReadFileText(garment.image);
  const std::string model = ReadFileText(garment.model);
  // Both assets are made from the same two files, so the URL count at the end also shows that
  // equal content is not merged under one URL.
  ASSERT_EQ(db->Admin({"add-asset", "Shirt", garment.image, garment.model}).exitCode, 0);
  ASSERT_EQ(db->Admin({"add-asset", "Coat", garment.image, garment.model}).exitCode, 0);
  StartServer();

  auto login = BoothLogin(kOperatorEmail, kOperatorPassword);
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const auto token = nlohmann::json::parse(login->body).at("api_token").get<std::string>();
  EXPECT_TRUE(IsUrlSafeToken(token)) << token;

  auto events = Client().Get("/api/booth/events", Bearer(token));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->status, 200);
  const auto eventList = nlohmann::json::parse(events->body).at("result");
  // Two events were added above; the third is the one the database already had.
  ASSERT_EQ(eventList.size(), 3u);
  // Winter Fair started last of those already running; the future one is not running yet.
  EXPECT_EQ(eventList[0].at("title"), "Winter Fair");
  // The start was given as "2021-01-05 10:00" without a zone and comes back as the same hour in
  // UTC, with the T, the seconds and the Z filled in.
  EXPECT_EQ(eventList[0].at("start_time"), "2021-01-05T10:00:00Z");
  for (const auto& e : eventList) {
    EXPECT_TRUE(e.at("id").is_number_integer());
    EXPECT_TRUE(e.at("encryption_key").is_string());
  }

  auto assets = Client().Get("/api/booth/assets", Bearer(token));
  ASSERT_TRUE(assets);
  ASSERT_EQ(assets->status, 200);
  const auto assetList = nlohmann::json::parse(assets->body).at("result");
  ASSERT_EQ(assetList.size(), 2u);
  // Assets come back in the order they were added, not by title: Coat would sort before Shirt.
  EXPECT_EQ(assetList[0].at("title"), "Shirt");
  EXPECT_EQ(assetList[1].at("title"), "Coat");
  std::set<std::string> urls;
  for (const auto& entry : assetList) {
    for (const char* member : {"image_url", "file_url"}) {
      const std::string url = entry.at(member);
      urls.insert(url);
      auto file = Fetch(url);  // no headers, as the booth fetches them
      ASSERT_TRUE(file) << url;
      EXPECT_EQ(file->status, 200) << url;
      // The member is a char pointer, so it is wrapped in a string to compare text and not
      // addresses.
      EXPECT_EQ(file->body, std::string(member) == std::string("image_url") ? image : model);
    }
    EXPECT_EQ(Fetch(entry.at("image_url"))->get_header_value("Content-Type"), "image/png");
  }
  // The set drops repeats, so two assets with two URLs each give four only if no URL occurs twice.
  EXPECT_EQ(urls.size(), 4u) << "every stored file has a URL of its own";
}

TEST_F(EndpointsTest, UploadThenPhoneListsAndDownloadsNewestFirst) {
  StartServer();
  const auto booth = BoothToken();
  // The two movies differ in content, so the body check further down proves that the newest row
  // also leads to the newest file.
  const auto first = MovieBytes(3);
  const auto second = MovieBytes(5, 1000);
  const int64_t firstId = UploadMovie(booth, first);
  const int64_t secondId = UploadMovie(booth, second);
  ASSERT_GT(firstId, 0);
  EXPECT_GT(secondId, firstId);

  // The visitor exists from the first upload on; the operator gives them a password.
  SetVisitorPassword();
  auto login = MobileLogin(kVisitorPhone, kVisitorPassword);
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const auto body = nlohmann::json::parse(login->body);
  const std::string token = body.at("api_token");
  EXPECT_TRUE(IsUrlSafeToken(token));
  EXPECT_NE(token, booth);
  EXPECT_EQ(body.at("user").at("name"), "Vera Visitor");
  EXPECT_EQ(body.at("user").at("phone"), kVisitorPhone);
  EXPECT_EQ(body.at("user").at("email"), "visitor@mail.example");
  EXPECT_TRUE(body.at("user").at("id").is_number_integer());

  const auto media = MediaList(token).at("result");
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].at("id"), secondId);
  EXPECT_EQ(media[1].at("id"), firstId);
  for (const auto& item : media) {
    EXPECT_EQ(item.at("event_id"), 1);
    EXPECT_EQ(item.at("mime_type"), "bytes");
    EXPECT_EQ(item.at("event_title"), "Spring Fair");
    EXPECT_TRUE(item.at("likes").is_number_integer());
    EXPECT_TRUE(item.at("is_liked").is_number_integer());
  }
  // The movie is taken from the newer row and the thumbnail from the older one, so both rows have
  // a URL that is followed.
  auto movie = Fetch(media[0].at("file_url"));
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->status, 200);
  EXPECT_EQ(movie->body, std::string(second.begin(), second.end()));
  auto thumb = Fetch(media[1].at("thumb_url"));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->body, UploadFields().thumb);
}

TEST_F(EndpointsTest, UploadWithoutThumbnailHasNoThumbUrl) {
  StartServer();
  const auto booth = BoothToken();
  UploadFields fields;
  fields.thumb.clear();
  const auto movie = MovieBytes(0);
  fields.media.assign(movie.begin(), movie.end());
  auto res = Upload(booth, fields);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 201) << res->body;
  SetVisitorPassword();
  const auto media = MediaList(MobileToken()).at("result");
  ASSERT_EQ(media.size(), 1u);
  // The member must be present and empty: at() throws if the server leaves thumb_url out.
  EXPECT_EQ(media[0].at("thumb_url"), "");
  EXPECT_EQ(Fetch(media[0].at("file_url"))->body, fields.media);
}

TEST_F(EndpointsTest, VisitorsSeeOnlyTheirOwnMovies) {
  StartServer();
  const auto booth = BoothToken();
  UploadFields other;
  // Same booth, same movie bytes, but another phone number: the phone alone decides whose list an
  // upload appears in.
  other.phone = "+4917000000000";
  const auto movie = MovieBytes(1);
  other.media.assign(movie.begin(), movie.end());
  ASSERT_EQ(Upload(booth, other)->status, 201);
  const int64_t mine = UploadMovie(booth, movie);
  SetVisitorPassword();
  const auto media = MediaList(MobileToken()).at("result");
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].at("id"), mine);
}

TEST_F(EndpointsTest, LogoutRevokesTheTokenAndMayBeRepeated) {
  StartServer();
  UploadMovie(BoothToken(), MovieBytes(1));
  SetVisitorPassword();
  // Two logins of the same visitor give two tokens; only the first is logged out, the second shows
  // that revoking is per token and not per visitor.
  const auto token = MobileToken();
  const auto other = MobileToken();
  // The second round sends a token that is already revoked. Logout still answers 200, although the
  // media list refuses the same token with 401 just below.
  for (int i = 0; i < 2; ++i) {
    auto res = Client().Get("/api/mobile/logout", Bearer(token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << "logout " << i + 1;
  }
  EXPECT_EQ(Client().Get("/api/mobile/media", Bearer(token))->status, 401);
  EXPECT_EQ(Client().Get("/api/mobile/media", Bearer(other))->status, 200) << "another login stays valid";
}

TEST_F(EndpointsTest, TokensAndRowsSurviveARestart) {
  StartServer();
  const auto booth = BoothToken();
  const int64_t id = UploadMovie(booth, MovieBytes(2));
  // This start works on the database the first server left. The booth token was issued before it,
  // so a 200 below means tokens are stored and do not live only in the server's memory.
  StartServer();
  EXPECT_EQ(Client().Get("/api/booth/events", Bearer(booth))->status, 200);
  SetVisitorPassword();
  const auto media = MediaList(MobileToken()).at("result");
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].at("id"), id);
  EXPECT_EQ(Fetch(media[0].at("file_url"))->status, 200);
}

TEST_F(EndpointsTest, PublicUrlIsTheBaseOfFileUrls) {
  // The base ends in a slash on purpose: the expected URL has exactly one slash between "base" and
  // "files".
  StartServer({"--public-url", "https://media.example/base/"});
  UploadMovie(BoothToken(), MovieBytes(1));
  SetVisitorPassword();
  const auto media = MediaList(MobileToken()).at("result");
  ASSERT_EQ(media.size(), 1u);
  // Only the text of the URL is checked, since its host is not the test server. The last segment
  // must be exactly 43 URL-safe characters.
  EXPECT_TRUE(std::regex_match(media[0].at("file_url").get<std::string>(),
                               std::regex("https://media\\.example/base/files/[A-Za-z0-9_-]{43}")))
      << media[0].at("file_url");
}

}  // namespace
}  // namespace orvane::servertest
