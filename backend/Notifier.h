#pragma once
// Sends a visitor a short message (their one-time password). The server is configured with a
// command that gets the phone number as its last argument and the message on its standard input;
// without one, each message becomes a file in the outbox folder. Neither puts the message on a
// command line or in the log.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::backend {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // True once the message was handed on. `phone` is in normal spelling (PhoneNumbers.h).
  virtual bool Send(const std::string& phone, const std::string& message) = 0;
};

// Runs `argv` plus the phone number (no shell), the message on stdin; success is exit code 0
// within `timeout` (the command is killed after it).
std::unique_ptr<Notifier> CommandNotifier(std::vector<std::string> argv, std::chrono::milliseconds timeout);
// Writes "To: PHONE", a blank line and the message to a new file (mode 0600) in `folder`.
std::unique_ptr<Notifier> OutboxNotifier(std::filesystem::path folder);

}  // namespace orvane::backend
