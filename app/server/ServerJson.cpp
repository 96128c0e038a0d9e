/*
 * Turns the text of a server answer into a typed record. ParseJsonRecord parses the text and hands
 * the top-level object to the from_json overload of the wanted type, which reads its members by
 * name and leaves lists and nested records to the shared member readers. The to_json overloads
 * write single entries back under the same names, so a renamed member has to change in both
 * directions.
 */
#include "app/server/ServerJson.h"

#include <nlohmann/json.hpp>

#include "platform/json/JsonMembers.h"

namespace orvane {
namespace {

using nlohmann::json;

using JsonMembers::Read;
using JsonMembers::ReadRecord;
using JsonMembers::ReadRecords;

}  // namespace

void from_json(const json& j, PCLoginResponse& r) { Read(j, "api_token", r.api_token); }

void from_json(const json& j, PCEventEntry& r) {
  Read(j, "id", r.id);
  Read(j, "title", r.title);
  Read(j, "encryption_key", r.encryption_key);
  Read(j, "start_time", r.start_time);
}

void from_json(const json& j, PCEventsResponse& r) { ReadRecords(j, "result", r.result); }

void from_json(const json& j, ClothItemMetaData& r) {
  Read(j, "id", r.id);
  Read(j, "title", r.title);
  Read(j, "image_url", r.image_url);
  Read(j, "file_url", r.file_url);
}

void from_json(const json& j, GetAssetsResponse& r) { ReadRecords(j, "result", r.result); }

void from_json(const json& j, MobileLoginResponse::User& r) {
  Read(j, "id", r.id);
  Read(j, "name", r.name);
  Read(j, "phone", r.phone);
  Read(j, "email", r.email);
}

void from_json(const json& j, MobileLoginResponse& r) {
  Read(j, "api_token", r.api_token);
  // The user is optional: an answer without one still gives a record, so callers must test it
  // before use.
  ReadRecord(j, "user", r.user);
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

void from_json(const json& j, MobileMediaResponse& r) { ReadRecords(j, "result", r.result); }

// Writes every member, also those still at their defaults, so reading the result back gives an
// equal entry.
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
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object
  // either, so the one test below covers both cases. "[1]" gives no record, while "{}" gives one
  // with all defaults.
  const json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  T record{};
  try {
    // A wrong type can be met after some members are already filled; the record is local, so a
    // half-read one never reaches the caller.
    from_json(j, record);
  } catch (const JsonMembers::JsonError&) {
    return std::nullopt;
  }
  return record;
}

// The template's body is in this source file, so other files can link only against the types
// listed here; a new kind of answer needs its own line.
template std::optional<PCLoginResponse> ParseJsonRecord<PCLoginResponse>(std::string_view);
template std::optional<PCEventsResponse> ParseJsonRecord<PCEventsResponse>(std::string_view);
template std::optional<GetAssetsResponse> ParseJsonRecord<GetAssetsResponse>(std::string_view);
template std::optional<MobileLoginResponse> ParseJsonRecord<MobileLoginResponse>(std::string_view);
template std::optional<MobileMediaResponse> ParseJsonRecord<MobileMediaResponse>(std::string_view);

}  // namespace orvane
