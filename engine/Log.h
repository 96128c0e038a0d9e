#pragma once
// Process-wide log with three levels. Thread-safe: sensor and network threads log too.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

const char* LogLevelName(LogLevel level);

// Receives every log line. Write is called with the log lock held, so a sink sees one
// line at a time and must not log itself.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogLevel level, std::string_view message) = 0;
};

// Info to stdout, warnings and errors to stderr with their level in front.
class ConsoleLogSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view message) override;
};

// Lines at or above `lowest` to stderr as "LEVEL: message", so that a program's stdout holds
// only its output.
class StderrLogSink : public LogSink {
 public:
  explicit StderrLogSink(LogLevel lowest) : lowest_(lowest) {}
  void Write(LogLevel level, std::string_view message) override;

 private:
  LogLevel lowest_;
};

struct LogEntry {
  LogLevel level;
  std::string message;
};

// Keeps every line for tests to inspect; safe to read while other threads log.
class CaptureLogSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view message) override;

  std::vector<LogEntry> Entries() const;
  std::vector<std::string> Messages(std::optional<LogLevel> level = std::nullopt) const;
  // True when a line (of that level, if given) contains the text.
  bool Contains(std::string_view text, std::optional<LogLevel> level = std::nullopt) const;
  // Number of lines (of that level, if given) that contain the text.
  std::size_t Count(std::string_view text, std::optional<LogLevel> level = std::nullopt) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

class Log {
 public:
  static void Info(std::string_view message) { Write(LogLevel::Info, message); }
  static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
  static void Error(std::string_view message) { Write(LogLevel::Error, message); }
  static void Write(LogLevel level, std::string_view message);

  // Replaces the sink (nullptr: the console) and returns the previous one. The caller
  // keeps ownership and must keep the sink alive while it is installed.
  static LogSink* SetSink(LogSink* sink);
};

// Captures the log for the lifetime of the object, then restores the previous sink.
class ScopedLogCapture : public CaptureLogSink {
 public:
  ScopedLogCapture() : previous_(Log::SetSink(this)) {}
  ~ScopedLogCapture() override { Log::SetSink(previous_); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

 private:
  LogSink* previous_;
};

}  // namespace orvane
