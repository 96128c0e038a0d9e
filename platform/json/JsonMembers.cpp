/*
 * Implements the typed readers for members of a JSON object. Each Read overload looks its member
 * up through Find, returns early when there is nothing to read, checks the JSON kind, and applies
 * a range check where the target type needs one. Assignment comes last, so a refused member leaves
 * its field as it was; fields read by earlier calls keep their new values.
 */
#include "platform/json/JsonMembers.h"

#include <cmath>
#include <limits>

#include "platform/json/JsonNumbers.h"

namespace orvane::JsonMembers {

std::string Path(std::string_view where, std::string_view key) {
  return where.empty() ? std::string(key) : std::string(where) + "." + std::string(key);
}

void ThrowWrongType(std::string_view where, std::string_view key) {
  throw JsonError(Path(where, key) + " has the wrong type");
}

const nlohmann::json* Find(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer refers into `object`, so it is usable only while that JSON value lives and is not
  // modified.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

void Read(const nlohmann::json& object, std::string_view key, bool& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_boolean()) ThrowWrongType(where, key);
  value = member->get<bool>();
}

void Read(const nlohmann::json& object, std::string_view key, int& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_number()) ThrowWrongType(where, key);
  // A float without a fraction counts as whole: 3.0 is read as 3, 3.5 is refused. RequireInt alone
  // would let 3.5 through, because it only checks the range.
  if (member->is_number_float() && std::trunc(member->get<double>()) != member->get<double>()) ThrowWrongType(where, key);
  JsonNumbers::RequireInt(*member, Path(where, key));
  value = member->get<int>();
}

void Read(const nlohmann::json& object, std::string_view key, std::uint64_t& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_number_integer()) ThrowWrongType(where, key);
  // is_number_integer holds for signed and unsigned storage alike. Only the signed form can be
  // negative, and converting -1 would wrap to the largest 64-bit value.
  if (!member->is_number_unsigned() && member->get<std::int64_t>() < 0) {
    throw JsonError("Number out of range for '" + Path(where, key) + "': " + member->dump());
  }
  value = member->get<std::uint64_t>();
}

void Read(const nlohmann::json& object, std::string_view key, float& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_number()) ThrowWrongType(where, key);
  JsonNumbers::RequireFloat(*member, Path(where, key));
  value = member->get<float>();
}

void Read(const nlohmann::json& object, std::string_view key, double& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_number()) ThrowWrongType(where, key);
  // No range check is needed, as stored JSON numbers are doubles or 64-bit integers; integers
  // beyond 2^53 may be rounded.
  value = member->get<double>();
}

void Read(const nlohmann::json& object, std::string_view key, std::string& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_string()) ThrowWrongType(where, key);
  value = member->get<std::string>();
}

void Read(const nlohmann::json& object, std::string_view key, std::vector<float>& value, std::string_view where) {
  const nlohmann::json* member = Find(object, key);
  if (!member) return;
  if (!member->is_array()) ThrowWrongType(where, key);
  // Elements collect in a local vector, so a bad third element does not leave the caller with a
  // half-replaced list.
  std::vector<float> read;
  read.reserve(member->size());
  for (const nlohmann::json& element : *member) {
    if (!element.is_number()) ThrowWrongType(where, key);
    JsonNumbers::RequireFloat(element, Path(where, key));
    read.push_back(element.get<float>());
  }
  value = std::move(read);
}

}  // namespace orvane::JsonMembers
