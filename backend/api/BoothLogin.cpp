// POST /api/booth/login, form "email", "password": a booth token for the operator.
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterBoothLogin(Routes& routes, ApiContext& context) {
  routes.Post("/api/booth/login", [&context](const HttpRequest& req, HttpResponse& res) {
    const auto email = LoginUserId(req, res, "email");
    if (!email) return;
    const auto account = context.store.FindOperator(*email);
    if (!CheckLogin(context, res, "booth:" + *email, account ? account->passwordHash : "", req.Param("password"))) {
      return;
    }
    ReplyNewToken(context, res, TokenKind::Booth, account->id);
  }, RoutePool::PasswordChecks);
}

}  // namespace orvane::backend
