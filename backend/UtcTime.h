#pragma once
// Wall-clock seconds and their text form, "YYYY-MM-DDTHH:MM:SSZ" in UTC.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::backend {

int64_t UnixNow();
std::string FormatUtc(int64_t unixSeconds);
// Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM[:SS]" with an optional "Z"; UTC.
std::optional<int64_t> ParseUtc(std::string_view text);

}  // namespace orvane::backend
