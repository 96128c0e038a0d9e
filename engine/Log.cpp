/*
 * Routes log lines to one process-wide sink, the console until another is installed. Writing a
 * line and swapping the sink take the same lock, so lines reach the sink one at a time and, once a
 * swap returns, the log is no longer writing to the old sink. The capturing sink has a second lock
 * because its readers bypass the log.
 */
#include "engine/Log.h"

#include <cstdio>

namespace orvane {
namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

ConsoleLogSink& DefaultSink() {
  static ConsoleLogSink sink;
  return sink;
}

// Returned by reference so that SetSink can assign it; use only with LogMutex held. Null selects
// the console.
LogSink*& CurrentSink() {
  static LogSink* sink = nullptr;
  return sink;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "unknown";
}

void ConsoleLogSink::Write(LogLevel level, std::string_view message) {
  if (level == LogLevel::Info) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    // Stdout may be buffered when it is not a terminal; flushing shows the line at once.
    std::fflush(stdout);
  } else {
    std::fputs(level == LogLevel::Warning ? "Warning: " : "Error: ", stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
  }
}

void CaptureLogSink::Write(LogLevel level, std::string_view message) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(message)});
}

std::vector<LogEntry> CaptureLogSink::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> CaptureLogSink::Messages(std::optional<LogLevel> level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (!level || e.level == *level) out.push_back(e.message);
  }
  return out;
}

bool CaptureLogSink::Contains(std::string_view text, std::optional<LogLevel> level) const {
  // Takes no lock itself: Count locks mutex_, which is not recursive.
  return Count(text, level) > 0;
}

std::size_t CaptureLogSink::Count(std::string_view text, std::optional<LogLevel> level) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : entries_) {
    // An empty text is found in every message, leaving only the level to filter.
    if ((!level || e.level == *level) && e.message.find(text) != std::string::npos) ++n;
  }
  return n;
}

void CaptureLogSink::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void Log::Write(LogLevel level, std::string_view message) {
  std::lock_guard lock(LogMutex());
  LogSink* sink = CurrentSink();
  (sink ? *sink : DefaultSink()).Write(level, message);
}

LogSink* Log::SetSink(LogSink* sink) {
  std::lock_guard lock(LogMutex());
  LogSink* previous = CurrentSink();
  CurrentSink() = sink;
  return previous;
}

void StderrLogSink::Write(LogLevel level, std::string_view message) {
  if (level < lowest_) return;
  // The precision bounds the read, since a string_view need not end in a null character.
  std::fprintf(stderr, "%s: %.*s\n", LogLevelName(level), static_cast<int>(message.size()), message.data());
}

}  // namespace orvane
