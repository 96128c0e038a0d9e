#include "app/ui/NewUserSessionDialogue.h"

#include <algorithm>

#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"

namespace orvane {

namespace {

std::string TextOf(const TextInput* input) { return input ? input->Text() : std::string(); }

}  // namespace

void NewUserSessionDialogue::CreateNewUser() {
  if (IsClosed()) return;
  const std::string phone = TextOf(phonenumberInput);
  // all_of is true for an empty range, so an empty phone is refused just like one of blanks; the
  // dialogue stays open for another try.
  if (std::all_of(phone.begin(), phone.end(), [](char c) { return c == ' ' || c == '\t'; })) {
    if (statusText) statusText->SetText(kPhoneMissingText);
    return;
  }
  // The texts go out as typed, so " 123 " keeps its blanks.
  OnNewUserSessionCreated.Invoke(phone, TextOf(emailInput), TextOf(nameInput));
  Close();
}

void NewUserSessionDialogue::Awake() {
  if (confirmButton) confirmButton->onClick.AddListener([this] { CreateNewUser(); });
  for (TextInput* input : {nameInput, phonenumberInput, emailInput}) {
    if (input) input->onSubmit.AddListener([this](const std::string&) { CreateNewUser(); });
  }
  if (cancelButton) cancelButton->onClick.AddListener([this] { Close(); });
}

void NewUserSessionDialogue::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(emailInput);
  map.RemapInPlace(nameInput);
  map.RemapInPlace(phonenumberInput);
  map.RemapInPlace(confirmButton);
  map.RemapInPlace(cancelButton);
  map.RemapInPlace(statusText);
}

}  // namespace orvane
