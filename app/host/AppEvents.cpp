/*
 * Turns app events into JSON lines. Emit records the name and then writes the line, SeenSince
 * searches those recorded names from a position taken earlier with Count, and PrintClicks feeds
 * the input's clicks into the same path.
 */
#include "app/host/AppEvents.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/UiInput.h"

namespace orvane {

std::string EventLinePrinter::Line(double time, const std::string& event, const std::vector<EventField>& fields) {
  nlohmann::ordered_json line;
  line["time"] = time;
  line["event"] = event;
  for (const EventField& f : fields) {
    std::visit([&](const auto& v) { line[f.name] = v; }, f.value);
  }
  // Texts come from outside (server answers, typed names): invalid UTF-8 is replaced, never thrown.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void EventLinePrinter::Emit(const std::string& event, std::vector<EventField> fields) {
  // Recorded before the stream check, so SeenSince also works when nothing is printed.
  names_.push_back(event);
  if (!out_) return;
  const std::string text = Line(clock_ ? clock_() : 0.0, event, fields);
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

bool EventLinePrinter::SeenSince(const std::string& event, std::size_t from) const {
  for (std::size_t i = from; i < names_.size(); ++i) {
    if (names_[i] == event) return true;
  }
  return false;
}

void PrintClicks(Engine& engine, AppEvents& events) {
  // The listener keeps a reference to `events`, which must therefore outlive the clicks the input
  // delivers.
  engine.Input().onClicked.AddListener(
      [&events](Selectable& widget) { events.Emit("click", {{"widget", widget.GetSceneObject()->Name()}}); });
}

}  // namespace orvane
