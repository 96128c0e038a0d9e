/*
 * Shows the progress of an operation and puts a yes/no question before its cancellation. Init sets
 * the title and adds the cancel callback; updates then drive bar and text from the same clamped
 * value. Awake wires the buttons, and a cancel click stores the question's handle in question_,
 * which blocks a second question and lets closing or destruction take the open one down.
 */
#include "app/ui/ProgressDialogue.h"

#include <algorithm>
#include <cmath>

#include "app/ui/DialogueManager.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace orvane {

namespace {

// NaN is tested first because std::clamp would hand it through, its comparisons being false.
float Clamped(float progress) { return std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f); }

}  // namespace

std::string ProgressDialogue::ProgressText(float progress) {
  // Percent with at most one decimal, no leading zero, no trailing ".0", nothing for 0;
  // halves round away from zero.
  const long long tenths = std::llround(static_cast<double>(Clamped(progress)) * 1000.0);
  // Works on tenths of a percent: 0.123 gives 123, so "12" and then ".3"; 0.9996 rounds to 1000
  // and already reads "100 %".
  std::string number;
  if (tenths / 10 > 0) number = std::to_string(tenths / 10);
  if (tenths % 10 != 0) number += "." + std::to_string(tenths % 10);
  return number + " %";
}

void ProgressDialogue::Init(const std::string& progressTitle, std::function<void()> OnCancelled) {
  if (title) title->SetText(progressTitle);
  if (progressBar) progressBar->SetFillAmount(0.0f);
  onCancelled.AddListener(std::move(OnCancelled));
}

void ProgressDialogue::OnProgressUpdate(float progress) {
  const float p = Clamped(progress);
  if (progressBar) progressBar->SetFillAmount(p);
  if (progressText) progressText->SetText(ProgressText(p));
  // The exact comparison holds because clamping turns 1 and above into exactly 1. A later, lower
  // value does not show the button again.
  if (p == 1.0f && cancelButton && cancelButton->GetSceneObject()) cancelButton->GetSceneObject()->SetActive(false);
}

void ProgressDialogue::OnCancelClicked() {
  if (IsClosed() || question_.IsOpen()) return;
  DialogueManager* manager = DialogueManager::Instance();
  if (!manager) {
    Log::Error("No dialogue manager to ask whether to cancel.");
    return;
  }
  // The answer may come after this dialogue is gone, so the callback keeps a handle instead of
  // this and does nothing when it no longer resolves.
  const DialogueHandle self = Handle();
  question_ = manager->CreateYesNoDialogue(
      "Cancel ?",
      [self] {
        if (auto* progress = self.As<ProgressDialogue>()) {
          progress->onCancelled.Invoke();
          progress->Close();
        }
      },
      nullptr);
}

void ProgressDialogue::Awake() {
  if (cancelButton) cancelButton->onClick.AddListener([this] { OnCancelClicked(); });
  if (okButton) okButton->onClick.AddListener([this] { OnOkClicked(); });
}

void ProgressDialogue::OnDestroy() {
  question_.Close();
  onCancelled.RemoveAllListeners();
}

void ProgressDialogue::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(title);
  map.RemapInPlace(progressBar);
  map.RemapInPlace(progressText);
  map.RemapInPlace(cancelButton);
  map.RemapInPlace(okButton);
}

}  // namespace orvane
