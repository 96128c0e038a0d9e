#pragma once
// The visitor's password for the phone. The server knows a visitor from their first upload on;
// after a successful upload the booth asks it to send the visitor a one-time password (the
// server's booth visitor-password request), once per visitor session: a second one would replace
// the first and end the visitor's phone login. The booth never sees the password.
#include <functional>

#include "engine/Task.h"

namespace orvane::VisitorPassword {

// A new visitor's data was entered: their password is still to be sent.
void NewVisitor();
// Whether the current visitor's password was sent.
bool Sent();

// Asks the server to send AppData::sessionPhonenumber a password with the booth's token, unless
// one was sent for this visitor; `onFinished(sent)` when it asked. A refusal is logged with the
// server's reason (a later upload asks again).
Task SendOnce(std::function<void(bool)> onFinished);

}  // namespace orvane::VisitorPassword
