/*
 * Turns the text of a server answer into typed records and writes some of those records back to
 * JSON. ParseJsonRecord parses the text and hands the top-level object to the matching from_json,
 * which calls a Read overload for each member; the overloads for lists and optional objects call
 * from_json again for what they contain. A Read that finds no fitting value leaves its target
 * untouched, so one bad member does not spoil the rest of the record.
 */
#include "app/server/ServerJson.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace orvane {
namespace {

using nlohmann::json;

// Accepts integers that fit in 32 bits and leaves `out` alone otherwise: 2147483648 is one too
// large and keeps the default, as do 3.5 and "3".
void Read(const json& j, const char* key, int32_t& out) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  // The parser stores non-negative integers as unsigned and negative ones as signed. The unsigned
  // case must come first, because is_number_integer is true for both and reading a huge unsigned
  // value as int64_t would wrap.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max())) out = static_cast<int32_t>(v);
  } else if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
      out = static_cast<int32_t>(v);
    }
  }
}

void Read(const json& j, const char* key, std::string& out) {
  const auto it = j.find(key);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

template <typename T>
void Read(const json& j, const char* key, std::vector<T>& out) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return;
  // Cleared only once an array is found, so a missing or wrongly typed list keeps its old entries.
  out.clear();
  out.reserve(it->size());
  for (const json& element : *it) {
    T item{};
    // A non-object still adds an entry, which keeps positions aligned with the server's array: [5,
    // {"id": 7}] gives ids 0 and 7.
    if (element.is_object()) from_json(element, item);
    out.push_back(std::move(item));
  }
}

template <typename T>
void Read(const json& j, const char* key, std::optional<T>& out) {
  const auto it = j.find(key);
  // A JSON null is not an object either, so it leaves the optional as it was.
  if (it == j.end() || !it->is_object()) return;
  T item{};
  from_json(*it, item);
  out = std::move(item);
}

}  // namespace

void from_json(const json& j, PCLoginResponse& r) { Read(j, "api_token", r.api_token); }

void from_json(const json& j, PCEventEntry& r) {
  Read(j, "id", r.id);
  Read(j, "title", r.title);
  Read(j, "encryption_key", r.encryption_key);
  Read(j, "start_time", r.start_time);
}

void from_json(const json& j, PCEventsResponse& r) { Read(j, "result", r.result); }

void from_json(const json& j, ClothItemMetaData& r) {
  Read(j, "id", r.id);
  Read(j, "title", r.title);
  Read(j, "image_url", r.image_url);
  Read(j, "file_url", r.file_url);
}

void from_json(const json& j, GetAssetsResponse& r) { Read(j, "result", r.result); }

void from_json(const json& j, MobileLoginResponse::User& r) {
  Read(j, "id", r.id);
  Read(j, "name", r.name);
  Read(j, "phone", r.phone);
  Read(j, "email", r.email);
}

void from_json(const json& j, MobileLoginResponse& r) {
  Read(j, "api_token", r.api_token);
  Read(j, "user", r.user);
}

void from_json(const json& j, PopulationItem& r) {
  Read(j, "id", r.id);
  Read(j, "event_id", r.event_id);
  Read(j, "mime_type", r.mime_type);
  Read(j, "likes", r.likes);
  Read(j, "is_liked", r.is_liked);
  Read(j, "event_title", r.event_title);
  Read(j, "file_url", r.file_url);
  Read(j, "thumb_url", r.thumb_url);
}

void from_json(const json& j, MobileMediaResponse& r) { Read(j, "result", r.result); }

// The to_json functions use the same keys as the readers above; a key renamed on one side only
// would come back as its default.
void to_json(json& j, const PCEventEntry& r) {
  j = json{{"id", r.id}, {"title", r.title}, {"encryption_key", r.encryption_key}, {"start_time", r.start_time}};
}

void to_json(json& j, const ClothItemMetaData& r) {
  j = json{{"id", r.id}, {"title", r.title}, {"image_url", r.image_url}, {"file_url", r.file_url}};
}

void to_json(json& j, const MobileLoginResponse::User& r) {
  j = json{{"id", r.id}, {"name", r.name}, {"phone", r.phone}, {"email", r.email}};
}

void to_json(json& j, const PopulationItem& r) {
  j = json{{"id", r.id},
           {"event_id", r.event_id},
           {"mime_type", r.mime_type},
           {"likes", r.likes},
           {"is_liked", r.is_liked},
           {"event_title", r.event_title},
           {"file_url", r.file_url},
           {"thumb_url", r.thumb_url}};
}

template <typename T>
std::optional<T> ParseJsonRecord(std::string_view text) {
  // With exceptions off, bad text yields a discarded value, which is not an object, so the next
  // check covers both failures.
  const json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  T record{};
  from_json(j, record);
  return record;
}

// The template body is visible only here, so each answer type needs its own instantiation or its
// callers will not link.
template std::optional<PCLoginResponse> ParseJsonRecord<PCLoginResponse>(std::string_view);
template std::optional<PCEventsResponse> ParseJsonRecord<PCEventsResponse>(std::string_view);
template std::optional<GetAssetsResponse> ParseJsonRecord<GetAssetsResponse>(std::string_view);
template std::optional<MobileLoginResponse> ParseJsonRecord<MobileLoginResponse>(std::string_view);
template std::optional<MobileMediaResponse> ParseJsonRecord<MobileMediaResponse>(std::string_view);

}  // namespace orvane
