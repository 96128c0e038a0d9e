#pragma once
// A server with one operator and one running event, and the requests the tests make.
#include "ServerHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::servertest {

inline constexpr const char* kOperatorEmail = "operator@booth.example";
inline constexpr const char* kOperatorPassword = "booth-secret-7";
inline constexpr const char* kVisitorPhone = "+4915112345678";
inline constexpr const char* kVisitorPassword = "visitor-secret-9";

// A movie stream of `frames` frames whose JPEG slots hold `imageBytes` bytes each.
std::vector<uint8_t> MovieBytes(int frames, size_t imageBytes = 64);

// The seven fields of a booth upload, in the order the booth sends them.
struct UploadFields {
  std::string eventId = "1";
  std::string phone = kVisitorPhone;
  std::string email = "visitor@mail.example";
  std::string name = "Vera Visitor";
  std::string mimeType = "bytes";
  std::string thumb = "\xff\xd8\xff\xe0 thumbnail";
  std::string media;

  httplib::MultipartFormDataItems Items() const;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts (or restarts) the server with extra `serve` options.
  void StartServer(const std::vector<std::string>& extra = {});

  httplib::Client Client() const;
  static httplib::Headers Bearer(const std::string& token);

  httplib::Result BoothLogin(const std::string& email, const std::string& password);
  std::string BoothToken();  // logs the operator in, fails the test otherwise
  httplib::Result Upload(const std::string& token, const UploadFields& fields);
  // Uploads a small movie for the default visitor and returns its id.
  int64_t UploadMovie(const std::string& token, const std::vector<uint8_t>& movie);
  void SetVisitorPassword();
  httplib::Result MobileLogin(const std::string& phone, const std::string& password);
  std::string MobileToken();
  static std::string TokenOf(const httplib::Result& login, const char* what);  // api_token of a 200 answer
  nlohmann::json MediaList(const std::string& token);
  // GET of an absolute URL that this server handed out, without headers.
  httplib::Result Fetch(const std::string& url);

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<ServerProcess> server;
};

}  // namespace orvane::servertest
