#pragma once
// Numbers read from JSON that comes from outside (configuration files, network peers): a number
// that does not fit the field it is read into is refused before it is converted.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace orvane::JsonNumbers {

// Throw JsonMembers::JsonError (a std::runtime_error) "Number out of range for 'KEY': VALUE" when `value` is a number
// outside the int (or finite float) range; anything else is left to the reader.
void RequireInt(const nlohmann::json& value, const std::string& key);
void RequireFloat(const nlohmann::json& value, const std::string& key);
// The same for every member of `given` whose counterpart in `shape` (the JSON of a default
// record) is a number: integers must fit an int, other numbers a float.
void RequireFit(const nlohmann::json& given, const nlohmann::json& shape);

}  // namespace orvane::JsonNumbers
