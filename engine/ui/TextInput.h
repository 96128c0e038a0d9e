#pragma once
// A one-line text entry. Clicking it takes the keyboard focus; UiInput hands it typed text
// and editing keys. The caret is a byte offset into the UTF-8 text, always at a character
// boundary. A read-only input keeps its text but still moves the caret. A password input
// shows one '*' per character; Text() stays the typed text.
#include <cstddef>
#include <string>

#include "engine/Event.h"
#include "engine/ui/Selectable.h"

namespace orvane {

class TextLabel;

// Tab moves the focus (UiInput); a text input itself ignores it.
enum class EditKey { Backspace, Delete, Left, Right, Home, End, Enter, Tab };

enum class ContentType { Standard, Password };

class TextInput : public Cloneable<TextInput, Selectable> {
 public:
  bool readOnly = false;
  ContentType contentType = ContentType::Standard;  // set before text is entered
  std::size_t characterLimit = 0;  // 0: no limit (counted in characters)
  TextLabel* textComponent = nullptr;  // shows the text
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;  // Enter, or the focus moving away
  Event<const std::string&> onSubmit;   // Enter only (after onEndEdit), also when read-only

  const std::string& Text() const { return text_; }
  // What textComponent shows: the text, or its mask for a password.
  std::string DisplayText() const;
  // Sets the text (even when read-only), caret at its end, invalid UTF-8 bytes dropped.
  void SetText(std::string text);
  std::size_t Caret() const { return caret_; }
  void SetCaret(std::size_t byteOffset);  // moved back to a character boundary, at most the end

  // Keyboard entry; ignored when read-only or not interactable. Control characters are dropped.
  void Type(const std::string& utf8);
  void Press(EditKey key);

  bool TakesKeyboardFocus() const override { return true; }
  void RemapReferences(const ReferenceMap& map) override;

 private:
  void Changed();
  std::string text_;
  std::size_t caret_ = 0;
};

}  // namespace orvane
