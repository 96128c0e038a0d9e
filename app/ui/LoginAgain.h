#pragma once
// When the server refuses the booth's token (401: expired or revoked), the operator is asked to
// log in again instead of every later request failing the same way.
#include <functional>

namespace orvane {

inline constexpr const char* kLoginExpiredQuestion = "The booth's login is no longer valid. Log in again?";

// Yes/no kLoginExpiredQuestion on the current dialogue manager. Yes opens the operator login;
// its success stores the new token in AppData and calls `onLoggedIn`. No calls `onDeclined`.
void AskToLogInAgain(std::function<void()> onLoggedIn, std::function<void()> onDeclined);

}  // namespace orvane
