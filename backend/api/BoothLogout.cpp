// GET /api/booth/logout: revokes the booth token, like the phone's logout.
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterBoothLogout(Routes& routes, ApiContext& context) {
  routes.Get("/api/booth/logout",
             [&context](const HttpRequest& req, HttpResponse& res) { ReplyLogout(context, req, res, TokenKind::Booth); });
}

}  // namespace orvane::backend
