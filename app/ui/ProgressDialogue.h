#pragma once
// Progress of a running operation with a cancel button. Cancelling asks "Cancel ?" first;
// closing the progress dialogue (by its owner or a button) also closes that question.
#include <functional>
#include <string>

#include "app/ui/Dialogue.h"
#include "engine/Event.h"

namespace orvane {

class Button;
class Image;
class TextLabel;

class ProgressDialogue : public Cloneable<ProgressDialogue, Dialogue> {
 public:
  TextLabel* title = nullptr;
  Image* progressBar = nullptr;  // its fill amount shows the progress
  TextLabel* progressText = nullptr;
  Button* cancelButton = nullptr;
  Button* okButton = nullptr;  // may be absent
  Event<> onCancelled;

  // "50 %" for 0.5, "12.3 %" for 0.123, ".1 %" for 0.001, " %" for 0; clamped to 0..1, NaN as 0.
  static std::string ProgressText(float progress);

  void Init(const std::string& progressTitle, std::function<void()> OnCancelled);
  // Bar and text; at 1 the cancel button is hidden.
  void OnProgressUpdate(float progress);
  // Asks "Cancel ?": yes calls onCancelled and closes this dialogue, no closes only the question.
  void OnCancelClicked();
  void OnOkClicked() { Close(); }
  // The open "Cancel ?" question, if any.
  DialogueHandle Question() const { return question_; }

  void Awake() override;
  void OnDestroy() override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  void OnClose() override { question_.Close(); }
  DialogueHandle question_;
};

}  // namespace orvane
