#pragma once
// The shared text log of a group of network servers or clients: written by their threads, shown
// and cleared by the frame thread. Every line also goes to the application log. The text is
// capped so that a chatty peer cannot grow it without bound.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/Log.h"

namespace orvane {

class NetLog {
 public:
  static constexpr std::size_t kMaxText = 16 * 1024;

  // Appends a line (server style).
  void Append(LogLevel level, std::string_view line);
  // Replaces the text with the line (client style: only the latest line is kept).
  void Replace(LogLevel level, std::string_view line);
  bool HasText() const;
  // The text, cleared.
  std::string Take();

 private:
  mutable std::mutex lock_;
  std::string text_;
};

}  // namespace orvane
