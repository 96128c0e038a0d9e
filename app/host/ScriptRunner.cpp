/*
 * Steps through the script's actions from the frame loop without blocking. Tick decides when the
 * action at next_ is due and Run carries it out through the engine's input or the hooks. The event
 * printer links actions to waits: mark_ holds a position in its list of names, and a wait looks
 * only at events from there on.
 */
#include "app/host/ScriptRunner.h"

#include <filesystem>
#include <sstream>

#include "app/host/AppEvents.h"
#include "app/host/WidgetLookup.h"
#include "engine/Engine.h"
#include "engine/ui/UiInput.h"

namespace orvane {

ScriptRunner::ScriptRunner(std::vector<OperatorAction> actions, EventLinePrinter& events, ScriptHooks hooks,
                           std::string screenshotFolder)
    : actions_(std::move(actions)),
      events_(events),
      hooks_(std::move(hooks)),
      screenshotFolder_(std::move(screenshotFolder)) {}

// Only counts and prints; Tick still moves on to the next action.
void ScriptRunner::Fail(const OperatorAction& action, const std::string& message) {
  ++errors_;
  events_.Emit("error", {{"message", "script line " + std::to_string(action.line) + ": " + message}});
}

void ScriptRunner::Advance() {
  ++next_;
  started_ = false;
}

void ScriptRunner::Tick(Engine& engine, double now) {
  while (!Done()) {
    const OperatorAction& action = actions_[next_];
    if (!started_) {
      started_ = true;
      // The times are fixed on the first Tick that sees the action. With "after" 2 and "timeout"
      // 10 at now = 5, a wait is first checked at 7 and gives up at 17, so the pause does not
      // shorten the time-out.
      dueAt_ = now + action.after;
      waitEndsAt_ = dueAt_ + action.timeout;
    }
    if (now < dueAt_) return;
    if (action.kind == OperatorAction::Kind::Wait) {
      // Looks back to before the previous action, so an event printed by that action itself, or
      // during this wait's pause, still counts.
      if (events_.SeenSince(action.text, mark_)) {
        // Everything printed up to here is used up: a second wait for the same name needs a new
        // event.
        mark_ = events_.Count();
        Advance();
        continue;  // the action after a wait may run in the same frame
      }
      if (now < waitEndsAt_) return;
      std::ostringstream s;
      s << "no \"" << action.text << "\" event within " << action.timeout << " s";
      Fail(action, s.str());
      mark_ = events_.Count();
      Advance();
      return;
    }
    // Must come before Run. If 5 events were printed so far, a click's own event lands at position
    // 5, and a following wait searches from 5 and finds it.
    mark_ = events_.Count();
    Run(action, engine);
    Advance();
    return;
  }
}

void ScriptRunner::Run(const OperatorAction& action, Engine& engine) {
  UiInput& input = engine.Input();
  switch (action.kind) {
    case OperatorAction::Kind::Click: {
      std::string error;
      // A hit means that a press at this centre reaches the widget, so the press and release below
      // need no further check.
      const auto hit = FindClickTarget(engine, input, action.text, error);
      if (!hit) {
        Fail(action, error);
        return;
      }
      input.PointerDown(hit->center);
      input.PointerUp(hit->center);
      return;
    }
    case OperatorAction::Kind::Type:
      // Checked here so that text without a focused input becomes an error event; the message
      // leaves the text out.
      if (!input.Focused()) {
        Fail(action, "no text input has the keyboard focus");
        return;
      }
      input.Type(action.text);
      return;
    case OperatorAction::Kind::Key:
      if (!input.Focused()) {
        Fail(action, "no text input has the keyboard focus");
        return;
      }
      input.Press(action.key);
      return;
    case OperatorAction::Kind::Screenshot: {
      if (screenshotFolder_.empty()) {
        Fail(action, "a screenshot needs --screenshots DIR");
        return;
      }
      const std::string path = (std::filesystem::path(screenshotFolder_) / action.text).string();
      std::string error;
      if (!hooks_.screenshot) {
        Fail(action, "this run draws no frames, so it takes no screenshots");
      } else if (!hooks_.screenshot(path, error)) {
        Fail(action, "cannot write " + path + ": " + error);
      }
      return;
    }
    case OperatorAction::Kind::Quit:
      if (hooks_.quit) hooks_.quit();
      return;
    case OperatorAction::Kind::Wait:
      return;  // handled by Tick
  }
}

std::unique_ptr<ScriptRunner> MakeHostScriptRunner(std::vector<OperatorAction> actions, EventLinePrinter& events,
                                                   std::function<bool(const std::string& path)> saveFrame,
                                                   std::function<void()> stop, std::string screenshotFolder) {
  ScriptHooks hooks;
  // `saveFrame` must be callable: the hook made here is never empty, so Run's test for a missing
  // hook does not cover it.
  hooks.screenshot = [saveFrame = std::move(saveFrame)](const std::string& path, std::string& why) {
    if (saveFrame(path)) return true;
    why = "the frame could not be read or written";
    return false;
  };
  hooks.quit = std::move(stop);
  return std::make_unique<ScriptRunner>(std::move(actions), events, std::move(hooks), std::move(screenshotFolder));
}

}  // namespace orvane
