#pragma once
// One spelling per phone number, so that "+43 660 123" and "+43660123" name one visitor.
#include <string>
#include <string_view>

namespace orvane::backend {

// A number in international form ("+" and a country code) or, with `region` (a two-letter code
// such as "AT"), in that region's national form becomes E.164 ("+43660123"). Anything else keeps
// its digits, a leading "+" and letters only, so spacing and punctuation never tell numbers apart.
std::string NormalizePhone(std::string_view phone, const std::string& region);

// Whether `region` is a two-letter region code the number library knows.
bool IsPhoneRegion(const std::string& region);

}  // namespace orvane::backend
