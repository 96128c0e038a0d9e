#pragma once
// Plays an operator script against a running app, one action per frame, through the same
// pointer and keyboard path as a mouse and a keyboard (the engine's Input()), so its clicks are
// printed as every other click is (PrintClicks). Failures are "error" events (message): a widget
// that cannot be clicked, a wait that timed out, a screenshot that could not be written; the
// script goes on after an error and Failed() tells the run to end with a failure. Typed text is
// never printed (it may be a password).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host/OperatorScript.h"

namespace orvane {

class Engine;
class EventLinePrinter;

struct ScriptHooks {
  // Writes the current frame to the path; false with `error` when it cannot.
  std::function<bool(const std::string& path, std::string& error)> screenshot;
  // Asked to end the run.
  std::function<void()> quit;
};

class ScriptRunner {
 public:
  ScriptRunner(std::vector<OperatorAction> actions, EventLinePrinter& events, ScriptHooks hooks,
               std::string screenshotFolder);

  // Runs what is due at engine time `now`: at most one action (a wait may end and its next
  // action follow in the same call). Call once per frame, after the engine's step.
  void Tick(Engine& engine, double now);

  bool Done() const { return next_ >= actions_.size(); }
  bool Failed() const { return errors_ > 0; }
  int Errors() const { return errors_; }

 private:
  void Run(const OperatorAction& action, Engine& engine);
  void Fail(const OperatorAction& action, const std::string& message);
  void Advance();

  std::vector<OperatorAction> actions_;
  EventLinePrinter& events_;
  ScriptHooks hooks_;
  std::string screenshotFolder_;
  std::size_t next_ = 0;
  bool started_ = false;     // the current action's pause has begun
  double dueAt_ = 0.0;       // when the current action runs (after its pause)
  double waitEndsAt_ = 0.0;  // a wait's time-out
  std::size_t mark_ = 0;     // events printed before the previous action ran
  int errors_ = 0;
};

// The runner of an app's script on its host loop: a screenshot action writes the frame drawn
// last through `saveFrame` (false: "the frame could not be read or written"), quit calls `stop`.
std::unique_ptr<ScriptRunner> MakeHostScriptRunner(std::vector<OperatorAction> actions, EventLinePrinter& events,
                                                   std::function<bool(const std::string& path)> saveFrame,
                                                   std::function<void()> stop, std::string screenshotFolder);

}  // namespace orvane
