// GET /api/mobile/logout: revokes the mobile token. A revoked token logs out again without
// complaint; unknown, expired and booth tokens are refused like on every mobile endpoint.
#include "backend/Secrets.h"
#include "backend/Time.h"
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterMobileLogout(Routes& routes, ApiContext& context) {
  routes.Get("/api/mobile/logout", [&context](const HttpRequest& req, HttpResponse& res) {
    const auto token = BearerToken(req);
    if (!token || !context.store.RevokeToken(TokenKind::Mobile, TokenDigest(*token), UnixNow())) {
      res.headers.Set("WWW-Authenticate", "Bearer");
      ReplyText(res, 401, "invalid or expired token");
      return;
    }
    ReplyJson(res, 200, {{"result", "logged out"}});
  });
}

}  // namespace orvane::backend
