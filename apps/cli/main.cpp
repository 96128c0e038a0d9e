#include "Commands.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

namespace orvane::cli {
namespace {

std::vector<std::pair<std::string, CommandSetup>>& Registry() {
  static std::vector<std::pair<std::string, CommandSetup>> registry;
  return registry;
}

}  // namespace

bool RegisterCommand(std::string name, CommandSetup setup) {
  Registry().emplace_back(std::move(name), std::move(setup));
  return true;
}

}  // namespace orvane::cli

int main(int argc, char** argv) {
  using namespace orvane::cli;
  CLI::App program{"Orvane virtual fitting room " ORVANE_VERSION, "orvane"};
  program.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);
  program.require_subcommand(0, 1);

  auto& registry = Registry();
  std::sort(registry.begin(), registry.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int exitCode = 0;
  for (auto& [name, setup] : registry) setup(program, exitCode);

  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return program.exit(e);
  }
  if (program.get_subcommands().empty()) {
    std::cout << "orvane " << ORVANE_VERSION << "\n\nSubcommands:\n";
    for (const auto* sub : program.get_subcommands({})) {
      std::cout << "  " << sub->get_name() << "  " << sub->get_description() << "\n";
    }
    if (registry.empty()) std::cout << "  (none yet)\n";
    return 0;
  }
  return exitCode;
}
