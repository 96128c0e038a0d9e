#pragma once
// Start-up helpers shared by the app executables: log lines on stderr (stdout holds the event
// lines), whether a display exists, and the --size option's WxH text.
#include <string>
#include <string_view>

#include "engine/Log.h"

namespace orvane {

// Log lines to stderr as "LEVEL: message" from `lowest` up.
class StderrLogSink : public LogSink {
 public:
  explicit StderrLogSink(LogLevel lowest) : lowest_(lowest) {}
  void Write(LogLevel level, std::string_view message) override;

 private:
  LogLevel lowest_;
};

// True when $DISPLAY or $WAYLAND_DISPLAY is set.
bool HasDisplay();

// "WxH" with whole numbers from 1 to maxSide; false (width and height unchanged) otherwise.
bool ParseScreenSize(const std::string& text, int maxSide, int& width, int& height);

}  // namespace orvane
