#pragma once
// Subcommands of the orvane command-line program. Every command source registers
// itself with a static ORVANE_CLI_COMMAND so that main() needs no list of them.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace orvane::cli {

// Adds the subcommand to the program; the callback set on it runs the command and
// stores the process exit code in `exitCode`.
using CommandSetup = std::function<void(CLI::App& program, int& exitCode)>;

bool RegisterCommand(std::string name, CommandSetup setup);

}  // namespace orvane::cli

#define ORVANE_CLI_CONCAT2(a, b) a##b
#define ORVANE_CLI_CONCAT(a, b) ORVANE_CLI_CONCAT2(a, b)
#define ORVANE_CLI_COMMAND(name, setup) \
  static const bool ORVANE_CLI_CONCAT(orvaneCliRegistered_, __LINE__) = ::orvane::cli::RegisterCommand(name, setup)
