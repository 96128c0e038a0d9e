// GET /api/mobile/logout: revokes the mobile token. A revoked token logs out again without
// complaint; unknown, expired and booth tokens are refused like on every mobile endpoint.
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterMobileLogout(Routes& routes, ApiContext& context) {
  routes.Get("/api/mobile/logout", [&context](const HttpRequest& req, HttpResponse& res) {
    ReplyLogout(context, req, res, TokenKind::Mobile);
  });
}

}  // namespace orvane::backend
