#pragma once
// Asks for the visitor's phone number, e-mail and name. The confirm button passes the three
// texts as typed and closes; the cancel button only closes. The phone number is required (the
// server files a visitor's movies under it): without one the dialogue stays open and says so.
// Name and e-mail may be empty.
#include <functional>
#include <string>

#include "app/ui/Dialogue.h"
#include "engine/Event.h"

namespace orvane {

class Button;
class TextInput;
class TextLabel;

class NewUserSessionDialogue : public Cloneable<NewUserSessionDialogue, Dialogue> {
 public:
  TextInput* emailInput = nullptr;
  TextInput* nameInput = nullptr;
  TextInput* phonenumberInput = nullptr;
  Button* confirmButton = nullptr;
  Button* cancelButton = nullptr;  // may be absent
  TextLabel* statusText = nullptr;  // may be absent
  Event<const std::string&, const std::string&, const std::string&> OnNewUserSessionCreated;  // phone, e-mail, name

  static constexpr const char* kPhoneMissingText = "Please enter the phone number.";

  // OnNewUserSessionCreated(phone, e-mail, name), then the dialogue closes. Without a phone
  // number (or only blanks) it shows kPhoneMissingText instead. Nothing once closed.
  void CreateNewUser();

  void Awake() override;
  void RemapReferences(const ReferenceMap& map) override;
};

}  // namespace orvane
