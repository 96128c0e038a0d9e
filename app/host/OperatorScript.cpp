/*
 * Turns script text into a list of checked actions. LoadOperatorScript reads the file under the
 * byte limit, ParseOperatorScript splits and numbers its lines, and ParseAction checks each object
 * with Seconds, Text and ParseEditKey. The first fault ends the whole parse without actions. Its
 * message is built from the inside out: the helpers give the reason, the line number goes in front
 * of it, and for a file the path goes in front of that.
 */
#include "app/host/OperatorScript.h"

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/Files.h"

namespace orvane {
namespace {

using nlohmann::json;

// Compared with std::string::size, so it counts bytes: a letter that takes two bytes in UTF-8
// counts twice.
constexpr std::size_t kMaxText = 64 * 1024;  // one typed text, widget or file name

bool Seconds(const json& object, const char* name, double& out, const OperatorScriptLimits& limits,
             std::string& error) {
  const auto it = object.find(name);
  if (it == object.end()) return true;
  if (!it->is_number()) {
    error = std::string("\"") + name + "\" must be a number of seconds";
    return false;
  }
  const double v = it->get<double>();
  if (!std::isfinite(v) || v < 0.0 || v > limits.maxSeconds) {
    std::ostringstream s;
    s << "\"" << name << "\" must be from 0 to " << limits.maxSeconds << " seconds";
    error = s.str();
    return false;
  }
  out = v;
  return true;
}

// `out` is already overwritten when the length or emptiness check fails, so its value counts only
// after a true result.
bool Text(const json& value, const char* name, std::string& out, bool allowEmpty, std::string& error) {
  if (!value.is_string()) {
    error = std::string("\"") + name + "\" must be a string";
    return false;
  }
  out = value.get<std::string>();
  if (out.size() > kMaxText) {
    error = std::string("\"") + name + "\" is longer than 64 KiB";
    return false;
  }
  if (!allowEmpty && out.empty()) {
    error = std::string("\"") + name + "\" is empty";
    return false;
  }
  return true;
}

// One action from one object.
bool ParseAction(const json& object, OperatorAction& action, const OperatorScriptLimits& limits,
                 std::string& error) {
  if (!object.is_object()) {
    error = "not a JSON object";
    return false;
  }
  static const std::pair<const char*, OperatorAction::Kind> kinds[] = {
      {"click", OperatorAction::Kind::Click}, {"type", OperatorAction::Kind::Type},
      {"key", OperatorAction::Kind::Key},     {"screenshot", OperatorAction::Kind::Screenshot},
      {"wait", OperatorAction::Kind::Wait},   {"quit", OperatorAction::Kind::Quit}};
  const char* found = nullptr;
  for (const auto& [name, kind] : kinds) {
    // The scan goes on after a match so that a second action is noticed: {"quit": true, "click":
    // "A"} fails with both names, listed in the order of the table and not of the line.
    if (!object.contains(name)) continue;
    if (found) {
      error = std::string("both \"") + found + "\" and \"" + name + "\": one action a line";
      return false;
    }
    found = name;
    action.kind = kind;
  }
  if (!found) {
    error = "no action (click, type, key, screenshot, wait or quit)";
    return false;
  }
  for (const auto& [key, value] : object.items()) {
    (void)value;
    // Strict on purpose of the caller's defaults: a misspelt "timout" would otherwise be dropped
    // and the wait would quietly run with 10 s. "timeout" itself is accepted only beside "wait".
    if (key != found && key != "after" && !(key == "timeout" && action.kind == OperatorAction::Kind::Wait)) {
      error = "unknown member \"" + key + "\"";
      return false;
    }
  }
  if (!Seconds(object, "after", action.after, limits, error)) return false;
  const json& value = object.at(found);
  switch (action.kind) {
    case OperatorAction::Kind::Click:
    case OperatorAction::Kind::Wait:
      if (!Text(value, found, action.text, false, error)) return false;
      if (action.kind == OperatorAction::Kind::Wait && !Seconds(object, "timeout", action.timeout, limits, error))
        return false;
      return true;
    case OperatorAction::Kind::Type:
      // Typing an empty text is allowed, unlike an empty widget, event or file name.
      return Text(value, found, action.text, true, error);
    case OperatorAction::Kind::Screenshot:
      if (!Text(value, found, action.text, false, error)) return false;
      // A plain file name inside the screenshot folder: no folders, no way out of it.
      if (action.text.find('/') != std::string::npos || action.text.find('\\') != std::string::npos ||
          action.text == "." || action.text == ".." || action.text.find('\0') != std::string::npos) {
        error = "\"screenshot\" must be a file name without folders";
        return false;
      }
      return true;
    case OperatorAction::Kind::Key: {
      std::string name;
      if (!Text(value, found, name, false, error)) return false;
      if (!ParseEditKey(name, action.key)) {
        error = "unknown key \"" + name + "\" (Enter, Tab, Backspace, Delete, Left, Right, Home, End)";
        return false;
      }
      return true;
    }
    case OperatorAction::Kind::Quit:
      // Compared as JSON values, so only the literal true passes; 1 and "true" are of other types
      // and are refused.
      if (value != json(true)) {
        error = "\"quit\" must be true";
        return false;
      }
      return true;
  }
  return true;
}

}  // namespace

// Names match exactly, including case, so "enter" is refused; `key` is then left unchanged.
bool ParseEditKey(const std::string& name, EditKey& key) {
  static const std::pair<const char*, EditKey> keys[] = {
      {"Enter", EditKey::Enter}, {"Backspace", EditKey::Backspace}, {"Delete", EditKey::Delete},
      {"Left", EditKey::Left},   {"Right", EditKey::Right},         {"Home", EditKey::Home},
      {"End", EditKey::End},     {"Tab", EditKey::Tab}};
  for (const auto& [n, k] : keys) {
    if (name == n) {
      key = k;
      return true;
    }
  }
  return false;
}

std::optional<std::vector<OperatorAction>> ParseOperatorScript(const std::string& text, std::string& error,
                                                              const OperatorScriptLimits& limits) {
  if (text.size() > limits.maxBytes) {
    error = "the script is larger than " + std::to_string(limits.maxBytes) + " bytes";
    return std::nullopt;
  }
  std::vector<OperatorAction> actions;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // getline removes only the '\n', so a script with CRLF line ends would keep a '\r' and its
    // blank lines would not look blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // Checked after the skip above, so comments and blank lines do not use up the action limit.
    if (actions.size() >= limits.maxActions) {
      error = "line " + std::to_string(number) + ": more than " + std::to_string(limits.maxActions) + " actions";
      return std::nullopt;
    }
    OperatorAction action;
    action.line = number;
    std::string why;
    // With exceptions turned off, a syntax error comes back as a discarded value, which is tested
    // next.
    json object = json::parse(line, nullptr, false);
    if (object.is_discarded()) {
      why = "not JSON";
    } else {
      // The result can be ignored because ParseAction sets `why` on every path that returns false,
      // and the check below relies on that. A new failure path must set it too.
      ParseAction(object, action, limits, why);
    }
    if (!why.empty()) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    actions.push_back(std::move(action));
  }
  // A script with nothing but blanks and comments gives an empty list, which is a success and
  // differs from nullopt.
  return actions;
}

std::optional<std::vector<OperatorAction>> LoadOperatorScript(const std::string& path, std::string& error,
                                                             const OperatorScriptLimits& limits) {
  const auto bytes = Files::ReadAllBytes(path, limits.maxBytes);
  if (!bytes) {
    error = "cannot read the script " + path + " (missing, unreadable or larger than " +
            std::to_string(limits.maxBytes) + " bytes)";
    return std::nullopt;
  }
  auto actions = ParseOperatorScript(std::string(bytes->begin(), bytes->end()), error, limits);
  if (!actions) error = path + ": " + error;
  return actions;
}

}  // namespace orvane
