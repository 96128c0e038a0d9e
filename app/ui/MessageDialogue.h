#pragma once
// A message with an OK button.
#include <functional>
#include <string>

#include "app/ui/Dialogue.h"
#include "engine/Event.h"

namespace orvane {

class Button;
class TextLabel;

class MessageDialogue : public Cloneable<MessageDialogue, Dialogue> {
 public:
  TextLabel* messageText = nullptr;
  Button* okButton = nullptr;
  Event<> OnOkClicked;

  // Logs "Message box: MESSAGE", shows it, adds the callback when given.
  void Init(const std::string& message, std::function<void()> onOkClicked);
  // The callback, then the dialogue closes. Nothing once closed.
  void OnOk();

  void Awake() override;
  void RemapReferences(const ReferenceMap& map) override;
};

}  // namespace orvane
