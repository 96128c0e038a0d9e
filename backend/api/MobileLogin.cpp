// POST /api/mobile/login, form "phone", "password": a mobile token and the visitor's record. The
// phone number is compared in its normal spelling (PhoneNumbers.h).
#include "backend/PhoneNumbers.h"
#include "backend/UtcTime.h"
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterMobileLogin(Routes& routes, ApiContext& context) {
  routes.Post("/api/mobile/login", [&context](const HttpRequest& req, HttpResponse& res) {
    const auto typed = LoginUserId(req, res, "phone");
    if (!typed) return;
    const std::string phone = NormalizePhone(*typed, context.store.PhoneRegion());
    auto visitor = context.store.FindVisitor(phone);
    // An expired one-time password is no password.
    std::string hash = visitor ? visitor->passwordHash : "";
    if (visitor && visitor->passwordOnce && visitor->passwordExpiresAt <= UnixNow()) hash.clear();
    if (!CheckLogin(context, res, "mobile:" + phone, hash, req.Param("password"))) return;
    // A one-time password logs in once: a second login with it, also a concurrent one, fails.
    if (visitor->passwordOnce && !context.store.ConsumeOneTimePassword(visitor->id, hash)) {
      ReplyText(res, 401, "wrong user or password");
      return;
    }
    ReplyNewToken(context, res, TokenKind::Mobile, visitor->id, {{"user", VisitorJson(*visitor)}});
  }, RoutePool::PasswordChecks);
}

}  // namespace orvane::backend
