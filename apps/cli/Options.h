#pragma once
// The command line as the commands declare it: subcommands, options, flags and checks of values.
// The parser behind it is compiled in Options.cpp alone, so that a command source stays light to
// build; the method names follow the parser's, so a declaration reads as it would there.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace orvane::cli {

// A wrong invocation that a command finds itself (exit 2): "error: OPTION: MESSAGE".
class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& option, const std::string& message) : std::runtime_error(option + ": " + message) {}
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// A check of one value as typed: `test` answers "" to accept it, else what is wrong with it
// ("must be ..."); `description` is shown in the help.
struct Check {
  std::function<std::string(const std::string& text)> test;
  std::string description;
};

// A number from `min` to `max` (NaN and text are refused).
Check Range(double min, double max);
// A whole number from `min` to `max`.
Check WholeRange(long long min, long long max);
// A number of 0 or more.
Check NonNegative();
// One of the names.
Check OneOf(std::vector<std::string> names);
// A file that exists (not a folder).
Check ExistingFile();

// "%g" of a number, as the checks and their messages write bounds.
std::string NumberText(double v);

class Option {
 public:
  Option* required(bool value = true);
  Option* check(const Check& check);
  Option* capture_default_str();

 private:
  friend class Command;
  explicit Option(CLI::Option* option) : option_(option) {}
  CLI::Option* option_;
};

class Command {
 public:
  Command* add_subcommand(const std::string& name, const std::string& description);

  Option* add_option(const std::string& name, std::string& into, const std::string& description = "");
  Option* add_option(const std::string& name, std::vector<std::string>& into, const std::string& description = "");
  Option* add_option(const std::string& name, int& into, const std::string& description = "");
  Option* add_option(const std::string& name, long& into, const std::string& description = "");
  Option* add_option(const std::string& name, long long& into, const std::string& description = "");
  Option* add_option(const std::string& name, unsigned& into, const std::string& description = "");
  Option* add_option(const std::string& name, unsigned long& into, const std::string& description = "");
  Option* add_option(const std::string& name, unsigned long long& into, const std::string& description = "");
  Option* add_option(const std::string& name, std::uint16_t& into, const std::string& description = "");
  Option* add_option(const std::string& name, float& into, const std::string& description = "");
  Option* add_option(const std::string& name, double& into, const std::string& description = "");
  Option* add_flag(const std::string& name, bool& into, const std::string& description = "");

  // Runs once the whole line is parsed, when this command was chosen.
  Command* callback(std::function<void()> run);
  Command* require_subcommand(int count);
  Command* require_subcommand(int min, int max);
  Command* footer(const std::string& text);
  // Options of this command are also taken after a subcommand's name.
  Command* fallthrough();

  const std::string& get_name() const;
  const std::string& get_description() const;

 private:
  friend class CommandLine;
  struct Arena;
  Command(CLI::App* app, Arena* arena) : app_(app), arena_(arena) {}
  CLI::App* app_;
  Arena* arena_;
};

// The program's command line: the root command, parsing and the exit codes of a wrong
// invocation (2, the error on stderr), of --help and --version (0, the text on stdout) and of a
// command that threw (1, "error: ..." on stderr).
class CommandLine {
 public:
  CommandLine(const std::string& description, const std::string& name, const std::string& version);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  Command& Root() { return *root_; }
  // Runs once the whole line is parsed, before any command's callback; may throw UsageError.
  void OnParsed(std::function<void()> run);
  // Parses and runs the chosen commands' callbacks; true when that went through. False when the
  // line ends here: `status` is then 0 after --help or --version, 2 for a wrong invocation.
  bool Parse(int argc, char** argv, int& status);
  bool SubcommandChosen() const;
  // Name and description of each subcommand of the root, in the order added.
  std::vector<std::pair<std::string, std::string>> Subcommands() const;

 private:
  std::unique_ptr<CLI::App> app_;
  std::unique_ptr<Command::Arena> arena_;
  Command* root_;
};

}  // namespace orvane::cli
