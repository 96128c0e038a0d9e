/*
 * Starts the command-line program: subcommands are collected in one shared list, attached to the
 * root command, and the line is parsed once. RegisterCommand fills the list through Registry();
 * main sorts it and lets every setup add to the root before parsing. A hook run after parsing
 * picks the log level from -q and -v, so logging is ready when a subcommand's callback runs. The
 * exitCode handed to the setups becomes the process status when a subcommand was chosen; without
 * one, the subcommands are listed.
 */
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "platform/k4a/mkv/MkvPlayback.h"

namespace orvane::cli {
namespace {

std::vector<std::pair<std::string, CommandSetup>>& Registry() {
  // Built on the first call, so RegisterCommand also works from another source file's static
  // initialization, whatever order those run in.
  static std::vector<std::pair<std::string, CommandSetup>> registry;
  return registry;
}

constexpr const char* kEnvironmentHelp =
    "Environment:\n"
    "  ORVANE_DATA_DIR       data folder; default $XDG_DATA_HOME/orvane (an absolute XDG_DATA_HOME),\n"
    "                        else $HOME/.local/share/orvane (HOME unset: the account's home folder)\n"
    "  XDG_DATA_HOME         see ORVANE_DATA_DIR\n"
    "  HOME                  see ORVANE_DATA_DIR\n"
    "  ORVANE_RESOURCES_DIR  built-in resources; default 'resources' next to the program, else the\n"
    "                        source tree's\n"
    "  ORVANE_FONT           TrueType font of the drawn texts; default\n"
    "                        /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
    "  ORVANE_MODEL_READER   the model reader program (absolute path); default the\n"
    "                        orvane-model-reader next to the program, else the build tree's\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.";

void ListSubcommands(const CommandLine& line) {
  std::cout << "orvane " << ORVANE_VERSION << "\n\nSubcommands:\n";
  for (const auto& [name, description] : line.Subcommands()) std::cout << "  " << name << "  " << description << "\n";
  if (Registry().empty()) std::cout << "  (none yet)\n";
  std::cout << "\nRun 'orvane SUBCOMMAND --help' for its arguments, 'orvane --help' for options.\n";
}

}  // namespace

bool RegisterCommand(std::string name, CommandSetup setup) {
  Registry().emplace_back(std::move(name), std::move(setup));
  // The constant result lets a call initialize a namespace-scope variable, which registers a
  // command before main starts.
  return true;
}

void PrintError(std::string_view message) {
  // A string_view need not end in a zero byte, so the length goes along as the precision, which
  // printf takes as an int.
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace orvane::cli

int main(int argc, char** argv) {
  using namespace orvane;
  using namespace orvane::cli;
  k4a::mkv::RegisterMkvPlayback();  // the depth camera's recordings, for every command
  CommandLine line{"Orvane virtual fitting room " ORVANE_VERSION, "orvane", std::string("orvane ") + ORVANE_VERSION};
  Command& program = line.Root();
  // Zero is allowed so that a bare call reaches ListSubcommands below; two subcommands on one line
  // are refused.
  program.require_subcommand(0, 1);
  program.fallthrough();  // -q and -v also after a subcommand
  bool quiet = false;
  bool verbose = false;
  program.add_flag("-q,--quiet", quiet, "Show only errors of the log");
  program.add_flag("-v,--verbose", verbose, "Show info lines of the log too");

  auto& registry = Registry();
  // Registration order can depend on link order; sorting by name before the setups run keeps the
  // listing the same.
  std::sort(registry.begin(), registry.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int exitCode = 0;
  for (auto& [name, setup] : registry) setup(program, exitCode);
  program.footer(kEnvironmentHelp);  // after the subcommands, which would inherit it

  // The flags are read before any command runs: this runs once the whole line is parsed, ahead
  // of the subcommands' callbacks.
  std::unique_ptr<StderrLogSink> sink;
  line.OnParsed([&] {
    if (quiet && verbose) throw UsageError("-q and -v exclude each other");
    sink = std::make_unique<StderrLogSink>(verbose ? LogLevel::Info : quiet ? LogLevel::Error : LogLevel::Warning);
    Log::SetSink(sink.get());
  });

  int status = 0;
  try {
    // When Parse returns false, the status it was given by reference is returned as it stands and
    // exitCode is not looked at.
    if (line.Parse(argc, argv, status)) {
      if (!line.SubcommandChosen()) {
        ListSubcommands(line);
      } else {
        status = exitCode;
      }
    }
  } catch (const std::exception& e) {
    PrintError(e.what());
    status = kExitFailure;
  }
  std::fflush(stdout);
  // The log was given a plain pointer, so it is detached before sink is destroyed at the end of
  // main.
  Log::SetSink(nullptr);
  return status;
}
