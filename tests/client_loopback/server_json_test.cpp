// Answers of the server read into records, and the login checks.
#include "app/server/ServerJson.h"
#include "app/server/ServerRequests.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ServerJson, MembersMapByNameAndBadOnesKeepDefaults) {
  const auto media = ParseJsonRecord<MobileMediaResponse>(R"({
    "extra": [1, 2],
    "result": [
      {"id": 7, "event_id": 3, "mime_type": "bytes", "likes": 2, "is_liked": 1, "event_title": "Fair",
       "file_url": "http://h/f", "thumb_url": "http://h/t", "unknown": {"a": 1}},
      {"id": "8", "event_id": 2.5, "likes": 4294967296, "is_liked": null, "file_url": 5, "thumb_url": "t"},
      17,
      {}
    ]})");
  ASSERT_TRUE(media);
  ASSERT_EQ(media->result.size(), 4u);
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
  EXPECT_EQ(b.id, 0) << "a string is not an int";
  EXPECT_EQ(b.event_id, 0) << "a fraction is not an int";
  EXPECT_EQ(b.likes, 0) << "out of int32 range";
  EXPECT_EQ(b.file_url, "");
  EXPECT_EQ(b.thumb_url, "t");
  EXPECT_EQ(media->result[2].id, 0) << "a non-object element is a default entry";

  const auto login = ParseJsonRecord<MobileLoginResponse>(R"({"api_token": "tok", "user": {"id": -3, "name": "Ann"}})");
  ASSERT_TRUE(login && login->user);
  EXPECT_EQ(login->api_token, "tok");
  EXPECT_EQ(login->user->id, -3);
  EXPECT_EQ(login->user->name, "Ann");
  EXPECT_EQ(login->user->phone, "");
  const auto noUser = ParseJsonRecord<MobileLoginResponse>(R"({"api_token": "tok", "user": "Ann"})");
  ASSERT_TRUE(noUser);
  EXPECT_FALSE(noUser->user);

  const auto events = ParseJsonRecord<PCEventsResponse>(R"({"result": {"id": 1}})");
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->result.empty()) << "an object where an array belongs";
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
