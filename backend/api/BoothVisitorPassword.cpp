// POST /api/booth/visitor-password, form "phone": gives the visitor of that number a one-time
// password through the server's notifier (Notifier.h). It replaces any earlier password, ends the
// visitor's phone tokens, logs in once and expires after the configured time. The password is
// never logged or answered; the booth learns only that it was sent.
#include "backend/PhoneNumbers.h"
#include "backend/Secrets.h"
#include "backend/UtcTime.h"
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterBoothVisitorPassword(Routes& routes, ApiContext& context) {
  routes.Post("/api/booth/visitor-password", [&context](const HttpRequest& req, HttpResponse& res) {
    if (!Authenticate(context, req, res, TokenKind::Booth)) return;
    const std::string typed = req.Param("phone");
    if (typed.empty() || !IsCleanText(typed, 256)) return ReplyText(res, 422, "phone is required");
    const std::string phone = NormalizePhone(typed, context.store.PhoneRegion());
    if (!context.store.FindVisitor(phone)) {
      return ReplyText(res, 404, "no visitor has this phone number (visitors appear with their first upload)");
    }
    const std::string password = OneTimePassword();
    const int64_t expiresAt = UnixNow() + context.settings.visitorPasswordSeconds;
    std::string hash;
    {
      auto permit = context.passwordChecks.Enter();
      if (!permit) {
        res.headers.Set("Retry-After", "1");
        return ReplyText(res, 503, "too many password checks at once, try again in 1 s");
      }
      hash = HashPassword(password);
    }
    // Sent before it is stored: a notifier that fails leaves the visitor's earlier password alone.
    const std::string message = "Your password for your try-on movies: " + password + " (valid once, until " +
                                FormatUtc(expiresAt) + ")";
    if (!context.notifier.Send(phone, message)) {
      return ReplyText(res, 502, "the password could not be sent");
    }
    if (!context.store.SetVisitorOneTimePassword(phone, hash, expiresAt)) {
      return ReplyText(res, 404, "no visitor has this phone number");
    }
    ReplyJson(res, 200, {{"result", "password sent"}, {"expires_at", FormatUtc(expiresAt)}});
  }, RoutePool::PasswordChecks);
}

}  // namespace orvane::backend
