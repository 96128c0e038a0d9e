// orvane-server: the web server of booths and phones, and its administration.
#include "backend/FolderIdentity.h"
#include "backend/ServerLog.h"
#include "backend/commands/Commands.h"

#include <iostream>
#include <utility>
#include <vector>

namespace orvane::backend {
namespace {

// Built on the first call, so a registration that runs while other files' globals are still being
// initialised finds a ready list, whatever order the files come in.
std::vector<std::pair<std::string, CommandSetup>>& Registry() {
  static std::vector<std::pair<std::string, CommandSetup>> registry;
  return registry;
}

}  // namespace

// The constant true lets a call initialise a namespace-scope variable, which runs the registration
// ahead of main.
bool RegisterServerCommand(std::string name, CommandSetup setup) {
  Registry().emplace_back(std::move(name), std::move(setup));
  return true;
}

std::unique_ptr<Store> OpenStore(const GlobalOptions& options, int connections) {
  auto store = std::make_unique<Store>(OpenDatabase(options.db, connections));
  store->Migrate();
  return store;
}

std::unique_ptr<FileStore> OpenFiles(const GlobalOptions& options, Store& store) {
  std::string folder = options.files;
  if (folder.empty()) {
    if (IsPostgresLocation(options.db)) throw UsageError("--files FOLDER is required with a PostgreSQL database");
    // For SQLite the folder sits beside the database file: booth.db gives booth.db.files. A URL
    // offers no such place, hence the refusal above.
    folder = options.db + ".files";
  }
  auto files = std::make_unique<FileStore>(folder);
  BindFileFolder(store, *files);
  return files;
}

}  // namespace orvane::backend

int main(int argc, char** argv) {
  using namespace orvane::backend;
  CLI::App program{"Orvane web server for booths and phones", "orvane-server"};
  program.require_subcommand(1);
  GlobalOptions options;
  program.add_option("--db", options.db, "SQLite database file, or a postgresql:// URL")->required();
  program.add_option("--files", options.files, "folder of stored files (default: the SQLite file's name + .files)");

  auto& registry = Registry();
  int exitCode = 0;
  // Setups run before the parse, which knows only the subcommands added by then.
  for (auto& [name, setup] : registry) setup(program, options, exitCode);

  // The two help exceptions derive from ParseError, so their handlers stand first; behind it,
  // asking for help would return 2.
  try {
    program.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return program.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return program.exit(e);
  } catch (const CLI::ParseError& e) {
    // Only the printing of exit is used here; 2 marks wrong usage, 1 a failure while working.
    program.exit(e);
    return 2;
  } catch (const UsageError& e) {
    std::cerr << "orvane-server: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    LogLine(std::string("failed: ") + Printable(e.what(), 400));
    return 1;
  }
  return exitCode;
}
