/*
 * Collects log lines from several threads in one mutex-guarded string that a reader takes away
 * whole.
 */
#include "kinect/net/NetLog.h"

namespace orvane {

void NetLog::Append(LogLevel level, std::string_view line) {
  Log::Write(level, line);
  std::lock_guard guard(lock_);
  // Drops a quarter of the cap beyond what is needed, so trimming is rare: with 16000 bytes held,
  // a 500-byte line erases 4597.
  if (text_.size() + line.size() + 1 > kMaxText) text_.erase(0, std::min(text_.size(), line.size() + 1 + kMaxText / 4));
  text_.append(line.substr(0, kMaxText - 1)).push_back('\n');
}

void NetLog::Replace(LogLevel level, std::string_view line) {
  Log::Write(level, line);
  std::lock_guard guard(lock_);
  text_.assign(line.substr(0, kMaxText - 1)).push_back('\n');
}

bool NetLog::HasText() const {
  std::lock_guard guard(lock_);
  return !text_.empty();
}

std::string NetLog::Take() {
  std::lock_guard guard(lock_);
  std::string out;
  out.swap(text_);
  return out;
}

}  // namespace orvane
