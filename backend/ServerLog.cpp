/*
 * Writes timestamped lines to stderr, a mutex keeping each line and its flush together, and
 * escapes text for use in them.
 */
#include "backend/ServerLog.h"

#include "backend/UtcTime.h"

#include <cstdio>
#include <mutex>

namespace orvane::backend {

void LogLine(std::string_view text) {
  static std::mutex mutex;
  const std::string line = FormatUtc(UnixNow()) + " " + std::string(text) + "\n";
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string Printable(std::string_view text, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= maxBytes) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, so a literal \x0a in the input cannot pass for an escaped
    // newline.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace orvane::backend
