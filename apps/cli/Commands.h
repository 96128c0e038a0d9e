#pragma once
// Subcommands of the orvane command-line program. Every command source registers
// itself with a static ORVANE_CLI_COMMAND so that main() needs no list of them.
//
// Exit codes and messages are the same for every command:
//   0 success; 1 (kExitFailure) a failure while running; 2 (kExitUsage) a wrong invocation.
//   Errors go to stderr as "error: ...". A command reports a wrong invocation that its option
//   checks cannot see by throwing UsageError (or returning kExitUsage after PrintError); any
//   other exception out of a command is a failure.
//   Log lines go to stderr as "info: ...", "warning: ...", "error: ..."; warnings and errors are
//   shown by default, info lines with -v, only errors with -q.
#include "Options.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvane::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Adds the subcommand to the program; the callback set on it runs the command and
// stores the process exit code in `exitCode`.
using CommandSetup = std::function<void(Command& program, int& exitCode)>;

bool RegisterCommand(std::string name, CommandSetup setup);

// "error: <message>" on stderr.
void PrintError(std::string_view message);

}  // namespace orvane::cli

#define ORVANE_CLI_CONCAT2(a, b) a##b
#define ORVANE_CLI_CONCAT(a, b) ORVANE_CLI_CONCAT2(a, b)
#define ORVANE_CLI_COMMAND(name, setup) \
  static const bool ORVANE_CLI_CONCAT(orvaneCliRegistered_, __LINE__) = ::orvane::cli::RegisterCommand(name, setup)
