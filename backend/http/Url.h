#pragma once
// Percent-decoding of request targets and URL-encoded forms.
#include <map>
#include <string>
#include <string_view>

namespace orvane::backend {

// %XX becomes its byte (a malformed escape stays as it is); with `plusIsSpace`, '+' becomes ' '.
std::string PercentDecoded(std::string_view text, bool plusIsSpace);

// "a=1&b=2" into `params`, names and values decoded.
void ParseUrlEncoded(std::string_view text, std::multimap<std::string, std::string>& params);

}  // namespace orvane::backend
