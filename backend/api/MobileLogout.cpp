// GET /api/mobile/logout: revokes the mobile token. A token that is already gone logs out
// again without complaint; a booth token is refused like on every mobile endpoint.
#include "backend/Secrets.h"
#include "backend/Time.h"
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterMobileLogout(httplib::Server& server, ApiContext& context) {
  server.Get("/api/mobile/logout", [&context](const httplib::Request& req, httplib::Response& res) {
    const auto token = BearerToken(req);
    const std::string digest = token ? TokenDigest(*token) : std::string();
    if (!token || context.store.TokenKindOf(digest, UnixNow()) == TokenKind::Booth) {
      res.set_header("WWW-Authenticate", "Bearer");
      ReplyText(res, 401, "invalid or expired token");
      return;
    }
    context.store.RevokeToken(TokenKind::Mobile, digest);
    ReplyJson(res, 200, {{"result", "logged out"}});
  });
}

}  // namespace orvane::backend
