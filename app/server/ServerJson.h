#pragma once
// JSON bodies of the server's answers, read with the members policy of platform/json: members
// are matched by name; unknown members are ignored, missing or null ones keep their defaults; a
// member of the wrong type (a string for a number, a fraction for a whole number, a number
// beyond 32 bits, a non-object list entry) gives no record, as a body that is not JSON does.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct PCLoginResponse {
  std::string api_token;
};

struct PCEventEntry {
  int32_t id = 0;
  std::string title;
  std::string encryption_key;
  std::string start_time;
};

struct PCEventsResponse {
  std::vector<PCEventEntry> result;
};

struct ClothItemMetaData {
  int32_t id = 0;
  std::string title;
  std::string image_url;
  std::string file_url;
};

struct GetAssetsResponse {
  std::vector<ClothItemMetaData> result;
};

struct MobileLoginResponse {
  struct User {
    int32_t id = 0;
    std::string name;
    std::string phone;
    std::string email;
  };
  std::string api_token;
  std::optional<User> user;
};

struct PopulationItem {
  int32_t id = 0;
  int32_t event_id = 0;
  std::string mime_type;
  int32_t likes = 0;
  int32_t is_liked = 0;
  std::string event_title;
  std::string file_url;
  std::string thumb_url;
};

struct MobileMediaResponse {
  std::vector<PopulationItem> result;
};

void from_json(const nlohmann::json& j, PCLoginResponse& r);
void from_json(const nlohmann::json& j, PCEventEntry& r);
void from_json(const nlohmann::json& j, PCEventsResponse& r);
void from_json(const nlohmann::json& j, ClothItemMetaData& r);
void from_json(const nlohmann::json& j, GetAssetsResponse& r);
void from_json(const nlohmann::json& j, MobileLoginResponse::User& r);
void from_json(const nlohmann::json& j, MobileLoginResponse& r);
void from_json(const nlohmann::json& j, PopulationItem& r);
void from_json(const nlohmann::json& j, MobileMediaResponse& r);

void to_json(nlohmann::json& j, const PCEventEntry& r);
void to_json(nlohmann::json& j, const ClothItemMetaData& r);
void to_json(nlohmann::json& j, const MobileLoginResponse::User& r);
void to_json(nlohmann::json& j, const PopulationItem& r);

// The record in a body; none when the text is not JSON or its top level is not an object.
template <typename T>
std::optional<T> ParseJsonRecord(std::string_view text);

}  // namespace orvane
