/*
 * Asks the server for the visitor's password at most once at a time, and not again after a success
 * until NewVisitor resets the state.
 */
#include "app/server/VisitorPassword.h"

#include <optional>
#include <string>

#include "app/server/AppData.h"
#include "app/server/ServerRequests.h"
#include "engine/Log.h"

namespace orvane::VisitorPassword {
namespace {

bool sent = false;
bool asking = false;  // a request runs (also when its task is dropped: cleared by the guard)

struct Asking {
  Asking() { asking = true; }
  ~Asking() { asking = false; }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;
};

}  // namespace

void NewVisitor() { sent = false; }

bool Sent() { return sent; }

Task SendOnce(std::function<void(bool)> onFinished) {
  // These early exits do not call `onFinished`, so a caller must not wait for it.
  if (sent || asking || AppData::sessionPhonenumber.empty()) co_return;
  std::optional<Asking> guard(std::in_place);
  auto request = server::BoothVisitorPasswordRequest(AppData::sessionPhonenumber, AppData::loginToken);
  request->Send();
  co_await *request;
  // Released before the callback, so that `onFinished` may call SendOnce again after a failure.
  guard.reset();
  const bool ok = !request->IsNetworkError() && !request->IsHttpError() && request->ResponseCode() == 200;
  if (ok) {
    sent = true;
  } else {
    Log::Warning("The visitor's password was not sent: " + server::FailureReason(*request));
  }
  if (onFinished) onFinished(ok);
}

}  // namespace orvane::VisitorPassword
