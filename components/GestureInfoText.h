#pragma once
// The text label of a gesture listener. A progress text is cleared once it has been shown for
// longer than two seconds of real time without being renewed.
#include <string>

namespace orvane {

class TextLabel;

class GestureInfoText {
 public:
  // Shows a text; a null label shows nothing.
  static void Show(TextLabel* label, const std::string& text);
  // Shows a progress text and records the real time.
  void ShowProgress(TextLabel* label, const std::string& text);
  bool ProgressShown() const { return progressDisplayed; }
  // Forgets the shown progress text; false when none was shown.
  bool EndProgress();
  // Every frame: clears a progress text older than two seconds and logs "Forced progress to end.".
  void Tick(TextLabel* label);

 private:
  bool progressDisplayed = false;
  float progressGestureTime = 0.0f;  // real time the progress text was shown
};

}  // namespace orvane
