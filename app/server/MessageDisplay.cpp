/*
 * Falls back to the error log when `display` is null, so callers need no check.
 */
#include "app/server/MessageDisplay.h"

#include "engine/Log.h"

namespace orvane {

void ShowMessage(MessageDisplay* display, const std::string& text) {
  if (display) {
    display->ShowMessage(text);
  } else {
    Log::Error(text);
  }
}

}  // namespace orvane
