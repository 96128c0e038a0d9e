/*
 * Reduces a phone number to one spelling through libphonenumber, with a plain character filter for
 * text the library cannot parse.
 */
#include "backend/PhoneNumbers.h"

#include <phonenumbers/phonenumberutil.h>

#include <set>

namespace orvane::backend {
namespace pn = i18n::phonenumbers;

std::string NormalizePhone(std::string_view phone, const std::string& region) {
  const std::string text(phone);
  auto* util = pn::PhoneNumberUtil::GetInstance();
  pn::PhoneNumber number;
  // "ZZ" is the library's unknown region: without a default region only numbers with a country
  // code parse.
  if (util->Parse(text, region.empty() ? "ZZ" : region, &number) == pn::PhoneNumberUtil::NO_PARSING_ERROR) {
    std::string e164;
    util->Format(number, pn::PhoneNumberUtil::E164, &e164);
    if (!e164.empty()) return e164;
  }
  std::string kept;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Bytes from 0x80 up stay, so UTF-8 characters are kept whole. "0660/12-3" becomes "0660123".
    if (digit || letter || (c == '+' && kept.empty()) || static_cast<unsigned char>(c) >= 0x80) kept += c;
  }
  // Text of punctuation alone, such as "--", comes back unchanged instead of empty.
  return kept.empty() ? text : kept;
}

bool IsPhoneRegion(const std::string& region) {
  std::set<std::string> regions;
  pn::PhoneNumberUtil::GetInstance()->GetSupportedRegions(&regions);
  return regions.contains(region);
}

}  // namespace orvane::backend
