#pragma once
// Subcommands of orvane-server. Each command source registers itself with ORVANE_SERVER_COMMAND;
// main() parses the shared options and runs the chosen command.
#include "backend/FileStore.h"
#include "backend/Store.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvane::backend {

// Options given before the subcommand.
struct GlobalOptions {
  std::string db;
  std::string files;  // empty: next to a SQLite file; required with PostgreSQL where files are needed
};

// A wrong use of the program: exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The migrated store, and the file folder named by the options once it is known to be the store's
// (BindFileFolder).
std::unique_ptr<Store> OpenStore(const GlobalOptions& options, int connections = 2);
std::unique_ptr<FileStore> OpenFiles(const GlobalOptions& options, Store& store);

// Adds the subcommand. Its callback stores the exit code; a UsageError it throws exits with 2,
// any other exception with 1.
using CommandSetup = std::function<void(CLI::App& program, const GlobalOptions& options, int& exitCode)>;

bool RegisterServerCommand(std::string name, CommandSetup setup);

}  // namespace orvane::backend

#define ORVANE_SERVER_CONCAT2(a, b) a##b
#define ORVANE_SERVER_CONCAT(a, b) ORVANE_SERVER_CONCAT2(a, b)
#define ORVANE_SERVER_COMMAND(name, setup) \
  static const bool ORVANE_SERVER_CONCAT(orvaneServerRegistered_, __LINE__) = ::orvane::backend::RegisterServerCommand(name, setup)
