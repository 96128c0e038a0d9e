#pragma once
// Where the app's server code shows a message to the user. The dialogue screens implement it;
// without one the message is logged as an error.
#include <string>

namespace orvane {

class MessageDisplay {
 public:
  virtual ~MessageDisplay() = default;
  virtual void ShowMessage(const std::string& text) = 0;
};

void ShowMessage(MessageDisplay* display, const std::string& text);

}  // namespace orvane
