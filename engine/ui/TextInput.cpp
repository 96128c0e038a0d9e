/*
 * Keeps the text and byte caret of a one-line entry and edits them in whole UTF-8 characters.
 * Input to SetText and Type first passes through CleanUtf8, so the stored text is valid UTF-8, and
 * the caret moves can find a character's edge by skipping continuation bytes. SetText, Type and
 * the two erasing keys finish in Changed, which refreshes the label and raises onValueChanged;
 * caret moves raise nothing.
 */
#include "engine/ui/TextInput.h"

#include "engine/SceneObject.h"
#include "engine/TextLabel.h"

namespace orvane {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Valid UTF-8 without control characters (below U+0020 and U+007F).
std::string CleanUtf8(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 0x6, so 2 bytes. A stray
    // continuation byte such as 0x80 matches no case and gets 0, which marks it invalid.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= in.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = IsContinuation(static_cast<unsigned char>(in[i + k]));
    if (ok && n == 2) ok = c >= 0xC2;  // no overlong forms
    if (ok && n == 3) {
      const unsigned char c1 = static_cast<unsigned char>(in[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // no overlong, no surrogates
    }
    // 0xF0 with a second byte below 0x90 would be overlong, and 0xF4 with one from 0x90 up would
    // lie beyond U+10FFFF.
    if (ok && n == 4) {
      const unsigned char c1 = static_cast<unsigned char>(in[i + 1]);
      ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // Only one byte is skipped, so a good character right after a broken sequence survives: E2 41
    // loses E2 and keeps the A.
    if (!ok) {
      ++i;
      continue;
    }
    if (!(n == 1 && (c < 0x20 || c == 0x7F))) out.append(in, i, n);
    i += n;
  }
  return out;
}

std::size_t CountCharacters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
  return n;
}

}  // namespace

void TextInput::SetText(std::string text) {
  text_ = CleanUtf8(text);
  caret_ = text_.size();
  Changed();
}

void TextInput::SetCaret(std::size_t byteOffset) {
  caret_ = std::min(byteOffset, text_.size());
  while (caret_ > 0 && caret_ < text_.size() && IsContinuation(static_cast<unsigned char>(text_[caret_]))) --caret_;
}

void TextInput::Type(const std::string& utf8) {
  if (readOnly || !interactable) return;
  std::string add = CleanUtf8(utf8);
  if (characterLimit > 0) {
    const std::size_t have = CountCharacters(text_);
    // SetText does not apply the limit, so the text may already exceed it; the test keeps the
    // unsigned subtraction from wrapping.
    std::size_t room = have >= characterLimit ? 0 : characterLimit - have;
    // Cuts the addition at a character boundary: with room for 2, "aéb" ends at byte 3, after the
    // é.
    std::size_t end = 0;
    while (end < add.size() && room > 0) {
      ++end;
      while (end < add.size() && IsContinuation(static_cast<unsigned char>(add[end]))) ++end;
      --room;
    }
    add.resize(end);
  }
  if (add.empty()) return;
  text_.insert(caret_, add);
  caret_ += add.size();
  Changed();
}

void TextInput::Press(EditKey key) {
  if (!interactable) return;
  auto prev = [&](std::size_t at) {
    if (at == 0) return at;
    --at;
    while (at > 0 && IsContinuation(static_cast<unsigned char>(text_[at]))) --at;
    return at;
  };
  auto next = [&](std::size_t at) {
    if (at >= text_.size()) return text_.size();
    ++at;
    while (at < text_.size() && IsContinuation(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  };
  switch (key) {
    case EditKey::Left: caret_ = prev(caret_); break;
    case EditKey::Right: caret_ = next(caret_); break;
    case EditKey::Home: caret_ = 0; break;
    case EditKey::End: caret_ = text_.size(); break;
    case EditKey::Enter:
      onEndEdit.Invoke(text_);
      onSubmit.Invoke(text_);
      break;
    case EditKey::Tab: break;
    case EditKey::Backspace:
      if (!readOnly && caret_ > 0) {
        const std::size_t from = prev(caret_);
        text_.erase(from, caret_ - from);
        caret_ = from;
        Changed();
      }
      break;
    case EditKey::Delete:
      if (!readOnly && caret_ < text_.size()) {
        text_.erase(caret_, next(caret_) - caret_);
        Changed();
      }
      break;
  }
}

std::string TextInput::DisplayText() const {
  return contentType == ContentType::Password ? std::string(CountCharacters(text_), '*') : text_;
}

// The label is updated before the event, so listeners find it current. They receive the typed text
// even when the label shows a mask.
void TextInput::Changed() {
  if (textComponent) textComponent->SetText(DisplayText());
  onValueChanged.Invoke(text_);
}

void TextInput::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(textComponent); }

}  // namespace orvane
