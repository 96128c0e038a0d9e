/*
 * Runs one of two callbacks for a yes/no question and then closes it. Init adds the callbacks and
 * Awake connects the buttons to the click methods, which do nothing once the dialogue is closed.
 */
#include "app/ui/YesNoDialogue.h"

#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"

namespace orvane {

void YesNoDialogue::Init(const std::string& message, std::function<void()> OnAccept, std::function<void()> OnCancel) {
  if (dialogueMessage) dialogueMessage->SetText(message);
  onAccept.AddListener(std::move(OnAccept));
  onCancel.AddListener(std::move(OnCancel));
}

void YesNoDialogue::OnAcceptClicked() {
  if (IsClosed()) return;
  // The callback runs before Close and may itself close this dialogue, as the one from
  // ProgressDialogue does by closing its owner.
  onAccept.Invoke();
  Close();
}

void YesNoDialogue::OnRejectClicked() {
  if (IsClosed()) return;
  onCancel.Invoke();
  Close();
}

void YesNoDialogue::Awake() {
  if (acceptButton) acceptButton->onClick.AddListener([this] { OnAcceptClicked(); });
  if (rejectButton) rejectButton->onClick.AddListener([this] { OnRejectClicked(); });
}

void YesNoDialogue::OnDestroy() {
  onAccept.RemoveAllListeners();
  onCancel.RemoveAllListeners();
}

void YesNoDialogue::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(dialogueMessage);
  map.RemapInPlace(acceptButton);
  map.RemapInPlace(rejectButton);
}

}  // namespace orvane
