// The only source that includes the parser: every command declares its options through
// Options.h.
#include "Options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>

#include "Commands.h"

namespace orvane::cli {

// Owns the wrappers behind the pointers that the declaring methods return. A deque does not move
// its elements when it grows at the end, so earlier pointers stay valid; a vector would break
// them.
struct Command::Arena {
  std::deque<Command> commands;
  std::deque<Option> options;
};

namespace {

// Accepts only text that is a number to its last character: "12abc" is refused because strtod
// stops at the a. errno is cleared first since strtod sets it only on failure; 1e999 overflows and
// is refused through ERANGE.
bool ParseNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno != ERANGE && !std::isnan(v);
}

// Base 10 throughout, so "010" is ten; "1.5" stops at the point and is refused, as is a value too
// large for long long.
bool ParseWhole(const std::string& text, long long& v) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() + text.size() && errno != ERANGE;
}

}  // namespace

// Six significant digits at most: 1000 stays "1000", while 1e7 becomes "1e+07".
std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Both bounds are accepted. Range(1, 1000) takes "1000" and answers "must be a number from 1 to
// 1000, not 1001" for "1001". The test captures copies, as it runs long after this function has
// returned.
Check Range(double min, double max) {
  const std::string bounds = "from " + NumberText(min) + " to " + NumberText(max);
  return {[min, max, bounds](const std::string& text) {
            double v = 0.0;
            if (ParseNumber(text, v) && v >= min && v <= max) return std::string();
            return "must be a number " + bounds + ", not " + text;
          },
          "NUMBER " + bounds};
}

Check WholeRange(long long min, long long max) {
  const std::string bounds = "from " + std::to_string(min) + " to " + std::to_string(max);
  return {[min, max, bounds](const std::string& text) {
            long long v = 0;
            if (ParseWhole(text, v) && v >= min && v <= max) return std::string();
            return "must be a whole number " + bounds + ", not " + text;
          },
          "WHOLE NUMBER " + bounds};
}

Check NonNegative() {
  return {[](const std::string& text) {
            double v = 0.0;
            if (ParseNumber(text, v) && v >= 0.0) return std::string();
            return "must be a number of 0 or more, not " + text;
          },
          "NUMBER >= 0"};
}

// Names are compared exactly, upper and lower case included; the joined list serves both the
// message and the help.
Check OneOf(std::vector<std::string> names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return {[names, list](const std::string& text) {
            for (const std::string& n : names) {
              if (n == text) return std::string();
            }
            return "must be one of " + list + ", not " + text;
          },
          "one of " + list};
}

Check ExistingFile() {
  return {[](const std::string& text) {
            // stat follows links, so a link to a file passes and one whose target is gone counts
            // as missing.
            struct stat st {};
            if (::stat(text.c_str(), &st) != 0) return "no such file: " + text;
            if (S_ISDIR(st.st_mode)) return text + " is a folder, not a file";
            return std::string();
          },
          "FILE"};
}

Option* Option::required(bool value) {
  option_->required(value);
  return this;
}

Option* Option::check(const Check& c) {
  // Only the test function is copied into the validator, so the Check passed in may be a
  // temporary. The parser offers the text for changing, but the test takes it as const and the
  // typed value stays as it was.
  option_->check(CLI::Validator([test = c.test](std::string& text) { return test(text); }, c.description));
  return this;
}

Option* Option::capture_default_str() {
  option_->capture_default_str();
  return this;
}

Command* Command::add_subcommand(const std::string& name, const std::string& description) {
  // The new wrapper shares this command's arena, which keeps ownership; callers must not delete
  // the pointer. It is constructed here and then moved in, because the constructor is private and
  // the deque could not call it.
  return &arena_->commands.emplace_back(Command(app_->add_subcommand(name, description), arena_));
}

