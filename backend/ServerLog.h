#pragma once
// Log lines of the server on stderr, one write per line. Callers never pass secrets.
#include <string>
#include <string_view>

namespace orvane::backend {

void LogLine(std::string_view text);
// The text with bytes outside printable ASCII written as \xNN, cut after `maxBytes`.
std::string Printable(std::string_view text, size_t maxBytes = 200);

}  // namespace orvane::backend
