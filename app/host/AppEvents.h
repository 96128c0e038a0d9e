#pragma once
// What an app does, as events for operators, scripts and tests: one JSON line per event on a
// stream, {"time": ENGINE_SECONDS, "event": NAME, FIELD: VALUE, ...}. Components see only the
// narrow AppEvents interface; the printer keeps the names it printed so that a script can wait
// for an event that came after a given point.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

using EventValue = std::variant<bool, std::int64_t, double, std::string>;

struct EventField {
  std::string name;
  EventValue value;
};

class AppEvents {
 public:
  virtual ~AppEvents() = default;
  virtual void Emit(const std::string& event, std::vector<EventField> fields = {}) = 0;
};

// Emits through `events` when it is set.
inline void EmitEvent(AppEvents* events, const std::string& event, std::vector<EventField> fields = {}) {
  if (events) events->Emit(event, std::move(fields));
}

class EventLinePrinter : public AppEvents {
 public:
  // `clock` gives the time written with each line (the engine's); `out` may be null (nothing
  // printed, names still kept).
  EventLinePrinter(std::FILE* out, std::function<double()> clock) : out_(out), clock_(std::move(clock)) {}

  void Emit(const std::string& event, std::vector<EventField> fields = {}) override;

  // Events printed so far.
  std::size_t Count() const { return names_.size(); }
  // Whether an event of that name was printed at or after position `from`.
  bool SeenSince(const std::string& event, std::size_t from) const;
  const std::vector<std::string>& Names() const { return names_; }
  // The JSON text of the line for these values (without the newline).
  static std::string Line(double time, const std::string& event, const std::vector<EventField>& fields);

 private:
  std::FILE* out_;
  std::function<double()> clock_;
  std::vector<std::string> names_;
};

class Engine;

// Prints a "click" event (widget: the clicked object's name) for every click the engine's input
// delivers, whoever made it.
void PrintClicks(Engine& engine, AppEvents& events);

}  // namespace orvane
