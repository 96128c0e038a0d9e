#pragma once
// Members of JSON objects that come from outside (configuration and scene files, recordings,
// network peers, server answers), all read with one policy: a missing or null member keeps the
// field's value; a member of another kind, a fraction where a whole number belongs, or a number
// that does not fit its field is refused with JsonError, whose text names the member
// ("sensor.tilt has the wrong type", "Number out of range for 'deviceIndex': 2147483648").
// `where` is the path of the object ("visitors[0]"), empty for a top-level object.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::JsonMembers {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "where.key", or "key" when `where` is empty.
std::string Path(std::string_view where, std::string_view key);
[[noreturn]] void ThrowWrongType(std::string_view where, std::string_view key);

// The member, or null when `object` is not an object, lacks it or holds null there.
const nlohmann::json* Find(const nlohmann::json& object, std::string_view key);

void Read(const nlohmann::json& object, std::string_view key, bool& value, std::string_view where = {});
void Read(const nlohmann::json& object, std::string_view key, int& value, std::string_view where = {});
void Read(const nlohmann::json& object, std::string_view key, std::uint64_t& value, std::string_view where = {});
void Read(const nlohmann::json& object, std::string_view key, float& value, std::string_view where = {});
void Read(const nlohmann::json& object, std::string_view key, double& value, std::string_view where = {});
void Read(const nlohmann::json& object, std::string_view key, std::string& value, std::string_view where = {});
// An array of numbers, each fitting a float.
void Read(const nlohmann::json& object, std::string_view key, std::vector<float>& value, std::string_view where = {});

// A nested record: the member must be an object, read by the record's own from_json.
template <class Record>
void ReadRecord(const nlohmann::json& object, std::string_view key, Record& value, std::string_view where = {}) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_object()) ThrowWrongType(where, key);
  Record read = value;
  from_json(*member, read);
  value = std::move(read);
}

// A nested record that may be absent: set when the member is there.
template <class Record>
void ReadRecord(const nlohmann::json& object, std::string_view key, std::optional<Record>& value,
                std::string_view where = {}) {
  if (!Find(object, key)) return;
  Record read{};
  ReadRecord(object, key, read, where);
  value = std::move(read);
}

// An array of nested records, each an object read by the record's from_json.
template <class Record>
void ReadRecords(const nlohmann::json& object, std::string_view key, std::vector<Record>& value,
                 std::string_view where = {}) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_array()) ThrowWrongType(where, key);
  std::vector<Record> read;
  read.reserve(member->size());
  for (std::size_t i = 0; i < member->size(); ++i) {
    const nlohmann::json& element = (*member)[i];
    if (!element.is_object()) ThrowWrongType(where, std::string(key) + "[" + std::to_string(i) + "]");
    Record item{};
    from_json(element, item);
    read.push_back(std::move(item));
  }
  value = std::move(read);
}

}  // namespace orvane::JsonMembers
