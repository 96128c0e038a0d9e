// Answers of the server read into records, and the login checks.
#include "app/server/ServerJson.h"
#include "app/server/ServerRequests.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ServerJson, MembersMapByNameMissingAndNullKeepDefaults) {
  const auto media = ParseJsonRecord<MobileMediaResponse>(R"({
    "extra": [1, 2],
    "result": [
      {"id": 7, "event_id": 3, "mime_type": "bytes", "likes": 2, "is_liked": 1, "event_title": "Fair",
       "file_url": "http://h/f", "thumb_url": "http://h/t", "unknown": {"a": 1}},
      {"id": 8.0, "is_liked": null, "thumb_url": "t"},
      {}
    ]})");
  ASSERT_TRUE(media);
  ASSERT_EQ(media->result.size(), 3u);
  const PopulationItem& a = media->result[0];
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.event_id, 3);
  EXPECT_EQ(a.mime_type, "bytes");
  EXPECT_EQ(a.likes, 2);
  EXPECT_EQ(a.is_liked, 1);
  EXPECT_EQ(a.event_title, "Fair");
  EXPECT_EQ(a.file_url, "http://h/f");
  EXPECT_EQ(a.thumb_url, "http://h/t");
  const PopulationItem& b = media->result[1];
  EXPECT_EQ(b.id, 8) << "a whole number written as a fraction";
  EXPECT_EQ(b.is_liked, 0) << "null keeps the default";
  EXPECT_EQ(b.file_url, "");
  EXPECT_EQ(b.thumb_url, "t");
  EXPECT_EQ(media->result[2].id, 0);

  const auto login = ParseJsonRecord<MobileLoginResponse>(R"({"api_token": "tok", "user": {"id": -3, "name": "Ann"}})");
  ASSERT_TRUE(login && login->user);
  EXPECT_EQ(login->api_token, "tok");
  EXPECT_EQ(login->user->id, -3);
  EXPECT_EQ(login->user->name, "Ann");
  EXPECT_EQ(login->user->phone, "");
  const auto noUser = ParseJsonRecord<MobileLoginResponse>(R"({"api_token": "tok", "user": null})");
  ASSERT_TRUE(noUser);
  EXPECT_FALSE(noUser->user);
}

// One member of the wrong type refuses the answer: its record would hold a value the server
// never sent.
TEST(ServerJson, AMemberOfTheWrongTypeGivesNoRecord) {
  for (const char* body : {
           R"({"result": [{"id": "8"}]})",                  // a string is not an int
           R"({"result": [{"event_id": 2.5}]})",            // a fraction is not an int
           R"({"result": [{"likes": 4294967296}]})",        // beyond int32
           R"({"result": [{"file_url": 5}]})",              // a number is not a text
           R"({"result": [{"id": 1}, 17]})",                // a list entry that is not an object
           R"({"result": {"id": 1}})",                      // an object where a list belongs
       }) {
    EXPECT_FALSE(ParseJsonRecord<MobileMediaResponse>(body)) << body;
  }
  EXPECT_FALSE(ParseJsonRecord<MobileLoginResponse>(R"({"api_token": "tok", "user": "Ann"})"));
  EXPECT_FALSE(ParseJsonRecord<PCLoginResponse>(R"({"api_token": ["tok"]})"));
}

TEST(ServerJson, BodiesThatAreNotJsonObjectsGiveNoRecord) {
  for (const char* body : {"", "not json", "[1,2]", "\"text\"", "{\"result\": [", "null", "<html></html>"}) {
    EXPECT_FALSE(ParseJsonRecord<GetAssetsResponse>(body)) << body;
  }
  EXPECT_TRUE(ParseJsonRecord<GetAssetsResponse>("{}"));
}

// A server's reason goes into the log: one line, no control characters, at most 200 bytes
// ending on a whole character.
TEST(ServerJson, ServerReasonsAreOneShortPrintableLine) {
  const std::string longText = std::string(199, 'a') + "\xC3\xA4" + "tail";  // "ä" across byte 200
  const struct {
    std::string body, reason;
  } cases[] = {
      {"wrong user or password", "wrong user or password"},
      {"  try again in 2 s\r\nsecond line", "try again in 2 s"},
      {"bell\x07 and \x1b[31mescape", "bell  and  [31mescape"},
      {"", ""},
      {"\r\n", ""},
      {longText, std::string(199, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(server::ServerReason(c.body), c.reason) << c.body;
}

TEST(ServerJson, TokensWithControlOrNonPrintableCharactersAreUnusable) {
  EXPECT_TRUE(server::IsUsableToken("abcDEF0123-_.~+/="));
  for (const std::string& token : {std::string(""), std::string("abc\r\nX-Admin: 1"), std::string("a\nb"),
                                  std::string("a\tb"), std::string("a\0b", 3), std::string("\x7f"),
                                  std::string("caf\xC3\xA9"), std::string("\x1b[31m")}) {
    EXPECT_FALSE(server::IsUsableToken(token)) << token;
    auto r = server::MobileMediaRequest(token);
    EXPECT_FALSE(server::AddBearerToken(*r, token));
  }
}

}  // namespace
}  // namespace orvane
