#pragma once
// A question with yes and no buttons. Both callbacks are dropped when the dialogue is
// destroyed.
#include <functional>
#include <string>

#include "app/ui/Dialogue.h"
#include "engine/Event.h"

namespace orvane {

class Button;
class TextLabel;

class YesNoDialogue : public Cloneable<YesNoDialogue, Dialogue> {
 public:
  TextLabel* dialogueMessage = nullptr;
  Button* acceptButton = nullptr;
  Button* rejectButton = nullptr;
  Event<> onAccept;
  Event<> onCancel;

  void Init(const std::string& message, std::function<void()> OnAccept, std::function<void()> OnCancel);
  // The callback when set, then the dialogue closes. Nothing once closed.
  void OnAcceptClicked();
  void OnRejectClicked();

  void Awake() override;
  void OnDestroy() override;
  void RemapReferences(const ReferenceMap& map) override;
};

}  // namespace orvane
