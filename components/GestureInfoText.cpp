/*
 * Puts text on a label and remembers when a progress text was last shown, so that Tick can remove
 * it once it is stale. EndProgress only drops the flag and leaves the label to the caller.
 */
#include "components/GestureInfoText.h"

#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"

namespace orvane {
namespace {

constexpr float kProgressTextSeconds = 2.0f;

float Now() { return static_cast<float>(Time::RealTimeSinceStartup()); }

}  // namespace

void GestureInfoText::Show(TextLabel* label, const std::string& text) {
  if (label) label->SetText(text);
}

void GestureInfoText::ShowProgress(TextLabel* label, const std::string& text) {
  Show(label, text);
  progressDisplayed = true;
  progressGestureTime = Now();
}

bool GestureInfoText::EndProgress() {
  const bool shown = progressDisplayed;
  progressDisplayed = false;
  return shown;
}

void GestureInfoText::Tick(TextLabel* label) {
  // Each renewal restarts the wait: shown at 10.0 s and renewed at 11.5 s, the text goes at the
  // first Tick after 13.5 s.
  if (progressDisplayed && Now() - progressGestureTime > kProgressTextSeconds) {
    progressDisplayed = false;
    Show(label, "");
    Log::Info("Forced progress to end.");
  }
}

}  // namespace orvane
