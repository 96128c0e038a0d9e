#pragma once
// Operator actions read from JSON lines, one action an object:
//   {"click": "WIDGET"}      press and release at the widget's centre
//   {"type": "text"}         into the focused text input
//   {"key": "Enter"}         an editing key: Enter, Backspace, Delete, Left, Right, Home, End
//   {"screenshot": "a.png"}  the current frame, into the screenshot folder
//   {"wait": "EVENT", "timeout": SECONDS}  until the app prints that event after the previous action
//   {"quit": true}
// Any action may carry "after": SECONDS, a pause before it. Blank lines and lines starting
// with '#' are skipped. The script is outside input: sizes are bounded and every fault names
// its line.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/TextInput.h"

namespace orvane {

struct OperatorAction {
  enum class Kind { Click, Type, Key, Screenshot, Wait, Quit };
  Kind kind = Kind::Quit;
  std::string text;          // widget, typed text, event name or screenshot file name
  EditKey key = EditKey::Enter;
  double timeout = 10.0;     // wait: seconds
  double after = 0.0;        // seconds before the action
  int line = 0;              // 1-based line in the script
};

struct OperatorScriptLimits {
  std::size_t maxBytes = std::size_t{4} << 20;
  std::size_t maxActions = 100000;
  double maxSeconds = 86400.0;  // for "after" and "timeout"
};

// The actions of a script text, or none with `error` ("line N: ...").
std::optional<std::vector<OperatorAction>> ParseOperatorScript(const std::string& text, std::string& error,
                                                              const OperatorScriptLimits& limits = {});
// The same for a file; a missing or oversized file is an error naming it.
std::optional<std::vector<OperatorAction>> LoadOperatorScript(const std::string& path, std::string& error,
                                                             const OperatorScriptLimits& limits = {});

// "Enter" -> EditKey::Enter ...; false for another name.
bool ParseEditKey(const std::string& name, EditKey& key);

}  // namespace orvane
