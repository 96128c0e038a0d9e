/*
 * Shows a message and reports the click on OK, which Awake routes to OnOk.
 */
#include "app/ui/MessageDialogue.h"

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"

namespace orvane {

void MessageDialogue::Init(const std::string& message, std::function<void()> onOkClicked) {
  Log::Info("Message box: " + message);
  OnOkClicked.AddListener(std::move(onOkClicked));
  if (messageText) messageText->SetText(message);
}

void MessageDialogue::OnOk() {
  if (IsClosed()) return;
  OnOkClicked.Invoke();
  // Harmless if the callback has already closed the dialogue, because Close returns at once on a
  // destroyed one.
  Close();
}

void MessageDialogue::Awake() {
  if (okButton) okButton->onClick.AddListener([this] { OnOk(); });
}

void MessageDialogue::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(messageText);
  map.RemapInPlace(okButton);
}

}  // namespace orvane
