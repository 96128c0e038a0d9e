/*
 * Builds upload data and drives a real server over HTTP for the tests. A test begins with a
 * database holding one operator and one event but no server, so it calls StartServer before its
 * first request: the client takes its port from that process. The login helpers hand back the raw
 * answer, while the token helpers built on them record a failure and return an empty string when
 * the login fails. Tear-down ends the server before its database goes.
 */
#include "ServerFixture.h"

#include "app/movies/format/MovieSerializer.h"

namespace orvane::servertest {

// The bytes depend only on the arguments, and each frame carries its index: frame 3 has time 10.3,
// an image filled with 3 and x = 0.3. Movies with different frame counts therefore differ.
std::vector<uint8_t> MovieBytes(int frames, size_t imageBytes) {
  BodyAndImageMovieData data;
  data.colorCameraMode = 2;
  for (int i = 0; i < frames; ++i) {
    BodyAndImageFrame frame;
    frame.timeStamp = 10.0f + 0.1f * static_cast<float>(i);
    std::vector<uint8_t> image(imageBytes, static_cast<uint8_t>(i));
    // Puts the JPEG start marker in front; a slot below two bytes has no room for it and stays
    // plain fill.
    if (imageBytes >= 2) image[0] = 0xff, image[1] = 0xd8;
    frame.colorFrameData = ByteArray(std::move(image));
    frame.bodyFrameData = "1;0;0;" + std::to_string(i);
    frame.rootPosition = {0.1f * static_cast<float>(i), 1.0f, 2.0f};
    data.movieFrames.push_back(std::move(frame));
  }
  return movies::SerializeMovieData(data);
}

httplib::MultipartFormDataItems UploadFields::Items() const {
  return {
      {"event_id", eventId, "", ""},
      {"phone", phone, "", ""},
      {"email", email, "", ""},
      {"name", name, "", ""},
      {"mime_type", mimeType, "", ""},
      {"thumb", thumb, "thumb.dat", "application/octet-stream"},
      {"media", media, "media.dat", "application/octet-stream"},
  };
}

void ServerTest::SetUp() {
  ASSERT_FALSE(ServerBinary().empty()) << "ORVANE_SERVER is not set";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Names the folder after the running test; outside a test there is no test info, hence the
  // fallback.
  db = std::make_unique<TestDatabase>(info ? info->name() : "bench");
  auto op = db->Admin({"add-operator", kOperatorEmail, kOperatorPassword});
  ASSERT_EQ(op.exitCode, 0) << op.output;
  auto event = db->Admin({"add-event", "Spring Fair", "--start", "2020-03-01T09:00"});
  ASSERT_EQ(event.exitCode, 0) << event.output;
}

// The server goes first because the database's destructor removes the files it works on.
void ServerTest::TearDown() {
  server.reset();
  db.reset();
}

void ServerTest::StartServer(const std::vector<std::string>& extra) {
  // Ends the old process before the new one is constructed; assigning alone would let both run on
  // one database for a while.
  server.reset();
  server = std::make_unique<ServerProcess>(*db, extra);
  ASSERT_TRUE(server->Started()) << server->Log();
}

httplib::Client ServerTest::Client() const {
  httplib::Client client("127.0.0.1", server->Port());
  client.set_read_timeout(30);
  client.set_write_timeout(30);
  return client;
}

httplib::Headers ServerTest::Bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
}

httplib::Result ServerTest::BoothLogin(const std::string& email, const std::string& password) {
  return Client().Post("/api/booth/login", {{"Accept", "application/json"}},
                       httplib::Params{{"email", email}, {"password", password}});
}

std::string ServerTest::BoothToken() { return TokenOf(BoothLogin(kOperatorEmail, kOperatorPassword), "booth"); }

httplib::Result ServerTest::Upload(const std::string& token, const UploadFields& fields) {
  return Client().Post("/api/booth/bytes", Bearer(token), fields.Items());
}

int64_t ServerTest::UploadMovie(const std::string& token, const std::vector<uint8_t>& movie) {
  UploadFields fields;
  fields.media.assign(movie.begin(), movie.end());
  auto res = Upload(token, fields);
  if (!res || res->status != 201) {
    // A null result means no HTTP answer came, so only the transport error can be reported.
    ADD_FAILURE() << "upload failed: " << (res ? res->body : httplib::to_string(res.error()));
    return -1;
  }
  return nlohmann::json::parse(res->body).at("result").at("id").get<int64_t>();
}

void ServerTest::SetVisitorPassword() {
  auto set = db->Admin({"set-visitor-password", kVisitorPhone, kVisitorPassword});
  ASSERT_EQ(set.exitCode, 0) << set.output;
}

httplib::Result ServerTest::MobileLogin(const std::string& phone, const std::string& password) {
  return Client().Post("/api/mobile/login", {{"Accept", "application/json"}},
                       httplib::Params{{"phone", phone}, {"password", password}});
}

std::string ServerTest::MobileToken() { return TokenOf(MobileLogin(kVisitorPhone, kVisitorPassword), "mobile"); }

std::string ServerTest::TokenOf(const httplib::Result& login, const char* what) {
  if (!login || login->status != 200) {
    ADD_FAILURE() << what << " login failed";
    return {};
  }
  return nlohmann::json::parse(login->body).at("api_token").get<std::string>();
}

nlohmann::json ServerTest::MediaList(const std::string& token) {
  auto res = Client().Get("/api/mobile/media", Bearer(token));
  if (!res || res->status != 200) {
    ADD_FAILURE() << "media list failed";
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(res->body);
}

httplib::Result ServerTest::Fetch(const std::string& url) {
  const std::string prefix = server->Url();
  // Cuts off scheme, host and port, since the client supplies them itself; what is left starts at
  // the path.
  if (url.rfind(prefix, 0) != 0) {
    ADD_FAILURE() << url << " does not start with " << prefix;
    return Client().Get("/");
  }
  return Client().Get(url.substr(prefix.size()));
}

}  // namespace orvane::servertest