// One definition for each type, matching the overloads declared in Options.h; a new type needs a
// line in both places. The parser keeps a reference to the variable, which must therefore outlive
// parsing.
#define ORVANE_CLI_ADD_OPTION(Type)                                                                          \
  Option* Command::add_option(const std::string& name, Type& into, const std::string& description) {        \
    return &arena_->options.emplace_back(Option(app_->add_option(name, into, description)));                 \
  }
ORVANE_CLI_ADD_OPTION(std::string)
ORVANE_CLI_ADD_OPTION(std::vector<std::string>)
ORVANE_CLI_ADD_OPTION(int)
ORVANE_CLI_ADD_OPTION(long)
ORVANE_CLI_ADD_OPTION(long long)
ORVANE_CLI_ADD_OPTION(unsigned)
ORVANE_CLI_ADD_OPTION(unsigned long)
ORVANE_CLI_ADD_OPTION(unsigned long long)
ORVANE_CLI_ADD_OPTION(std::uint16_t)
ORVANE_CLI_ADD_OPTION(float)
ORVANE_CLI_ADD_OPTION(double)
#undef ORVANE_CLI_ADD_OPTION

Option* Command::add_flag(const std::string& name, bool& into, const std::string& description) {
  return &arena_->options.emplace_back(Option(app_->add_flag(name, into, description)));
}

Command* Command::callback(std::function<void()> run) {
  app_->callback(std::move(run));
  return this;
}

Command* Command::require_subcommand(int count) {
  app_->require_subcommand(count);
  return this;
}

Command* Command::require_subcommand(int min, int max) {
  // The casts turn a negative number into a huge one, so neither bound may be negative.
  app_->require_subcommand(static_cast<std::size_t>(min), static_cast<std::size_t>(max));
  return this;
}

Command* Command::footer(const std::string& text) {
  app_->footer(text);
  return this;
}

Command* Command::fallthrough() {
  app_->fallthrough();
  return this;
}

const std::string& Command::get_name() const { return app_->get_name(); }
const std::string& Command::get_description() const { return app_->get_description(); }

CommandLine::CommandLine(const std::string& description, const std::string& name, const std::string& version)
    : app_(std::make_unique<CLI::App>(description, name)), arena_(std::make_unique<Command::Arena>()) {
  app_->set_version_flag("--version", version);
  // The root is a wrapper like the others, around the parser's top-level app, so commands are
  // added to it in the same way.
  root_ = &arena_->commands.emplace_back(Command(app_.get(), arena_.get()));
}

// Defined here because destroying the two unique_ptr members needs the full types, which the
// header only declares.
CommandLine::~CommandLine() = default;

void CommandLine::OnParsed(std::function<void()> run) { app_->parse_complete_callback(std::move(run)); }

// Callbacks run inside the parser's call, so a UsageError thrown by a command is caught here too
// and gives the same hint and status 2. Other exceptions pass through to the caller, and status is
// left untouched when the result is true.
bool CommandLine::Parse(int argc, char** argv, int& status) {
  try {
    app_->parse(argc, argv);
    return true;
  } catch (const CLI::ParseError& e) {
    // The parser reports --help and --version as exceptions with a success code; exit prints their
    // text.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      status = app_->exit(e);  // --help, --version
      return false;
    }
    PrintError(e.what());
  } catch (const UsageError& e) {
    PrintError(e.what());
  }
  std::fputs("Run with --help for more information.\n", stderr);
  status = kExitUsage;
  return false;
}

// Without an argument the parser lists only the subcommands found on the line, so the answer means
// something only after parsing.
bool CommandLine::SubcommandChosen() const { return !app_->get_subcommands().empty(); }

std::vector<std::pair<std::string, std::string>> CommandLine::Subcommands() const {
  std::vector<std::pair<std::string, std::string>> list;
  // The empty filter selects the overload that lists every declared subcommand, chosen or not.
  for (const CLI::App* sub : app_->get_subcommands({})) list.emplace_back(sub->get_name(), sub->get_description());
  return list;
}

}  // namespace orvane::cli
