#pragma once
// Real input events on the X display named by DISPLAY (a test's virtual display), sent through
// the XTest extension as if a mouse and a keyboard had made them: the server delivers them to
// the window under the pointer like any others.
#include <string>

namespace orvane::render::test {

class FakeDesktopInput {
 public:
  // Connects to DISPLAY and finds the one viewable top-level window of that size.
  FakeDesktopInput(int windowWidth, int windowHeight);
  ~FakeDesktopInput();
  FakeDesktopInput(const FakeDesktopInput&) = delete;
  FakeDesktopInput& operator=(const FakeDesktopInput&) = delete;

  // Empty once connected and the window is found.
  const std::string& Error() const { return error_; }

  // Moves the pointer to (x, y) in the window, y from the window's top, and presses and
  // releases the left button there.
  void Click(int x, int y);
  // Presses and releases the key of each character, with Shift for those on a key's second
  // level: printable ASCII as the display's keymap has it, '\b' Backspace, '\n' Return.
  void Type(const std::string& keys);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
  std::string error_;
};

}  // namespace orvane::render::test
