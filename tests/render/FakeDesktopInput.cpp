/*
 * Plays mouse clicks and key presses into a live X display through the XTest extension, as if a
 * user had made them. The constructor connects and searches the root's children for a window of
 * the given size, leaving a message in error_ when a step fails. Click and Type rely on that
 * setup, so error_ must be empty before they are called. Click aims at the window found, while
 * Type sends keys to whichever window has the focus.
 */
#include "FakeDesktopInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvane::render::test {
namespace {

Display* D(void* p) { return static_cast<Display*>(p); }

}  // namespace

FakeDesktopInput::FakeDesktopInput(int windowWidth, int windowHeight) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    error_ = "cannot connect to the display";
    return;
  }
  // Stored before the remaining checks, so the destructor closes the connection even after an
  // early return.
  display_ = display;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    error_ = "the display has no XTest extension";
    return;
  }
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    // Children are listed from bottom to top, so the last match kept is the topmost.
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == windowWidth &&
          a.height == windowHeight)
        window_ = children[i];
    }
    if (children) XFree(children);
  }
  if (!window_) error_ = "no viewable window of the size asked for";
}

FakeDesktopInput::~FakeDesktopInput() {
  if (display_) XCloseDisplay(D(display_));
}

void FakeDesktopInput::Click(int x, int y) {
  Display* display = D(display_);
  int rootX = 0, rootY = 0;
  Window child = 0;
  // Faked motion takes screen coordinates, so the window's position is added first.
  XTranslateCoordinates(display, window_, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

void FakeDesktopInput::Type(const std::string& keys) {
  Display* display = D(display_);
  for (const char c : keys) {
    // Latin-1 keysyms equal their character codes; the unsigned cast keeps codes above 127 from
    // turning negative.
    const KeySym sym = c == '\b' ? XK_BackSpace : c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) continue;
    // A character on the key's second level (upper case, '+', ...) is typed with Shift held.
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    // For 'A' the key's first level gives 'a', which differs, so Shift is held.
    const bool shifted = shift != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  }
  XFlush(display);
}

}  // namespace orvane::render::test
